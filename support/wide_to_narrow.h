#pragma once
// Wide text to narrow text in a Windows code page, on its way to the console.

#include <string>

std::string WideToNarrow(const std::wstring& text, unsigned int codePage);
