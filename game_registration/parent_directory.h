#pragma once
// The folder part of a path as typed.

#include <string>

// Everything before the last slash or backslash, without it; empty when there is none.
std::wstring ParentDirectory(const std::wstring& path);
