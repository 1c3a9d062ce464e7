/*
 * Converts a machine snapshot to its text form and back. FormatSnapshot writes keys with their
 * values, then files, in the order it finds them, and closes with a record count and a hash.
 * ParseSnapshot goes the other way: it proves the closing line and the hash first, then hands each
 * line, split at its tabs, to ParseRecord, and sorts at the end. Names pass through AppendEscaped
 * and Unescape, which must stay exact inverses, because a raw tab or newline in a name would break
 * the splitting.
 */
#include "snapshot_format.h"

#include <charconv>
#include <cstring>

#include "core/utf.h"
#include "fnv1a_hash.h"
#include "registry/registry_names.h"

namespace {

// Compared as a whole line on reading, so changing it makes existing snapshot files unreadable.
constexpr std::string_view kHeader = "winsim snapshot 1";
// Lower case matters: HexDigit accepts no capitals.
constexpr char kHex[] = "0123456789abcdef";

// Leaves out the surrogates D800 to DFFF and anything above 10FFFF, which UTF-8 cannot carry.
bool IsScalarValue(wchar_t c) {
    const auto value = static_cast<std::uint32_t>(c);
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

void AppendEscaped(std::string& out, std::wstring_view text) {
    std::size_t start = 0;
    // Runs one step past the end so that the last stretch of plain characters is written by the
    // same code as those before an escape.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        const wchar_t c = end ? L'\0' : text[i];
        const bool special = !end && (c == L'%' || c == L'\t' || c == L'\n' || c == L'\r');
        if (!end && !special && IsScalarValue(c)) {
            continue;
        }
        out += winsim::EncodeUtf8(text.substr(start, i - start));
        start = i + 1;
        if (end) {
            break;
        }
        const auto value = static_cast<std::uint32_t>(c);
        // These four characters are all below 0x80, so two digits hold them: a tab becomes %09 and
        // % itself %25. Other values get eight digits after %u, 0xD800 becoming %u0000d800. As u
        // is no hex digit, the two forms cannot be confused.
        if (special) {
            out += '%';
            out += kHex[value >> 4];
            out += kHex[value & 15];
        } else {
            out += "%u";
            for (int shift = 28; shift >= 0; shift -= 4) {
                out += kHex[(value >> shift) & 15];
            }
        }
    }
}

void AppendHex(std::string& out, const BYTE* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
}

// Registry data as stored in the file: strings as UTF-16LE, whatever the host's wchar_t.
std::vector<BYTE> FileData(const RegistryValueRecord& value) {
    if (!winsim::registry::IsStringType(value.type)) {
        return value.data;
    }
    std::wstring text(value.data.size() / sizeof(wchar_t), L'\0');
    // Copied rather than read through a wchar_t pointer, which the aliasing rules forbid on a byte
    // buffer.
    std::memcpy(text.data(), value.data.data(), text.size() * sizeof(wchar_t));
    std::vector<BYTE> bytes;
    // Low byte first: U+20AC is stored as AC 20. A character above U+FFFF becomes two units and so
    // four bytes.
    for (char16_t unit : winsim::ToUtf16(text)) {
        bytes.push_back(static_cast<BYTE>(unit & 0xFF));
        bytes.push_back(static_cast<BYTE>(unit >> 8));
    }
    return bytes;
}

// ParseRecord tests for these same letters; a new kind needs a change in both.
const char* KindLetter(EntryKind kind) {
    switch (kind) {
    case EntryKind::Folder:
        return "D";
    case EntryKind::File:
        return "F";
    case EntryKind::Link:
        return "L";
    default:
        return "O";
    }
}

// ---- Reading ----

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// False for an escape that is cut short or holds a character other than a lower-case hex digit;
// text may then be half filled. An empty field is valid and gives an empty text, as for a value
// without a name.
bool Unescape(std::string_view field, std::wstring& text) {
    text.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i <= field.size(); ++i) {
        if (i < field.size() && field[i] != '%') {
            continue;
        }
        text += winsim::DecodeUtf8(field.substr(start, i - start));
        if (i == field.size()) {
            return true;
        }
        std::uint32_t value = 0;
        const bool wide = i + 1 < field.size() && field[i + 1] == 'u';
        const std::size_t digits = wide ? 8 : 2;
        const std::size_t first = i + (wide ? 2 : 1);
        if (first + digits > field.size()) {
            return false;
        }
        for (std::size_t d = 0; d < digits; ++d) {
            const int digit = HexDigit(field[first + d]);
            if (digit < 0) {
                return false;
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        text += static_cast<wchar_t>(value);
        // Stops on the last digit because the loop adds one. In a%09b the % is at 1 and the digits
        // at 2 and 3, so i becomes 3 and the next plain stretch starts at 4.
        i = first + digits - 1;
        start = first + digits;
    }
    return true;
}

// An empty field succeeds with no bytes, which is how a value without data is stored.
bool ParseHex(std::string_view field, std::vector<BYTE>& bytes) {
    if (field.size() % 2 != 0) {
        return false;
    }
    bytes.resize(field.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = HexDigit(field[2 * i]);
        const int low = HexDigit(field[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<BYTE>(high << 4 | low);
    }
    return true;
}

template <typename Number> bool ParseNumber(std::string_view field, Number& value, int base = 10) {
    if (field.empty()) {
        return false;
    }
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, base);
    // The whole field must be used up, so 12x fails, and a number too large for the type is an
    // error rather than cut down.
    return error == std::errc() && end == field.data() + field.size();
}

// Keeps empty fields and returns at least one, so fields[0] can be read even for an empty line.
// The views point into the text passed in, which must outlive them.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Reads one record line into the snapshot; false when it is not one.
bool ParseRecord(const std::vector<std::string_view>& fields, MachineSnapshot& snapshot) {
    const std::string_view kind = fields[0];
    // A K or V line with the wrong number of fields falls through to the file kinds, matches none
    // and is refused.
    if (kind == "K" && fields.size() == 2) {
        RegistryKeyRecord key;
        if (!Unescape(fields[1], key.path) || key.path.empty()) {
            return false;
        }
        // The sort key is not in the file; it is worked out again from the path, as for values and
        // files below.
        key.order = OrderKey(key.path);
        snapshot.keys.push_back(std::move(key));
        return true;
    }
    if (kind == "V" && fields.size() == 4) {
        RegistryValueRecord value;
        std::vector<BYTE> bytes;
        // A value line does not name its key: it belongs to the latest K line, so one before any
        // key is refused.
        if (snapshot.keys.empty() || !Unescape(fields[1], value.name) ||
            !ParseNumber(fields[2], value.type) || !ParseHex(fields[3], bytes)) {
            return false;
        }
        value.data = PresentedData(value.type, std::move(bytes));
        value.order = OrderKey(value.name);
        snapshot.keys.back().values.push_back(std::move(value));
        return true;
    }
    FileRecord file;
    if (fields.size() < 2 || !Unescape(fields[1], file.path) || file.path.size() < 2) {
        return false;
    }
    file.order = OrderKey(file.path);
    if (kind == "D" && fields.size() == 2) {
        file.kind = EntryKind::Folder;
    } else if ((kind == "F" || kind == "L") && fields.size() == 5) {
        file.kind = kind == "F" ? EntryKind::File : EntryKind::Link;
        // The hash must have all 16 digits, since ParseNumber alone would take a shortened one.
        if (!ParseNumber(fields[2], file.size) || !ParseNumber(fields[3], file.lastWriteTime) ||
            fields[4].size() != 16 || !ParseNumber(fields[4], file.hash, 16)) {
            return false;
        }
    } else if (kind == "O" && fields.size() == 3) {
        file.kind = EntryKind::Other;
        if (!ParseNumber(fields[2], file.lastWriteTime)) {
            return false;
        }
    } else {
        return false;
    }
    snapshot.files.push_back(std::move(file));
    return true;
}

} // namespace

std::string FormatSnapshot(const MachineSnapshot& snapshot) {
    std::string out;
    out.reserve(64 * (snapshot.keys.size() * 4 + snapshot.files.size()));
    out += kHeader;
    out += '\n';
    // Counts K, V and file lines, but neither the header nor the end line, matching the count in
    // ParseSnapshot.
    std::size_t records = 0;
    for (const RegistryKeyRecord& key : snapshot.keys) {
        out += "K\t";
        AppendEscaped(out, key.path);
        out += '\n';
        ++records;
        for (const RegistryValueRecord& value : key.values) {
            out += "V\t";
            AppendEscaped(out, value.name);
            out += '\t';
            out += std::to_string(value.type);
            out += '\t';
            const std::vector<BYTE> bytes = FileData(value);
            AppendHex(out, bytes.data(), bytes.size());
            out += '\n';
            ++records;
        }
    }
    for (const FileRecord& file : snapshot.files) {
        out += KindLetter(file.kind);
        out += '\t';
        AppendEscaped(out, file.path);
        if (file.kind == EntryKind::File || file.kind == EntryKind::Link) {
            out +=
                '\t' + std::to_string(file.size) + '\t' + std::to_string(file.lastWriteTime) + '\t';
            char text[17];
            for (int i = 0; i < 16; ++i) {
                // Highest digit first, with leading zeros kept: a hash of 0xAB is written as
                // fourteen zeros and ab.
                text[i] = kHex[(file.hash >> (60 - 4 * i)) & 15];
            }
            out.append(text, 16);
        } else if (file.kind == EntryKind::Other) {
            out += '\t' + std::to_string(file.lastWriteTime);
        }
        out += '\n';
        ++records;
    }
    Fnv1aHash hash;
    // Taken before the end line is added, so it covers the header and every record with its
    // newline.
    hash.Add(out.data(), out.size());
    out += "end\t" + std::to_string(records) + '\t' + hash.Hex() + '\n';
    return out;
}

// Stops at the first problem. The snapshot is emptied on entry and may hold part of the records
// after a failure, so use it only on true.
bool ParseSnapshot(std::string_view text, MachineSnapshot& snapshot, std::string& problem) {
    snapshot = MachineSnapshot();
    // The last line is the trailer; it checks everything before it.
    if (text.empty() || text.back() != '\n') {
        problem = "it does not end with a complete line";
        return false;
    }
    // The search starts before the final newline and finds the one that ends the line above. With
    // a single line there is none, and npos + 1 gives 0, which is refused below. A lone newline
    // finds itself, leaves an empty trailer and is refused too.
    const std::size_t trailerStart = text.rfind('\n', text.size() - 2) + 1;
    const std::vector<std::string_view> trailer =
        SplitFields(text.substr(trailerStart, text.size() - 1 - trailerStart));
    std::size_t records = 0;
    std::uint64_t expectedHash = 0;
    if (trailerStart == 0 || trailer.size() != 3 || trailer[0] != "end" ||
        !ParseNumber(trailer[1], records) || trailer[2].size() != 16 ||
        !ParseNumber(trailer[2], expectedHash, 16)) {
        problem = "its last line is not the end line (is it cut off?)";
        return false;
    }
    const std::string_view body = text.substr(0, trailerStart);
    Fnv1aHash hash;
    hash.Add(body.data(), body.size());
    // Checked before any record is read, so damage is reported as damage and not as a strange
    // line.
    if (hash.Value() != expectedHash) {
        problem = "its content does not match its hash";
        return false;
    }
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    std::size_t count = 0;
    while (start < body.size()) {
        // Always finds a newline, because body ends just after one.
        const std::size_t end = body.find('\n', start);
        const std::string_view line = body.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kHeader) {
                problem = "it is not a winsim snapshot of this version";
                return false;
            }
            continue;
        }
        if (!ParseRecord(SplitFields(line), snapshot)) {
            problem = "line " + std::to_string(lineNumber) + " is not a record";
            return false;
        }
        ++count;
    }
    // The hash does not cover the end line, so the count there is checked on its own.
    if (count != records) {
        problem = "it holds " + std::to_string(count) + " records, its end line says " +
                  std::to_string(records);
        return false;
    }
    // Must wait until all lines are read, as values attach to the last key added.
    SortSnapshot(snapshot);
    return true;
}
