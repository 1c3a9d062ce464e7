#pragma once
// The one rule by which the machine compares names without regard to case: registry keys and
// values, file and folder names, and _wcsicmp. Each UTF-16 code unit is mapped to upper case
// through one table; characters without an upper-case form, and characters outside the Basic
// Multilingual Plane, compare as they are.

#include <string>
#include <string_view>

namespace winsim::core {

// The upper-case form of one character.
wchar_t UpperCaseCharacter(wchar_t c);

// The lower-case form of one character, from the same table: the character whose upper-case
// form c is and which is that form's own lower case (so "Σ" gives "σ", and "ς" stays "ς").
wchar_t LowerCaseCharacter(wchar_t c);

// The form in which names are compared: every character in upper case.
std::wstring UpperCaseName(std::wstring_view name);

bool NamesEqualIgnoringCase(std::wstring_view a, std::wstring_view b);

// Orders names by their upper-case forms: negative, zero or positive.
int CompareNamesIgnoringCase(std::wstring_view a, std::wstring_view b);

} // namespace winsim::core
