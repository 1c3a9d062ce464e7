#include "registry/registry_text.h"

#include <cstdint>
#include <cstdio>

#include "core/utf.h"
#include "registry/registry_names.h"

namespace winsim::registry {
namespace {

constexpr std::size_t kLineLimit = 80;

// ---- Writing ----

std::string Quoted(std::wstring_view text) {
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
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0) {
        return false;
    }
    const std::wstring text = DecodeUtf16Le(data);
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
            lineStart = out.size() - 2;
        }
        out += piece;
    }
}

void AppendValue(std::string& out, const TextValue& value, std::string_view lineEnd) {
    const std::size_t lineStart = out.size();
    out += value.name.empty() ? std::string("@") : Quoted(value.name);
    out.push_back('=');
    if (value.remove) {
        out.push_back('-');
    } else if (value.type == REG_SZ && IsCleanString(value.data)) {
        std::wstring text = DecodeUtf16Le(value.data);
        text.pop_back();
        out += Quoted(text);
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char number[16];
        std::snprintf(number, sizeof number, "dword:%08x",
                      static_cast<unsigned>(value.data[0] | (value.data[1] << 8) |
                                            (value.data[2] << 16) |
                                            (static_cast<std::uint32_t>(value.data[3]) << 24)));
        out += number;
    } else {
        if (value.type == 3) {
            out += "hex:";
        } else {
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

class Parser {
public:
    Parser(std::vector<TextKey>& keys, std::size_t& problemLine, std::string& problem)
        : keys_(keys), problemLine_(problemLine), problem_(problem) {}

    bool Line(std::size_t number, std::string_view line) {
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
    bool Fail(std::string message) {
        problemLine_ = number_;
        problem_ = std::move(message);
        return false;
    }

    bool KeyLine(std::string_view line) {
        if (line.back() != ']') {
            return Fail("a key line must end with ]");
        }
        line = line.substr(1, line.size() - 2);
        TextKey key;
        key.remove = !line.empty() && line.front() == '-';
        if (key.remove) {
            line.remove_prefix(1);
        }
        const std::wstring full = core::DecodeUtf8(line);
        if (!SplitKeyPath(full, key.path) || key.path.empty() || full.back() == L'\\') {
            return Fail("the key name has an empty part");
        }
        if (key.path.size() - 1 > kMaxKeyDepth) {
            return Fail("the key lies more than 512 levels below its root");
        }
        // What this text cannot write back (a carriage return) it does not take in either.
        if (!IsWritableName(full)) {
            return Fail("the key name holds a line break or a character that is not text");
        }
        for (const std::wstring& name : key.path) {
            if (Utf16Length(name) > kMaxKeyNameLength) {
                return Fail("a key name is longer than 255 characters");
            }
        }
        keys_.push_back(std::move(key));
        current_ = keys_.back().remove ? nullptr : &keys_.back();
        return true;
    }

    // Reads a quoted text starting at text[position] (the opening quote).
    bool QuotedText(std::string_view text, std::size_t& position, std::string& value) {
        for (++position; position < text.size(); ++position) {
            const char c = text[position];
            if (c == '"') {
                ++position;
                return true;
            }
            if (c == '\\') {
                if (++position == text.size() ||
                    (text[position] != '\\' && text[position] != '"')) {
                    return Fail("a backslash in quotes must be followed by \\ or \"");
                }
            }
            value.push_back(text[position]);
        }
        return Fail("a quoted text has no closing quote");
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
        std::size_t i = 0;
        const auto skipBlanks = [&] {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
                ++i;
            }
        };
        skipBlanks();
        while (i < text.size()) {
            int value = 0;
            std::size_t digits = 0;
            for (int d; i < text.size() && digits < 2 && (d = HexDigit(text[i])) >= 0; ++i) {
                value = value * 16 + d;
                ++digits;
            }
            if (digits == 0) {
                return Fail("hex data must be byte pairs separated by commas");
            }
            bytes.push_back(static_cast<BYTE>(value));
            skipBlanks();
            if (i < text.size()) {
                if (text[i] != ',') {
                    return Fail("hex data must be byte pairs separated by commas");
                }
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
        if (line.front() == '@') {
            position = 1;
        } else if (!QuotedText(line, position, name)) {
            return false;
        }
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
        if (Utf16Length(value.name) > kMaxValueNameLength) {
            return Fail("the value name is longer than 16,383 characters");
        }
        if (!IsWritableName(value.name)) {
            return Fail("the value name holds a line break or a character that is not text");
        }
        if (!ValueData(line.substr(position), value)) {
            return false;
        }
        current_->values.push_back(std::move(value));
        return true;
    }

    // The data after the = of a value line: - (delete the value), "text", dword: or hex.
    bool ValueData(std::string_view data, TextValue& value) {
        if (data == "-") {
            value.remove = true;
        } else if (!data.empty() && data.front() == '"') {
            std::size_t end = 0;
            std::string text;
            if (!QuotedText(data, end, text)) {
                return false;
            }
            if (end != data.size()) {
                return Fail("unexpected text after the closing quote");
            }
            value.type = 1;
            value.data = StringValueData(core::DecodeUtf8(text));
        } else if (data.substr(0, 6) == "dword:") {
            const std::string_view digits = data.substr(6);
            std::uint32_t number = 0;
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
    TextKey* current_ = nullptr;
    std::size_t number_ = 0;
};

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

core::Result ParseRegistryText(std::string_view text, bool complete, std::vector<TextKey>& keys,
                               std::size_t& problemLine) {
    const auto refuse = [&](std::size_t line, std::string message) {
        problemLine = line;
        return core::Result::Failure(core::Fault::InvalidData, std::move(message));
    };
    keys.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    if (text.empty()) {
        return refuse(1, "the file is empty");
    }
    if (core::EncodeUtf8(core::DecodeUtf8(text)) != text) {
        // Find the line of the first byte that is not UTF-8.
        std::size_t line = 1;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos;
             start = end + 1, ++line) {
            const std::string_view piece = text.substr(start, end - start);
            if (core::EncodeUtf8(core::DecodeUtf8(piece)) != piece) {
                break;
            }
        }
        return refuse(line, "the line is not UTF-8 text");
    }
    std::string problem;
    Parser parser(keys, problemLine, problem);
    std::size_t number = 0;
    std::size_t start = 0;
    bool sawHeader = false;
    bool lastWasBlank = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        const std::size_t first = number;
        std::string_view line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        std::string joined;
        // A line ending in a backslash goes on in the next one (long hex data).
        if (!line.empty() && line.back() == '\\' && line.front() != '[') {
            joined = std::string(line.substr(0, line.size() - 1));
            while (true) {
                if (start >= text.size()) {
                    return refuse(number, "the data goes on past the end of the file");
                }
                end = text.find('\n', start);
                if (end == std::string_view::npos) {
                    end = text.size();
                }
                ++number;
                std::string_view next = Trimmed(text.substr(start, end - start));
                start = end + 1;
                if (!next.empty() && next.back() == '\\') {
                    joined += next.substr(0, next.size() - 1);
                    continue;
                }
                joined += next;
                break;
            }
            line = joined;
        }
        lastWasBlank = line.empty();
        if (!sawHeader) {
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
    if (complete && text.back() != '\n') {
        return refuse(number, "the last line has no line end: the file was cut off");
    }
    if (complete && !lastWasBlank) {
        return refuse(number, "the last key has no blank line after it: the file was cut off");
    }
    return core::Result::Success();
}

core::Result FormatRegistryText(const std::vector<TextKey>& keys, std::string_view lineEnd,
                                std::string& text) {
    text = std::string(kRegistryTextHeader);
    text += lineEnd;
    text += lineEnd;
    for (const TextKey& key : keys) {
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
        text += lineEnd;
    }
    return core::Result::Success();
}

bool DecodeRegistryFile(std::string_view bytes, std::string& text) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            return false;
        }
        std::u16string units;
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

core::Result CheckRegistryFileCharacters(std::string_view bytes, std::size_t& problemLine) {
    const auto refuse = [&](std::size_t line, const char* what) {
        problemLine = line;
        return core::Result::Failure(core::Fault::InvalidData, what);
    };
    constexpr const char* kNul = "a NUL character, which no name or string can hold";
    constexpr const char* kSurrogate =
        "a surrogate without its pair, which the registry text cannot carry";
    std::size_t line = 1;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        const auto unit = [&](std::size_t k) {
            return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * k]) |
                                         static_cast<unsigned char>(bytes[3 + 2 * k]) << 8);
        };
        const std::size_t count = (bytes.size() - 2) / 2;
        for (std::size_t k = 0; k < count; ++k) {
            const char16_t u = unit(k);
            if (u == u'\n') {
                ++line;
            } else if (u == 0) {
                return refuse(line, kNul);
            } else if (u >= 0xD800 && u <= 0xDBFF && k + 1 < count && unit(k + 1) >= 0xDC00 &&
                       unit(k + 1) <= 0xDFFF) {
                ++k;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                return refuse(line, kSurrogate);
            }
        }
        return core::Result::Success();
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            ++line;
        } else if (byte == 0) {
            return refuse(line, kNul);
        } else if (byte == 0xED && i + 1 < bytes.size() &&
                   static_cast<unsigned char>(bytes[i + 1]) >= 0xA0) {
            return refuse(line, kSurrogate); // a surrogate's own three-byte form
        }
    }
    return core::Result::Success();
}

std::string EncodeUtf16LeFile(std::string_view text) {
    const std::u16string units = core::ToUtf16(core::DecodeUtf8(text));
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

} // namespace winsim::registry
