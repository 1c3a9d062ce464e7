#pragma once
// Conversion from wide text to a Windows code page.

#include "winsim/base_types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

// The machine's ANSI code page, which the thread's ANSI conversions (CP_ACP, CP_THREAD_ACP)
// use: the REG_SZ value ACP under HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage, 1252
// where there is none. The machine has tables for 1252, 1250, 1251 and 65001 (UTF-8); an ANSI
// code page without a table converts every non-ASCII character to "?".
UINT GetACP();

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength,
                        LPSTR narrowText, int narrowSize, LPCSTR defaultChar,
                        BOOL* usedDefaultChar);
