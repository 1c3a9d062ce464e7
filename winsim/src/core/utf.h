#pragma once
// UTF-8 and UTF-16 conversions between the host's text and the platform's.

#include <cstdint>
#include <string>
#include <string_view>

namespace winsim {

// Decodes UTF-8; every byte that does not start or continue a valid sequence becomes U+FFFD.
std::wstring DecodeUtf8(std::string_view bytes);

// Encodes as UTF-8; a value that is no Unicode scalar value becomes U+FFFD.
std::string EncodeUtf8(std::wstring_view text);

// Wide text as UTF-16 code units (characters above U+FFFF become surrogate pairs) and back
// (an unpaired surrogate is kept as it is).
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

} // namespace winsim
