#pragma once
// UTF-8 and UTF-16 conversions between the host's text and the platform's.

#include <cstdint>
#include <string>
#include <string_view>

namespace winsim::core {

// Decodes UTF-8; every byte that does not start or continue a valid sequence becomes U+FFFD.
std::wstring DecodeUtf8(std::string_view bytes);

// Encodes as UTF-8; a value that is no Unicode scalar value becomes U+FFFD.
std::string EncodeUtf8(std::wstring_view text);
// The same, appended to bytes.
void AppendUtf8(std::string& bytes, std::wstring_view text);

// Wide text as UTF-16 code units (characters above U+FFFF become surrogate pairs) and back
// (an unpaired surrogate is kept as it is).
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);

// ---- UTF-8 that keeps unpaired surrogates ----
// Registry names are UTF-16 and may hold a surrogate without its pair. Tools that keep many
// names (snapshots) hold them as UTF-8 in which such a surrogate keeps its own three-byte
// form (ED A0 80 to ED BF BF): no two names share a form, and the bytes order as the
// characters do. Anything else is plain UTF-8.

// UTF-16LE bytes (a trailing odd byte left out) appended in that form.
void AppendUtf16LeAsUtf8(std::string& out, const unsigned char* bytes, std::size_t size);

// That form appended as UTF-16LE bytes.
void AppendUtf8AsUtf16Le(std::string& out, std::string_view text);

// Appends one character (up to U+10FFFF, surrogates included) in that form.
void AppendUtf8Character(std::string& out, char32_t c);

// The character at text[i] in that form, moving i past it; a byte that starts no sequence is
// taken alone, as its own value.
char32_t NextUtf8Character(std::string_view text, std::size_t& i);

// True when the bytes are valid UTF-8 (no surrogates), as host file names mostly are.
bool IsValidUtf8(std::string_view bytes);

// The text as it is printed: every surrogate kept in that form becomes U+FFFD.
std::string PrintableUtf8(std::string_view text);

// Text for a line of output: the control characters (U+0000 to U+001F and U+007F) written as
// \xNN, so that no name can end a line or forge one. A tab, which cannot, is kept, and so is
// everything else.
std::string WithControlCharactersEscaped(std::string_view text);

} // namespace winsim::core
