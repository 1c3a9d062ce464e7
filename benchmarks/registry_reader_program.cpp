// The least a command that uses both registry roots does: it opens one key of each root
// through the registry functions and prints three lines. The program benchmark times it
// beside the trivial program, as the floor of the registry store's cost per process.

#include <cstdio>

#include "winsim/windows.h"

int wmain(int, wchar_t**) {
    std::puts("");
    std::puts("Registry reader.");
    struct Key {
        HKEY root;
        const wchar_t* path;
    };
    const Key keys[] = {{HKEY_LOCAL_MACHINE, L"SOFTWARE"}, {HKEY_CURRENT_USER, L"Software"}};
    for (const Key& one : keys) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(one.root, one.path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            std::puts("a key cannot be opened.");
            return 1;
        }
        RegCloseKey(key);
    }
    std::puts("done.");
    return 0;
}
