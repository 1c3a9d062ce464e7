#pragma once
// The game identifier's text forms, and the bounded formatter that builds key paths, folder
// paths and queries.

#include <cstddef>

#include "platform.h"

// The HRESULT of ERROR_INSUFFICIENT_BUFFER: a formatted text that did not fit.
constexpr HRESULT kTextDidNotFit = static_cast<HRESULT>(0x8007007Au);

// Formats into buffer, capacity characters with the NUL. A text that does not fit is cut to
// capacity - 1 characters and gives kTextDidNotFit; capacity 0 or above 0x7FFFFFFF gives
// E_INVALIDARG with the buffer untouched.
HRESULT FormatWide(wchar_t* buffer, std::size_t capacity, const wchar_t* format, ...);

// The braced upper-case form of id, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", by which keys and
// folders name a game.
class GuidKeyForm {
public:
    explicit GuidKeyForm(const GUID& id);
    const wchar_t* Text() const { return text_; }

private:
    wchar_t text_[39] = {};
};

// Reads "{%8X-%4X-%4X-%2X%2X-%2X%2X%2X%2X%2X%2X}" into id. S_OK when all eleven numbers were
// read; otherwise E_FAIL and id all zero.
HRESULT ParseGuidText(const wchar_t* text, GUID* id);
