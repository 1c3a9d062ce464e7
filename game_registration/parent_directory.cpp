/*
 * Cuts a path as plain text: C:\Games\a.exe gives C:\Games.
 */
#include "parent_directory.h"

std::wstring ParentDirectory(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}
