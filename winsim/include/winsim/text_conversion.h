#pragma once
// Conversion from wide text to a Windows code page.

#include "winsim/base_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// The code page the thread's ANSI conversions use: it follows the LC_CTYPE locale
// (UTF-8 locales give 65001, ISO-8859-1 gives 28591, CP1252 gives 1252, others US-ASCII 20127).
UINT GetACP();

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength,
                        LPSTR narrowText, int narrowSize, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
