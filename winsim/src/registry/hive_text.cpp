/*
 * Turns a registry key tree into the text of a hive file and back. FormatHiveText writes the
 * header and then walks the tree depth first, picking for each value a text form the reader turns
 * back into the same type and bytes. ParseHiveText checks the encoding, cuts the text into trimmed
 * lines, joins continued ones and hands each to a Parser, which applies it to the tree at once.
 * Lines act in file order: a value goes to the key named last before it, and a removal undoes what
 * earlier lines built. The first error stops the reading and is reported with its line number.
 */
#include "winsim_internal/hive_text.h"

#include <cstdio>

#include "winsim_internal/utf.h"

namespace winsim::registry {
namespace {

// Written by FormatHiveText and demanded by ParseHiveText, so a changed text makes hives already
// on disk unreadable.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::size_t kLineLimit = 80;

// ---- Writing ----

std::string Quoted(std::wstring_view text) {
    // The inverse of Parser::QuotedText. Escaping byte by byte works on UTF-8 because the bytes of
    // a multi-byte character are all 0x80 or above and cannot match a backslash or quote.
    std::string quoted = "\"";
    for (char c : EncodeUtf8(text)) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// A REG_SZ that reads back exactly from "text": one NUL at the end and none before it,
// characters that survive UTF-8, and nothing that would break the line.
bool IsCleanString(const std::vector<BYTE>& data) {
    // The shortest data that passes is two zero bytes, the empty string. Data that fails is still
    // kept, as hex: 41 00 0a 00 00 00 holds a line feed and becomes hex(1):41,00,0a,00,00,00.
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0) {
        return false;
    }
    const std::wstring text = DecodeUtf16Le(data);
    // The bound leaves out the closing NUL, which the check above has already found.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c == 0 || (c < 0x20 && c != L'\t') || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// lineStart is the offset in out where the current line begins, so a value's name and prefix count
// towards the limit. It is a copy: moving it on at a wrap does not affect the caller.
void AppendHex(std::string& out, std::size_t lineStart, const std::vector<BYTE>& data) {
    char digits[3];
    for (std::size_t i = 0; i < data.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        std::string piece = digits;
        // The last byte gets no comma, since HexBytes refuses data that ends with one.
        if (i + 1 < data.size()) {
            piece.push_back(',');
        }
        // Long data continues on the next line, as the platform's editor writes it.
        if (out.size() - lineStart + piece.size() + 1 > kLineLimit) {
            // The extra 1 in the test keeps room for this backslash. With 76 characters on the
            // line, "ff," still fits (76 + 3 + 1 = 80); with 77 it moves to the next line.
            out += "\\\n  ";
            // Steps back over the two blanks just added, so that the indent counts as part of the
            // new line.
            lineStart = out.size() - 2;
        }
        out += piece;
    }
}

// The short forms are used only when they lose nothing. Type 4 with other than four bytes becomes
// hex(4):, and a value without data ends right after the colon, which HexBytes reads as zero
// bytes.
void AppendValue(std::string& out, const Value& value) {
    const std::size_t lineStart = out.size();
    out += value.name.empty() ? std::string("@") : Quoted(value.name);
    out.push_back('=');
    if (value.type == 1 && IsCleanString(value.data)) {
        std::wstring text = DecodeUtf16Le(value.data);
        // Drops the closing NUL, which ValueLine puts back when it reads the text.
        text.pop_back();
        out += Quoted(text);
    } else if (value.type == 4 && value.data.size() == 4) {
        char number[16];
        // The data is little-endian while the text has the highest digit first: bytes 10 02 00 00
        // give dword:00000210.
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
        AppendHex(out, lineStart, value.data);
    }
    out.push_back('\n');
}

// Writes a key before its subkeys, each under its full path, so a block does not depend on the one
// before it. The recursion goes as deep as the tree.
void AppendKey(std::string& out, const Key& key, const std::string& path, bool isRoot) {
    // The root is written only for its values; every other key is written so that empty
    // keys survive.
    if (!isRoot || !key.values.empty()) {
        out += "[" + path + "]\n";
        for (const Value& value : key.values) {
            AppendValue(out, value);
        }
        out.push_back('\n');
    }
    for (const auto& [folded, subkey] : key.subkeys) {
        // The path uses the subkey's own name rather than the folded map key, which would lose the
        // spelling.
        AppendKey(out, *subkey, path + "\\" + EncodeUtf8(subkey->name), false);
    }
}

// ---- Reading ----

class Parser {
public:
    // Keeps references to root and error and a view of rootName, so all three must outlive the
    // parser.
    Parser(std::wstring_view rootName, Key& root, HiveParseError& error)
        : rootName_(rootName), root_(root), error_(error) {}

    // Takes a line already trimmed and joined; number is where it starts in the file. The test for
    // an empty line must come first, because the later ones look at front().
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
    // Returns false so that a caller can record the error and give up in one statement.
    bool Fail(std::string message) {
        error_.line = number_;
        error_.message = std::move(message);
        return false;
    }

    bool KeyLine(std::string_view line) {
        if (line.back() != ']') {
            return Fail("a key line must end with ]");
        }
        // A line that starts with [ and ends with ] has at least two characters, so size() - 2
        // cannot wrap around. A ] inside the name is kept, as only the last one is cut off.
        line = line.substr(1, line.size() - 2);
        const bool remove = !line.empty() && line.front() == '-';
        if (remove) {
            line.remove_prefix(1);
        }
        const std::wstring full = DecodeUtf8(line);
        const std::wstring_view fullView = full;
        // Without a backslash, find gives npos and substr takes the whole name; path then stays
        // empty and means the root itself.
        const std::wstring_view first = fullView.substr(0, fullView.find(L'\\'));
        if (!NamesEqual(first, rootName_)) {
            return Fail("the key is not under " + EncodeUtf8(rootName_));
        }
        KeyPath path;
        // The length test catches a lone backslash after the root name, as in
        // [HKEY_CURRENT_USER\], before SplitKeyPath would be given an empty text.
        if (first.size() < fullView.size() &&
            (first.size() + 1 == fullView.size() ||
             !SplitKeyPath(fullView.substr(first.size() + 1), path))) {
            return Fail("the key name has an empty part");
        }
        if (remove) {
            // The current key may be the removed one or lie below it, so the pointer is dropped. A
            // value line that follows is refused until another key line comes.
            current_ = nullptr;
            // The root has no parent to be removed from, so it is emptied instead.
            if (path.empty()) {
                root_.values.clear();
                root_.subkeys.clear();
                return true;
            }
            const KeyPath parentPath(path.begin(), path.end() - 1);
            // Removing a key whose parent does not exist counts as done, not as an error.
            if (Key* parent = FindKey(root_, parentPath)) {
                parent->RemoveSubkey(path.back());
            }
            return true;
        }
        Key* key = &root_;
        bool created = false;
        // Goes down one name at a time, so parents that have no line of their own are made too.
        for (const std::wstring& name : path) {
            key = &key->AddSubkey(name, created);
        }
        current_ = key;
        return true;
    }

    // Reads a quoted text starting at text[position] (the opening quote).
    bool QuotedText(std::string_view text, std::size_t& position, std::string& value) {
        // On success position ends just past the closing quote, where ValueLine goes on to look
        // for = or for the end of the data.
        for (++position; position < text.size(); ++position) {
            const char c = text[position];
            if (c == '"') {
                ++position;
                return true;
            }
            if (c == '\\') {
                // Moves to the escaped character, which the push below then adds without its
                // backslash. Other escapes, such as \n, are errors.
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

    // A byte may have one or two digits: "1,2" gives 01 02. "123" fails, because after 12 a comma
    // must follow. Empty text succeeds with no bytes.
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
                // Checked here because the outer loop would otherwise just end and accept the
                // trailing comma.
                if (i == text.size()) {
                    return Fail("hex data ends with a comma");
                }
            }
        }
        return true;
    }

    // Handles one "name"=data line for current_. The tree is touched only after the data has been
    // read in full, so a bad line leaves the value as it was.
    bool ValueLine(std::string_view line) {
        if (current_ == nullptr) {
            return Fail("a value comes before any key");
        }
        std::size_t position = 0;
        std::string name;
        if (line.front() == '@') {
            // The name stays empty, which is how the tree holds the value that AppendValue writes
            // as @.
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
        const std::wstring valueName = DecodeUtf8(name);
        const std::string_view data = line.substr(position);
        if (data == "-") {
            current_->RemoveValue(valueName);
            return true;
        }
        if (!data.empty() && data.front() == '"') {
            std::size_t end = 0;
            std::string text;
            if (!QuotedText(data, end, text)) {
                return false;
            }
            if (end != data.size()) {
                return Fail("unexpected text after the closing quote");
            }
            std::wstring wide = DecodeUtf8(text);
            // The stored data includes the closing NUL: "A" becomes 41 00 00 00.
            wide.push_back(L'\0');
            current_->SetValue(valueName, 1, EncodeUtf16Le(wide));
            return true;
        }
        if (data.substr(0, 6) == "dword:") {
            const std::string_view digits = data.substr(6);
            std::uint32_t number = 0;
            // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow.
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
            current_->SetValue(valueName, 4,
                               {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                                static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)});
            return true;
        }
        DWORD type = 3;
        std::string_view hex;
        if (data.substr(0, 4) == "hex:") {
            hex = data.substr(4);
        } else if (data.substr(0, 4) == "hex(") {
            const std::size_t close = data.find("):");
            // The digits start at offset 4, so a close of 4 means hex() without a type and 12
            // means eight digits, the most a 32-bit type can hold. For hex(7): close is 5.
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
        std::vector<BYTE> bytes;
        if (!HexBytes(hex, bytes)) {
            return false;
        }
        current_->SetValue(valueName, type, std::move(bytes));
        return true;
    }

    std::wstring_view rootName_;
    Key& root_;
    HiveParseError& error_;
    // The key that value lines go to; null before the first key line and after a removal.
    Key* current_ = nullptr;
    std::size_t number_ = 0;
};

// Takes a carriage return off the end only, so files with CRLF line ends read the same as those
// with LF. The result is a view into the caller's text.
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

// Adds to root without clearing it first, and on failure leaves there what the earlier lines
// built, so the caller must discard the tree, as Load does.
bool ParseHiveText(std::string_view text, std::wstring_view rootName, Key& root,
                   HiveParseError& error) {
    if (text.empty()) {
        error = {1, "the file is empty"};
        return false;
    }
    // Bytes that do not come back the same from decoding and encoding are not valid UTF-8. The
    // whole text is tested at once, and lines are searched only after a failure.
    if (EncodeUtf8(DecodeUtf8(text)) != text) {
        // Find the line of the first byte that is not UTF-8.
        std::size_t line = 1;
        std::size_t start = 0;
        // Only lines ended by a line feed are tested. If none of them is bad, the fault is in the
        // last one, and line already has its number.
        for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos;
             start = end + 1, ++line) {
            const std::string_view piece = text.substr(start, end - start);
            if (EncodeUtf8(DecodeUtf8(piece)) != piece) {
                break;
            }
        }
        error = {line, "the line is not UTF-8 text"};
        return false;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    Parser parser(rootName, root, error);
    std::size_t number = 0;
    std::size_t start = 0;
    bool sawHeader = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        ++number;
        // Errors in joined data name the line where the value starts, not the last one read.
        const std::size_t first = number;
        std::string_view line = Trimmed(text.substr(start, end - start));
        // One past the end of the text when the last line has no line feed, hence the tests with <
        // and >= on start.
        start = end + 1;
        // Declared outside the if because line may view it until parser.Line returns.
        std::string joined;
        // A line ending in a backslash goes on in the next one (long hex data).
        if (!line.empty() && line.back() == '\\' && line.front() != '[') {
            joined = std::string(line.substr(0, line.size() - 1));
            while (true) {
                if (start >= text.size()) {
                    error = {number, "the data goes on past the end of the file"};
                    return false;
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
        if (!sawHeader) {
            // Nothing may come before the header, not even a blank line or a comment.
            if (line != kHeader) {
                error = {first, "the first line must be \"" + std::string(kHeader) + "\""};
                return false;
            }
            sawHeader = true;
            continue;
        }
        if (!parser.Line(first, line)) {
            return false;
        }
    }
    return true;
}

// A tree without values or subkeys gives just the header and a blank line, which ParseHiveText
// accepts and reads as an empty tree.
std::string FormatHiveText(const Key& root, std::wstring_view rootName) {
    std::string out = std::string(kHeader) + "\n\n";
    AppendKey(out, root, EncodeUtf8(rootName), true);
    return out;
}

} // namespace winsim::registry
