#pragma once
// The Windows code pages that the machine converts wide text to: the single-byte pages 1252
// (Western European), 1250 (Central European) and 1251 (Cyrillic), 65001 (UTF-8), and 20127
// (US-ASCII, without best fits), which stands in for a code page the machine has no table of.

#include <optional>
#include <string>
#include <string_view>

namespace winsim::core {

constexpr unsigned kCodePageWesternEuropean = 1252;
constexpr unsigned kCodePageCentralEuropean = 1250;
constexpr unsigned kCodePageCyrillic = 1251;
constexpr unsigned kCodePageUtf8 = 65001;
constexpr unsigned kCodePageUsAscii = 20127;

// Whether the machine has the tables of a code page.
bool IsKnownCodePage(unsigned codePage);

// Converts wide text as the platform does with flags 0: a character of a single-byte page
// becomes its byte, or its best-fit byte (in 1252 "Ā" becomes "A"), or defaultChar where there
// is none. The text is taken as UTF-16: a character outside the Basic Multilingual Plane is
// two code units and so two default characters. UTF-8 writes a lone surrogate as U+FFFD.
// usedDefault tells whether defaultChar was written. Nothing for an unknown code page.
std::optional<std::string> EncodeInCodePage(unsigned codePage, std::wstring_view text,
                                            char defaultChar, bool& usedDefault);

} // namespace winsim::core
