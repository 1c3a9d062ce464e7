/*
 * Converts registry keys between their in-memory form and the line-based registry text. Reading
 * runs through ParseLines, which pulls physical lines from a TextLines (memory) or a FileLines
 * (descriptor), joins continued lines and hands each logical line to a Parser. The Parser appends
 * to the caller's key list and remembers the key that following value lines belong to, so line
 * order matters. Writing goes the other way: FormatRegistryText checks names first, then
 * AppendValue picks the narrowest notation that reads back to the same type and bytes. A failure
 * can leave the output partly filled, so callers must look at the result before using it.
 */
#include "registry/registry_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/utf.h"
#include "registry/registry_names.h"

namespace winsim::registry {
namespace {

// Counts the backslash that ends a continued line but not the line end after it. Only hex data is
// wrapped; names and quoted strings stay on one line whatever their length.
constexpr std::size_t kLineLimit = 80;

// ---- Writing ----

std::string Quoted(std::wstring_view text) {
    // Only the backslash and the quote are escaped, the same two that QuotedText accepts after a
    // backslash: a\b becomes "a\\b". A line break would pass through unescaped, so callers must
    // have ruled it out with IsWritableName or IsCleanString.
    std::string quoted = "\"";
    for (char c : core::EncodeUtf8(text)) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// A name that reads back exactly: no line break, and characters that survive UTF-8.
bool IsWritableName(std::wstring_view name) {
    for (wchar_t c : name) {
        // The unsigned cast makes a negative wchar_t, where that type is signed, a huge number
        // that the last comparison refuses.
        const auto code = static_cast<std::uint32_t>(c);
        if (c == L'\n' || c == L'\r' || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
    }
    return true;
}

// A REG_SZ that reads back exactly from "text": one NUL at the end and none before it,
// characters that survive UTF-8, and nothing that would break the line.
bool IsCleanString(const std::vector<BYTE>& data) {
    // Empty data, an odd byte count or a missing terminator makes the string unfit for quotes;
    // AppendValue then writes it as hex(1): and loses nothing.
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0) {
        return false;
    }
    const std::wstring text = DecodeUtf16Le(data);
    // The loop stops before the last character, which is the terminator checked above. 41 00 00 00
    // passes as "A", while 00 00 41 00 00 00 fails on its first character.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c == 0 || (c < 0x20 && c != L'\t') || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

void AppendHex(std::string& out, std::size_t lineStart, const std::vector<BYTE>& data,
               std::string_view lineEnd) {
    char digits[3];
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A byte prints as exactly two digits, so with the terminating NUL it just fills the three
        // characters.
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        std::string piece = digits;
        if (i + 1 < data.size()) {
            piece.push_back(',');
        }
        // Long data continues on the next line, as the platform's editor writes it.
        if (out.size() - lineStart + piece.size() + 1 > kLineLimit) {
            out += "\\";
            out += lineEnd;
            out += "  ";
            // The new line starts at its two-blank indent, so the indent counts towards the limit.
            // With 76 characters used, a piece of three and the backslash make 80 and still fit;
            // with 77 the piece moves down. The name and prefix count on the first line, so a long
            // name can push even the first byte to the next line. The reader trims the indent
            // again.
            lineStart = out.size() - 2;
        }
        out += piece;
    }
}

// The order of the cases keeps every value exact: quotes only for a clean string, dword: only for
// four bytes, and hex with the type for whatever is left. A REG_DWORD of the two bytes 01 00, for
// instance, becomes hex(4):01,00.
void AppendValue(std::string& out, const TextValue& value, std::string_view lineEnd) {
    const std::size_t lineStart = out.size();
    // An empty name is written as @, and the parser leaves the name empty when it meets @, so the
    // two match.
    out += value.name.empty() ? std::string("@") : Quoted(value.name);
    out.push_back('=');
    if (value.remove) {
        out.push_back('-');
    } else if (value.type == REG_SZ && IsCleanString(value.data)) {
        std::wstring text = DecodeUtf16Le(value.data);
        // Drops the terminator, which QuotedString adds again on reading. IsCleanString has made
        // sure there is one.
        text.pop_back();
        out += Quoted(text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char number[16];
        // The bytes are stored lowest first and printed highest first: 1F 00 00 00 gives
        // dword:0000001f. The top byte is widened to unsigned before its shift, because shifting a
        // large one by 24 would not fit a signed int.
        std::snprintf(number, sizeof number, "dword:%08x",
                      static_cast<unsigned>(value.data[0] | (value.data[1] << 8) |
                                            (value.data[2] << 16) |
                                            (static_cast<std::uint32_t>(value.data[3]) << 24)));
        out += number;
    } else {
        // Type 3 has the short prefix hex:, which ValueData reads back as type 3. Other types
        // carry their number in hex within the parentheses.
        if (value.type == 3) {
            out += "hex:";
        } else {
            // The longest prefix has eight digits, which takes 15 characters with its NUL.
            char prefix[24];
            std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
            out += prefix;
        }
        AppendHex(out, lineStart, value.data, lineEnd);
    }
    out += lineEnd;
}

std::string JoinedPath(const std::vector<std::wstring>& path) {
    return core::EncodeUtf8(JoinKeyPath(path));
}

// ---- Reading ----

// Each UTF-16 unit of a name takes at most 3 bytes of UTF-8 (a character of two units takes 4).
constexpr std::size_t kMaxUtf8PerUnit = 3;
// The longest key line a key within the platform's limits takes: [-, the root's name and 512
// names below it, each of up to 255 characters after its backslash, and ].
constexpr std::size_t kMaxKeyLineBytes =
    3 + (kMaxKeyDepth + 1) * (kMaxKeyNameLength * kMaxUtf8PerUnit + 1);

std::string WithThousands(std::size_t number) {
    std::string digits = std::to_string(number);
    // Works from the right, so an insertion never shifts the places still to come: 1234567 becomes
    // 1234,567 and then 1,234,567. Three digits or fewer get no comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

// Parses logical lines that ParseLines has already joined and trimmed. It keeps references to the
// caller's list and error variables, which must outlive it, and it carries the current key from
// one line to the next.
class Parser {
public:
    Parser(std::vector<TextKey>& keys, std::size_t& problemLine, std::string& problem,
           std::size_t maxData)
        : keys_(keys), problemLine_(problemLine), problem_(problem), maxData_(maxData) {}

    bool Line(std::size_t number, std::string_view line) {
        // Kept for Fail, so an error in a continued line is reported at the physical line where
        // the logical line began.
        number_ = number;
        if (line.empty() || line.front() == ';') {
            return true;
        }
        if (line.front() == '[') {
            return KeyLine(line);
        }
        if (line.front() == '"' || line.front() == '@') {
            return ValueLine(line);
        }
        return Fail("expected a [key] line or a \"name\"=data line");
    }

private:
    // Returns false in all cases, so a caller can record the problem and leave in one statement.
    bool Fail(std::string message) {
        problemLine_ = number_;
        problem_ = std::move(message);
        return false;
    }

    bool KeyLine(std::string_view line) {
        // Refused before it is decoded: no name within the limits makes a longer line.
        if (line.size() > kMaxKeyLineBytes) {
            return Fail("the key name is longer than the registry takes (512 levels of 255 "
                        "characters)");
        }
        // This also refuses a lone [, so at least two characters remain and the size() - 2 below
        // cannot wrap around.
        if (line.back() != ']') {
            return Fail("a key line must end with ]");
        }
        line = line.substr(1, line.size() - 2);
        TextKey key;
        // A minus right after the bracket marks a key to delete and is not part of its path.
        key.remove = !line.empty() && line.front() == '-';
        if (key.remove) {
            line.remove_prefix(1);
        }
        const std::wstring full = core::DecodeUtf8(line);
        // The path is tested before full.back(), which needs a character to look at. The trailing
        // backslash has its own test beside the split.
        if (!SplitKeyPath(full, key.path) || key.path.empty() || full.back() == L'\\') {
            return Fail("the key name has an empty part");
        }
        // The first element is the root, which does not count as a level.
        if (key.path.size() - 1 > kMaxKeyDepth) {
            return Fail("the key lies more than 512 levels below its root");
        }
        // What this text cannot write back (a carriage return) it does not take in either.
        if (!IsWritableName(full)) {
            return Fail("the key name holds a line break or a character that is not text");
        }
        for (const std::wstring& name : key.path) {
            // The limit is in UTF-16 units, so a character above 0xFFFF counts as two.
            if (Utf16Length(name) > kMaxKeyNameLength) {
                return Fail("a key name is longer than 255 characters");
            }
        }
        keys_.push_back(std::move(key));
        // The pointer into the vector stays good because only this method adds keys, and it sets
        // the pointer anew right after each addition. Adding a key elsewhere could move the
        // elements and leave it dangling. After a key to delete it is null, so a value line there
        // is refused.
        current_ = keys_.back().remove ? nullptr : &keys_.back();
        return true;
    }

    // Walks a quoted text starting at text[position] (the opening quote), handing each of its
    // bytes, unescaped, to take, which may stop the walk by returning false; position ends
    // past the closing quote.
    template <class Take> bool QuotedText(std::string_view text, std::size_t& position, Take take) {
        // The first increment steps over the opening quote. Walking by bytes is enough, since no
        // byte of a multi-byte UTF-8 character equals a quote or a backslash.
        for (++position; position < text.size(); ++position) {
            const char c = text[position];
            if (c == '"') {
                ++position;
                return true;
            }
            // Moves on to the escaped byte, which then goes to take without being tested as a
            // closing quote. A backslash at the very end of the text is refused here as well.
            if (c == '\\') {
                if (++position == text.size() ||
                    (text[position] != '\\' && text[position] != '"')) {
                    return Fail("a backslash in quotes must be followed by \\ or \"");
                }
            }
            // No problem is recorded when take stops the walk; the caller has to do that itself.
            if (!take(text[position])) {
                return false;
            }
        }
        return Fail("a quoted text has no closing quote");
    }

    bool DataTooLong() {
        return Fail("the value's data is longer than " + WithThousands(maxData_) +
                    " bytes, the most one value of an imported file may hold");
    }

    // A quoted text as REG_SZ data: its characters as UTF-16LE and a NUL, written straight
    // into data (the line is UTF-8 already checked) at its exact size, so that a long string
    // is held once as text and once as data.
    bool QuotedString(std::string_view text, std::size_t& position, std::vector<BYTE>& data) {
        std::size_t units = 1; // the NUL
        // The first walk uses a copy of the position and only counts units, so the limit is
        // checked before any memory is reserved. The second walk writes the data and moves the
        // caller's position.
        std::size_t end = position;
        const bool closed = QuotedText(text, end, [&](char c) {
            const auto byte = static_cast<unsigned char>(c);
            // A lead byte starts a character; one of four bytes is two units.
            units += (byte & 0xC0) != 0x80 ? 1 : 0;
            // For é (two bytes) followed by a character of four bytes, the count is 1 + 2 and the
            // NUL, so 4 units or 8 bytes of data.
            units += byte >= 0xF0 ? 1 : 0;
            return true;
        });
        if (!closed) {
            return false;
        }
        // Comparing against half the limit avoids doubling the count. The terminator is included,
        // so it uses up two of the allowed bytes.
        if (units > maxData_ / 2) {
            return DataTooLong();
        }
        data.reserve(units * 2);
        std::string character;
        const auto unit = [&data](std::uint32_t u) {
            data.push_back(static_cast<BYTE>(u & 0xFF));
            data.push_back(static_cast<BYTE>(u >> 8));
        };
        // The result can be ignored: the first walk has already accepted the same bytes, and this
        // take never stops.
        QuotedText(text, position, [&](char c) {
            character.push_back(c);
            std::size_t at = 0;
            const auto lead = static_cast<unsigned char>(character[0]);
            // The lead byte tells how many bytes to gather before decoding. This relies on the
            // line readers having checked the UTF-8, as a broken sequence would put the gathering
            // out of step.
            const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (character.size() < length) {
                return true;
            }
            const char32_t code = core::NextUtf8Character(character, at);
            character.clear();
            if (code > 0xFFFF) {
                // Splits a character above 0xFFFF into a surrogate pair. For 0x1F600 the remainder
                // is 0xF600: its upper bits give 0xD83D, its lower ten give 0xDE00, and the data
                // receives 3D D8 00 DE.
                unit(0xD800 + ((code - 0x10000) >> 10));
                unit(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                unit(code);
            }
            return true;
        });
        unit(0);
        return true;
    }

    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    bool HexBytes(std::string_view text, std::vector<BYTE>& bytes) {
        // Two digits and a comma a byte, as every writer writes them.
        bytes.reserve(std::min(maxData_, text.size() / 3 + 1));
        std::size_t i = 0;
        const auto skipBlanks = [&] {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
                ++i;
            }
        };
        skipBlanks();
        // Text with nothing but blanks skips the loop and succeeds, so hex: alone means a value
        // with empty data.
        while (i < text.size()) {
            int value = 0;
            std::size_t digits = 0;
            // One digit is enough for a byte, so 1,2 gives 01 02. At most two are taken: in 123
            // the 3 is left over and fails the comma test below.
            for (int d; i < text.size() && digits < 2 && (d = HexDigit(text[i])) >= 0; ++i) {
                value = value * 16 + d;
                ++digits;
            }
            if (digits == 0) {
                return Fail("hex data must be byte pairs separated by commas");
            }
            // Tested before the byte is added, so data of exactly the limit is accepted.
            if (bytes.size() == maxData_) {
                return DataTooLong();
            }
            bytes.push_back(static_cast<BYTE>(value));
            skipBlanks();
            if (i < text.size()) {
                if (text[i] != ',') {
                    return Fail("hex data must be byte pairs separated by commas");
                }
                // A comma promises another byte, so one at the end is refused. A comma before a
                // continuation is fine, because the lines are joined before they come here.
                ++i;
                skipBlanks();
                if (i == text.size()) {
                    return Fail("hex data ends with a comma");
                }
            }
        }
        return true;
    }

    bool ValueLine(std::string_view line) {
        if (current_ == nullptr) {
            return Fail("a value comes before any key");
        }
        std::size_t position = 0;
        std::string name;
        // More bytes than any name of 16,383 units takes are not gathered.
        constexpr std::size_t kMaxNameBytes = kMaxValueNameLength * kMaxUtf8PerUnit;
        bool nameTooLong = false;
        if (line.front() == '@') {
            position = 1;
        } else if (!QuotedText(line, position, [&](char c) {
                       name.push_back(c);
                       nameTooLong = name.size() > kMaxNameBytes;
                       return !nameTooLong;
                   })) {
            // There are two ways to fail here. If the name grew too long, nothing has been
            // recorded yet; otherwise QuotedText has already stored its own message, which must
            // not be overwritten.
            return nameTooLong ? Fail("the value name is longer than 16,383 characters") : false;
        }
        // Spaces are allowed on both sides of the equals sign, but tabs are not.
        while (position < line.size() && line[position] == ' ') {
            ++position;
        }
        if (position == line.size() || line[position] != '=') {
            return Fail("expected = after the value name");
        }
        ++position;
        while (position < line.size() && line[position] == ' ') {
            ++position;
        }
        TextValue value;
        value.name = core::DecodeUtf8(name);
        // The byte limit above is only a coarse one. A name of 20,000 ASCII letters stays below
        // its 49,149 bytes and is caught here, where units are counted.
        if (Utf16Length(value.name) > kMaxValueNameLength) {
            return Fail("the value name is longer than 16,383 characters");
        }
        if (!IsWritableName(value.name)) {
            return Fail("the value name holds a line break or a character that is not text");
        }
        if (!ValueData(line.substr(position), value)) {
            return false;
        }
        // The value joins the key only after its whole line has been accepted, so a refused line
        // leaves no half-filled value behind.
        current_->values.push_back(std::move(value));
        return true;
    }

    // The data after the = of a value line: - (delete the value), "text", dword: or hex.
    bool ValueData(std::string_view data, TextValue& value) {
        // The minus must be the entire data. Anything after it makes the text fall through to the
        // unknown-data failure.
        if (data == "-") {
            value.remove = true;
        } else if (!data.empty() && data.front() == '"') {
            std::size_t end = 0;
            if (!QuotedString(data, end, value.data)) {
                return false;
            }
            // Blanks at the line's end are already trimmed, so whatever follows the quote is an
            // error, a comment included.
            if (end != data.size()) {
                return Fail("unexpected text after the closing quote");
            }
            value.type = 1;
        } else if (data.substr(0, 6) == "dword:") {
            const std::string_view digits = data.substr(6);
            std::uint32_t number = 0;
            // Eight digits fill 32 bits exactly, so the sum below cannot overflow. Fewer are
            // allowed: dword:1f gives the bytes 1F 00 00 00.
            if (digits.empty() || digits.size() > 8) {
                return Fail("dword: needs 1 to 8 hex digits");
            }
            for (char c : digits) {
                const int d = HexDigit(c);
                if (d < 0) {
                    return Fail("dword: needs 1 to 8 hex digits");
                }
                number = number * 16 + static_cast<std::uint32_t>(d);
            }
            value.type = 4;
            value.data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                          static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
        } else {
            DWORD type = 3;
            std::string_view hex;
            if (data.substr(0, 4) == "hex:") {
                hex = data.substr(4);
            } else if (data.substr(0, 4) == "hex(") {
                const std::size_t close = data.find("):");
                // The digits start at index 4, so a parenthesis found there means no type at all,
                // and one past index 12 means more than eight digits, too many for a DWORD. In
                // hex(2): it is at index 5.
                if (close == std::string_view::npos || close == 4 || close > 12) {
                    return Fail("expected hex(type): with the type in hex");
                }
                type = 0;
                for (char c : data.substr(4, close - 4)) {
                    const int d = HexDigit(c);
                    if (d < 0) {
                        return Fail("expected hex(type): with the type in hex");
                    }
                    type = type * 16 + static_cast<DWORD>(d);
                }
                hex = data.substr(close + 2);
            } else {
                return Fail("unknown value data (expected \"text\", dword:, hex: or hex(type):)");
            }
            value.type = type;
            if (!HexBytes(hex, value.data)) {
                return false;
            }
        }
        return true;
    }

    std::vector<TextKey>& keys_;
    std::size_t& problemLine_;
    std::string& problem_;
    std::size_t maxData_;
    // The key that value lines are added to; null before the first key line and after a key to
    // delete.
    TextKey* current_ = nullptr;
    std::size_t number_ = 0;
};

// Takes the blanks off both ends of out[from...] (and the carriage return of a CR LF end).
void TrimFrom(std::string& out, std::size_t from) {
    std::size_t end = out.size();
    while (end > from && (out[end - 1] == ' ' || out[end - 1] == '\t' || out[end - 1] == '\r')) {
        --end;
    }
    std::size_t begin = from;
    while (begin < end && (out[begin] == ' ' || out[begin] == '\t')) {
        ++begin;
    }
    // The tail is cut before the front is erased, since erasing would shift the index held in end.
    // If everything from from onwards is blank, both steps leave just the text before it.
    out.resize(end);
    out.erase(from, begin - from);
}

constexpr const char* kNotUtf8 = "the line is not UTF-8 text";
constexpr const char* kNul = "a NUL character, which no name or string can hold";
constexpr const char* kSurrogate =
    "a surrogate without its pair, which the registry text cannot carry";

// What a line source reports. Line means text was appended, and Refused comes with a reason in
// Problem(). Unreadable is a failure to read the file rather than bad content, and ParseLines
// reports it as a different fault.
enum class LineRead { Line, End, TooLong, Refused, Unreadable };

// The physical lines of UTF-8 text in memory.
class TextLines {
public:
    // Holds only a view, so the text must outlive this object. A UTF-8 byte-order mark is dropped,
    // as it would otherwise spoil the comparison with the header.
    explicit TextLines(std::string_view text) : text_(text) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
            text_.remove_prefix(3);
        }
    }

    // Appends the next line, without its line feed, to out, unless out would grow past limit.
    LineRead Next(std::string& out, std::size_t limit) {
        // After a final line without a line feed the position is one past the size, hence the >=
        // here. A text ending in a line feed yields no extra empty line, and ended_ keeps
        // describing the last real one.
        if (at_ >= text_.size()) {
            return LineRead::End;
        }
        std::size_t end = text_.find('\n', at_);
        ended_ = end != std::string_view::npos;
        end = ended_ ? end : text_.size();
        const std::string_view piece = text_.substr(at_, end - at_);
        at_ = end + 1;
        // The limit covers what out already holds, so it bounds the whole joined line. The
        // subtraction relies on out never being longer than the limit when this is called.
        if (piece.size() > limit - out.size()) {
            return LineRead::TooLong;
        }
        if (!core::IsValidUtf8(piece)) {
            problem_ = kNotUtf8;
            return LineRead::Refused;
        }
        out += piece;
        return LineRead::Line;
    }
    bool Ended() const { return ended_; }
    const char* Problem() const { return problem_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    bool ended_ = false;
    const char* problem_ = "";
};

// The physical lines of a registry file, read a block at a time: UTF-16LE after a byte-order
// mark, else UTF-8, each line handed on as UTF-8. A character that the text cannot carry into
// a name or a string (a NUL, a surrogate without its pair) refuses its line.
class FileLines {
public:
    // The descriptor is only borrowed: it is read from its current position and not closed here.
    explicit FileLines(int descriptor) : descriptor_(descriptor), block_(kBlockBytes) {}

    LineRead Next(std::string& out, std::size_t limit) {
        if (!started_ && !Start()) {
            return LineRead::Unreadable;
        }
        const std::size_t from = out.size();
        // Kept so that a call which finds only the end of the file can restore it, as Ended() must
        // go on describing the last line.
        const bool lastEnded = ended_;
        bool any = false;
        ended_ = false;
        while (true) {
            if (at_ == size_ && !Fill()) {
                return LineRead::Unreadable;
            }
            if (size_ == 0) {
                break; // the end of the file
            }
            any = true;
            // Takes up to a line feed or the end of the block. A Line result without ended_ set
            // means the line continues in the next block.
            const LineRead read = utf16_ ? TakeUtf16(out, limit) : TakeUtf8(out, limit);
            if (read != LineRead::Line) {
                return read;
            }
            if (ended_) {
                break;
            }
        }
        if (!any) {
            ended_ = lastEnded;
            return LineRead::End;
        }
        // A line feed leaves no pending state behind, so something left over here means the file
        // ended within a character. A waiting high surrogate is reported in preference to an odd
        // byte.
        if (utf16_ && (oddByte_ >= 0 || high_ != 0)) {
            if (high_ == 0) {
                return LineRead::Unreadable; // a UTF-16 file of an odd number of bytes
            }
            problem_ = kSurrogate;
            return LineRead::Refused;
        }
        // UTF-8 is checked only once the line is whole, since a character may be split between two
        // blocks. UTF-16 has been checked unit by unit on the way.
        return utf16_ ? LineRead::Line : CheckUtf8(out, from);
    }
    bool Ended() const { return ended_; }
    const char* Problem() const { return problem_; }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    // Overwrites the block, so it may be called only when all of it has been used. Success with a
    // size of zero means the end of the file; a read interrupted by a signal is simply repeated.
    bool Fill() {
        at_ = 0;
        while (true) {
            const ssize_t got = read(descriptor_, block_.data(), block_.size());
            if (got >= 0) {
                size_ = static_cast<std::size_t>(got);
                return true;
            }
            if (errno != EINTR) {
                return false;
            }
        }
    }

    // Reads the first block and takes off its byte-order mark.
    bool Start() {
        started_ = true;
        if (!Fill()) {
            return false;
        }
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(block_[i]); };
        utf16_ = size_ >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
        if (utf16_) {
            at_ = 2;
            // A mark of the text's own after the file's, as a UTF-8 text may begin with one.
            if (size_ >= 4 && byte(2) == 0xFF && byte(3) == 0xFE) {
                at_ = 4;
            }
        } else if (size_ >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
            at_ = 3;
        }
        return true;
    }

    LineRead TakeUtf8(std::string& out, std::size_t limit) {
        const char* begin = block_.data() + at_;
        const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', size_ - at_));
        const std::size_t count = feed == nullptr ? size_ - at_ : feed - begin;
        if (count > limit - out.size()) {
            return LineRead::TooLong;
        }
        out.append(begin, count);
        at_ += count;
        if (feed != nullptr) {
            // Steps over the line feed, which is not part of the line.
            ++at_;
            ended_ = true;
        }
        return LineRead::Line;
    }

    LineRead CheckUtf8(const std::string& out, std::size_t from) {
        const std::string_view line = std::string_view(out).substr(from);
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto byte = static_cast<unsigned char>(line[i]);
            // A NUL is valid UTF-8, so the general check would let it through. It and the
            // surrogate form are looked for first, which also gives them their more exact
            // messages.
            if (byte == 0) {
                problem_ = kNul;
                return LineRead::Refused;
            }
            // ED followed by A0 or above encodes D800 to DFFF, whereas ED 9F BF is the ordinary
            // character U+D7FF and passes.
            if (byte == 0xED && i + 1 < line.size() &&
                static_cast<unsigned char>(line[i + 1]) >= 0xA0) {
                problem_ = kSurrogate; // a surrogate's own three-byte form
                return LineRead::Refused;
            }
        }
        if (!core::IsValidUtf8(line)) {
            problem_ = kNotUtf8;
            return LineRead::Refused;
        }
        return LineRead::Line;
    }

    // The half-read unit and the waiting high surrogate live in members, so a pair cut by a block
    // boundary, such as 3D D8 at one end and 00 DE at the next start, is still put together.
    LineRead TakeUtf16(std::string& out, std::size_t limit) {
        for (; at_ < size_; ++at_) {
            const auto byte = static_cast<unsigned char>(block_[at_]);
            if (oddByte_ < 0) {
                oddByte_ = byte;
                continue;
            }
            const auto unit = static_cast<char32_t>(oddByte_ | byte << 8);
            oddByte_ = -1;
            if (high_ != 0) {
                if (unit < 0xDC00 || unit > 0xDFFF) {
                    problem_ = kSurrogate;
                    return LineRead::Refused;
                }
                core::AppendUtf8Character(out,
                                          0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
                high_ = 0;
            } else if (unit == u'\n') {
                // Returning skips the loop's own increment, so the second byte of the line feed
                // has to be stepped over here.
                ++at_;
                ended_ = true;
                return LineRead::Line;
            } else if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                problem_ = unit == 0 ? kNul : kSurrogate;
                return LineRead::Refused;
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                high_ = unit;
            } else {
                core::AppendUtf8Character(out, unit);
            }
            // Tested after the append, so out can pass the limit by one character at most before
            // the line is refused.
            if (out.size() > limit) {
                return LineRead::TooLong;
            }
        }
        return LineRead::Line;
    }

    int descriptor_;
    std::vector<char> block_;
    // The bytes of the block that the last read filled; at_ is the next of them to use, and the
    // two being equal calls for another read.
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    bool started_ = false;
    bool utf16_ = false;
    int oddByte_ = -1;  // the first byte of a unit whose second is in the next block
    char32_t high_ = 0; // a high surrogate waiting for its low one
    bool ended_ = false;
    const char* problem_ = "";
};

// What bounds a text's lines and values: none for text the store wrote; for a file to import,
// the platform's limits on names and the project's on a value's data (kMaxImportedValueBytes).
struct Bounds {
    // Counts UTF-8 bytes of a whole logical line, with its continuations joined.
    std::size_t line;
    std::size_t data;
};

// The longest line a value takes within the bounds, as the export writes it widest: its name
// quoted, every byte of data in hex (two digits and a comma), with room for hex(type): and a
// few blanks.
constexpr std::size_t kMaxImportedLineBytes =
    2 + kMaxValueNameLength * kMaxUtf8PerUnit + 3 * kMaxImportedValueBytes + 64;
// Keeps the line limit from cutting in before the key limit, so the longest permitted key line
// always reaches KeyLine.
static_assert(kMaxImportedLineBytes > kMaxKeyLineBytes);

// Reads lines one logical line at a time (a line ending in a backslash goes on in the next),
// each line parsed before the next is read.
template <class Lines>
core::Result ParseLines(Lines& lines, bool complete, Bounds bounds, std::vector<TextKey>& keys,
                        std::size_t& problemLine) {
    const auto refuse = [&](std::size_t line, std::string message) {
        problemLine = line;
        return core::Result::Failure(core::Fault::InvalidData, std::move(message));
    };
    // A line that is too long is reported where it began, while bad content is reported at the
    // physical line holding it. A read failure leaves problemLine untouched, as no line is to
    // blame.
    const auto refusal = [&](LineRead read, std::size_t line, std::size_t first) {
        if (read == LineRead::Unreadable) {
            return core::Result::Failure(core::Fault::RegistryIoFailed, "the file cannot be read");
        }
        if (read == LineRead::TooLong) {
            return refuse(first, "the line is longer than " + WithThousands(bounds.line) +
                                     " bytes, the most one line may take (a value's name "
                                     "and " +
                                     WithThousands(bounds.data) + " bytes of data)");
        }
        return refuse(line, lines.Problem());
    };
    // Keys from an earlier call are dropped. After a failure the list holds the keys parsed before
    // the bad line.
    keys.clear();
    std::string problem;
    Parser parser(keys, problemLine, problem, bounds.data);
    std::string line;
    std::size_t number = 0;
    bool sawHeader = false;
    bool lastWasBlank = false;
    while (true) {
        line.clear();
        LineRead read = lines.Next(line, bounds.line);
        if (read == LineRead::End) {
            break;
        }
        const std::size_t first = ++number;
        if (read != LineRead::Line) {
            return refusal(read, number, first);
        }
        TrimFrom(line, 0);
        // A line ending in a backslash goes on in the next one (long hex data).
        while (!line.empty() && line.back() == '\\' && line.front() != '[') {
            line.pop_back();
            const std::size_t from = line.size();
            read = lines.Next(line, bounds.line);
            if (read == LineRead::End) {
                return refuse(number, "the data goes on past the end of the file");
            }
            ++number;
            if (read != LineRead::Line) {
                return refusal(read, number, first);
            }
            TrimFrom(line, from);
            // A blank continuation ends the joining. Without the size test, back() would look at
            // the earlier part of the line and could find a backslash there.
            if (line.size() == from || line.back() != '\\') {
                break;
            }
        }
        lastWasBlank = line.empty();
        if (!sawHeader) {
            // The header must be the very first line, exact after trimming; not even a blank line
            // or a comment may come before it.
            if (line != kRegistryTextHeader) {
                return refuse(first, "the first line must be \"" +
                                         std::string(kRegistryTextHeader) + "\"");
            }
            sawHeader = true;
            continue;
        }
        if (!parser.Line(first, line)) {
            return core::Result::Failure(core::Fault::InvalidData, std::move(problem));
        }
    }
    if (number == 0) {
        return refuse(1, "the file is empty");
    }
    // A text cut between two lines would still parse, so a complete one must show its end.
    // FormatRegistryText writes a blank line after each key and after the header, and both tests
    // rely on that.
    if (complete && !lines.Ended()) {
        return refuse(number, "the last line has no line end: the file was cut off");
    }
    if (complete && !lastWasBlank) {
        return refuse(number, "the last key has no blank line after it: the file was cut off");
    }
    return core::Result::Success();
}

} // namespace

core::Result ParseRegistryText(std::string_view text, bool complete, std::vector<TextKey>& keys,
                               std::size_t& problemLine) {
    TextLines lines(text);
    // The largest possible size serves as no limit, since no length compares greater than it.
    return ParseLines(lines, complete, {std::string::npos, std::string::npos}, keys, problemLine);
}

core::Result ReadRegistryFile(int descriptor, std::vector<TextKey>& keys,
                              std::size_t& problemLine) {
    FileLines lines(descriptor);
    // The end checks are switched off, so a file whose last line has no line feed or no blank line
    // after it still loads.
    return ParseLines(lines, false, {kMaxImportedLineBytes, kMaxImportedValueBytes}, keys,
                      problemLine);
}

core::Result FormatRegistryText(const std::vector<TextKey>& keys, std::string_view lineEnd,
                                std::string& text) {
    // Replaces whatever text held. The line end may be LF or CR LF, since the reader trims the
    // carriage return.
    text = std::string(kRegistryTextHeader);
    text += lineEnd;
    text += lineEnd;
    for (const TextKey& key : keys) {
        // Names are checked before their key is written, because a line break inside one would
        // split the line. On failure, text keeps the keys written so far.
        for (const std::wstring& name : key.path) {
            if (!IsWritableName(name)) {
                return core::Result::Failure(core::Fault::InvalidName,
                                             "the key " + JoinedPath(key.path) +
                                                 " has a name that the text format cannot hold "
                                                 "(a line break or a lone surrogate)");
            }
        }
        text += key.remove ? "[-" : "[";
        text += JoinedPath(key.path);
        text += "]";
        text += lineEnd;
        for (const TextValue& value : key.values) {
            if (!IsWritableName(value.name)) {
                return core::Result::Failure(core::Fault::InvalidName,
                                             "the key " + JoinedPath(key.path) +
                                                 " has a value whose name the text format "
                                                 "cannot hold (a line break or a lone "
                                                 "surrogate)");
            }
            AppendValue(text, value, lineEnd);
        }
        // This blank line is what ParseLines looks for at the end of a complete text, so it must
        // follow the last key too.
        text += lineEnd;
    }
    return core::Result::Success();
}

// Turns UTF-16LE with a byte-order mark into UTF-8 and fails if that has an odd number of bytes.
// Other input is copied unchanged and unchecked, a UTF-8 mark included; TextLines drops the mark
// and checks the text later.
bool DecodeRegistryFile(std::string_view bytes, std::string& text) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            return false;
        }
        std::u16string units;
        // The size is at least two here, so the subtraction for the mark cannot wrap around; a
        // file of just the mark gives an empty text.
        units.reserve(bytes.size() / 2 - 1);
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
        text = core::EncodeUtf8(core::FromUtf16(units));
        return true;
    }
    text = std::string(bytes);
    return true;
}

std::string EncodeUtf16LeFile(std::string_view text) {
    const std::u16string units = core::ToUtf16(core::DecodeUtf8(text));
    // The mark comes first because both DecodeRegistryFile and FileLines recognise UTF-16 by it.
    // Units follow with the low byte first, so A becomes 41 00.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

} // namespace winsim::registry
