#pragma once
// The fields a test reads back from a loaded shortcut, through the shell link interface only.

#include <string>

#include "platform.h"

struct ShortcutFields {
    HRESULT loaded = E_FAIL;
    std::wstring target;
    std::wstring arguments;
    std::wstring workingDirectory;
};

// The target, arguments and working folder of a loaded shell link.
inline ShortcutFields ReadLinkFields(IShellLinkW* link) {
    ShortcutFields fields;
    fields.loaded = S_OK;
    wchar_t buffer[512] = {};
    link->GetPath(buffer, 512, nullptr, SLGP_RAWPATH);
    fields.target = buffer;
    buffer[0] = L'\0';
    link->GetArguments(buffer, 512);
    fields.arguments = buffer;
    buffer[0] = L'\0';
    link->GetWorkingDirectory(buffer, 512);
    fields.workingDirectory = buffer;
    return fields;
}
