#pragma once
// What the task and add flow tests share: where a machine path lives on the host, the fields
// of a saved shortcut, and the check that an operation gave back every object and string.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com_ptr.h"
#include "com_test_helpers.h"
#include "platform.h"
#include "shortcut_fields.h"
#include "temporary_machine.h"

#if !defined(_WIN32)
#include "winsim/testing.h"
#endif

// Where a full Windows path on drive C: lives on the host: the path itself under Windows,
// <machine>/drive_c/... on the simulated machine.
inline std::filesystem::path HostPath(const TemporaryMachine& machine, const std::wstring& path) {
#if defined(_WIN32)
    (void)machine;
    return std::filesystem::path(path);
#else
    std::wstring rest = path.size() > 3 ? path.substr(3) : std::wstring();
    for (wchar_t& c : rest) {
        c = c == L'\\' ? L'/' : c;
    }
    return machine.Directory() / "drive_c" / std::filesystem::path(rest);
#endif
}

inline bool ExistsOnHost(const TemporaryMachine& machine, const std::wstring& path) {
    std::error_code ignored;
    return std::filesystem::exists(HostPath(machine, path), ignored);
}

inline std::wstring SpecialFolder(int csidl) {
    wchar_t folder[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    return folder;
}

// The game's folder of a scope: <base>\Microsoft\Windows\GameExplorer\{id}.
inline std::wstring GameFolder(int csidl, const GUID& id) {
    return SpecialFolder(csidl) + L"\\Microsoft\\Windows\\GameExplorer\\" + KeyForm(id);
}

// Reads a shortcut back with the shell link class.
inline ShortcutFields ReadShortcut(const std::wstring& path) {
    ShortcutFields fields;
    ComApartment apartment;
    ComPtr<IShellLinkW> link;
    fields.loaded = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IShellLinkW, link.ReceiveVoid());
    if (FAILED(fields.loaded)) {
        return fields;
    }
    ComPtr<IPersistFile> file;
    fields.loaded = link->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
    if (SUCCEEDED(fields.loaded)) {
        fields.loaded = file->Load(path.c_str(), STGM_READ);
    }
    if (FAILED(fields.loaded)) {
        return fields;
    }
    fields = ReadLinkFields(link.Get());
    file.Reset();
    link.Reset();
    return fields;
}

// On the simulated machine: fails the test when the COM objects or BSTRs alive at its end
// differ from those at its start.
class LiveCountsUnchanged {
public:
#if !defined(_WIN32)
    LiveCountsUnchanged()
        : objects_(winsim::LiveObjectCount()), strings_(winsim::LiveStringCount()) {}
    ~LiveCountsUnchanged() {
        EXPECT_EQ(winsim::LiveObjectCount(), objects_) << "a COM object was not released";
        EXPECT_EQ(winsim::LiveStringCount(), strings_) << "a BSTR was not freed";
    }

private:
    long objects_;
    long strings_;
#endif
};
