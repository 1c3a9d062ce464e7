#pragma once
// Reading a value back through the registry functions, as a test checks what was written.

#include <string>

#include "platform.h"

// The REG_SZ value name of the key at path below root, or "<missing>" when the key or the
// value is not there or the value is of another type.
inline std::wstring StringValue(HKEY root, const std::wstring& path, const std::wstring& name) {
    wchar_t data[2048] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    const LONG read =
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : L"<missing>";
}
