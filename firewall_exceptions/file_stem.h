#pragma once

#include <string>

// The file name of a path without its folder and without its last extension: the default
// friendly name of a firewall exception. Backslash and slash separate; the last full stop
// after the last separator starts the extension.
std::wstring FileStem(const std::wstring& path);
