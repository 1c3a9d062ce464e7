#include "snapshot_format.h"

#include <array>
#include <charconv>
#include <cstring>
#include <iterator>

// Debian's xxHash, used from its header alone.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "core/utf.h"
#include "registry/registry_names.h"

namespace winsim::snapshot {

namespace {

constexpr std::string_view kHeader = "winsim snapshot 3\t";
constexpr std::string_view kOlderHeaders[] = {"winsim snapshot 1\n", "winsim snapshot 2\n"};
constexpr char kHex[] = "0123456789abcdef";

// ---- Writing ----

// Bytes that may need an escape: the specials themselves, and the lead byte of a surrogate.
constexpr std::array<bool, 256> kMaybeEscaped = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'%', '\t', '\n', '\r', '\0', '\xED'}) {
        table[c] = true;
    }
    return table;
}();

void AppendEscaped(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!kMaybeEscaped[byte]) {
            continue;
        }
        if (byte == 0xED) {
            if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) < 0xA0) {
                continue;
            }
            out.append(text.substr(start, i - start));
            std::size_t next = i;
            const char32_t value = core::NextUtf8Character(text, next);
            out += "%u";
            for (int shift = 28; shift >= 0; shift -= 4) {
                out += kHex[(value >> shift) & 15];
            }
            i = next - 1;
            start = next;
            continue;
        }
        out.append(text.substr(start, i - start));
        const char escaped[] = {'%', kHex[byte >> 4], kHex[byte & 15]};
        out.append(escaped, 3);
        start = i + 1;
    }
    out.append(text.substr(start));
}

void AppendHex(std::string& out, std::string_view bytes) {
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* digits = out.data() + at;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *digits++ = kHex[byte >> 4];
        *digits++ = kHex[byte & 15];
    }
}

template <typename Number> void AppendNumber(std::string& out, Number value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendHash(std::string& out, std::uint64_t hash) {
    char text[16];
    for (int i = 0; i < 16; ++i) {
        text[i] = kHex[(hash >> (60 - 4 * i)) & 15];
    }
    out.append(text, 16);
}

void AppendHash(std::string& out, const ContentHash& hash) {
    AppendHash(out, hash.high);
    AppendHash(out, hash.low);
}

// "<shared>\t<rest>": the bytes shared with the path before, ending where a character does.
void AppendPath(std::string& out, std::string_view path, std::string_view before) {
    const std::size_t shared = SharedBytes(path, before);
    AppendNumber(out, shared);
    out += '\t';
    AppendEscaped(out, path.substr(shared));
}

char KindLetter(EntryKind kind) {
    switch (kind) {
    case EntryKind::Folder:
        return 'D';
    case EntryKind::File:
        return 'F';
    case EntryKind::Link:
        return 'L';
    default:
        return 'O';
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

// Appends a field's text without its escapes; false when an escape is malformed.
bool AppendUnescaped(std::string& out, std::string_view field) {
    for (;;) {
        const std::size_t percent = field.find('%');
        out.append(field.substr(0, percent));
        if (percent == std::string_view::npos) {
            return true;
        }
        const bool wide = percent + 1 < field.size() && field[percent + 1] == 'u';
        const std::size_t digits = wide ? 8 : 2;
        const std::size_t first = percent + (wide ? 2 : 1);
        if (first + digits > field.size()) {
            return false;
        }
        std::uint32_t value = 0;
        for (std::size_t d = 0; d < digits; ++d) {
            const int digit = HexDigit(field[first + d]);
            if (digit < 0) {
                return false;
            }
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        if (value > 0x10FFFF) {
            return false;
        }
        core::AppendUtf8Character(out, value);
        field.remove_prefix(first + digits);
    }
}

bool ParseHex(std::string_view field, std::string& bytes) {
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
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return true;
}

template <typename Number> bool ParseNumber(std::string_view field, Number& value, int base = 10) {
    if (field.empty()) {
        return false;
    }
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, base);
    return error == std::errc() && end == field.data() + field.size();
}

// A line's fields, split without allocating; count is past the array when there are more.
struct Fields {
    static constexpr std::size_t kMost = 8;
    std::string_view field[kMost];
    std::size_t count = 0;

    explicit Fields(std::string_view line) {
        for (;;) {
            const std::size_t tab = line.find('\t');
            if (count == kMost) {
                ++count;
                return;
            }
            field[count++] = line.substr(0, tab);
            if (tab == std::string_view::npos) {
                return;
            }
            line.remove_prefix(tab + 1);
        }
    }
};

// The path of fields 1 and 2 (shared bytes, rest) after the path before.
bool ParsePath(const Fields& fields, std::string_view before, std::string& path) {
    std::size_t shared = 0;
    if (!ParseNumber(fields.field[1], shared) || shared > before.size()) {
        return false;
    }
    path.reserve(shared + fields.field[2].size());
    path.assign(before.data(), shared);
    return AppendUnescaped(path, fields.field[2]);
}

// Reads one record line into the snapshot; false when it is not one.
bool ParseRecord(std::string_view line, MachineSnapshot& snapshot) {
    const Fields fields(line);
    const std::string_view kind = fields.field[0];
    if (kind.size() != 1) {
        return false;
    }
    if (kind[0] == 'K' && fields.count == 3) {
        RegistryKeyRecord key;
        if (!ParsePath(fields, snapshot.keys.empty() ? "" : snapshot.keys.back().path, key.path) ||
            key.path.empty()) {
            return false;
        }
        snapshot.keys.push_back(std::move(key));
        return true;
    }
    if (kind[0] == 'V' && fields.count == 4) {
        RegistryValueRecord value;
        if (snapshot.keys.empty() || !AppendUnescaped(value.name, fields.field[1]) ||
            !ParseNumber(fields.field[2], value.type)) {
            return false;
        }
        if (registry::IsStringType(value.type)) {
            static thread_local std::string text;
            text.clear();
            if (!AppendUnescaped(text, fields.field[3])) {
                return false;
            }
            core::AppendUtf8AsUtf16Le(value.data, text);
        } else if (!ParseHex(fields.field[3], value.data)) {
            return false;
        }
        snapshot.keys.back().values.push_back(std::move(value));
        return true;
    }
    FileRecord file;
    if (fields.count < 3 ||
        !ParsePath(fields, snapshot.files.empty() ? "" : snapshot.files.back().path, file.path) ||
        file.path.size() < 2) {
        return false;
    }
    if (kind[0] == 'D' && fields.count == 3) {
        file.kind = EntryKind::Folder;
    } else if ((kind[0] == 'F' || kind[0] == 'L') && fields.count == 8) {
        file.kind = kind[0] == 'F' ? EntryKind::File : EntryKind::Link;
        const std::string_view hash = fields.field[7];
        if (!ParseNumber(fields.field[3], file.size) ||
            !ParseNumber(fields.field[4], file.lastWriteTime) ||
            !ParseNumber(fields.field[5], file.changeTime) ||
            !ParseNumber(fields.field[6], file.inode) || hash.size() != 32 ||
            !ParseNumber(hash.substr(0, 16), file.hash.high, 16) ||
            !ParseNumber(hash.substr(16), file.hash.low, 16)) {
            return false;
        }
    } else if (kind[0] == 'O' && fields.count == 4) {
        file.kind = EntryKind::Other;
        if (!ParseNumber(fields.field[3], file.lastWriteTime)) {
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
    std::size_t values = 0;
    for (const RegistryKeyRecord& key : snapshot.keys) {
        values += key.values.size();
    }
    // Sorted paths share most of their bytes: a few dozen bytes a record is the usual size.
    out.reserve(64 + 48 * (snapshot.keys.size() + values + snapshot.files.size()));
    out += kHeader;
    AppendNumber(out, snapshot.filesReadFrom);
    out += '\n';
    std::size_t records = 0;
    std::string_view before;
    for (const RegistryKeyRecord& key : snapshot.keys) {
        out += "K\t";
        AppendPath(out, key.path, before);
        before = key.path;
        out += '\n';
        ++records;
        for (const RegistryValueRecord& value : key.values) {
            out += "V\t";
            AppendEscaped(out, value.name);
            out += '\t';
            AppendNumber(out, value.type);
            out += '\t';
            if (registry::IsStringType(value.type)) {
                static thread_local std::string text;
                text.clear();
                core::AppendUtf16LeAsUtf8(text,
                                          reinterpret_cast<const unsigned char*>(value.data.data()),
                                          value.data.size());
                AppendEscaped(out, text);
            } else {
                AppendHex(out, value.data);
            }
            out += '\n';
            ++records;
        }
    }
    before = {};
    for (const FileRecord& file : snapshot.files) {
        out += KindLetter(file.kind);
        out += '\t';
        AppendPath(out, file.path, before);
        before = file.path;
        if (file.kind == EntryKind::File || file.kind == EntryKind::Link) {
            out += '\t';
            AppendNumber(out, file.size);
            out += '\t';
            AppendNumber(out, file.lastWriteTime);
            out += '\t';
            AppendNumber(out, file.changeTime);
            out += '\t';
            AppendNumber(out, file.inode);
            out += '\t';
            AppendHash(out, file.hash);
        } else if (file.kind == EntryKind::Other) {
            out += '\t';
            AppendNumber(out, file.lastWriteTime);
        }
        out += '\n';
        ++records;
    }
    const std::uint64_t hash = XXH3_64bits(out.data(), out.size());
    out += "end\t";
    AppendNumber(out, records);
    out += '\t';
    AppendHash(out, hash);
    out += '\n';
    return out;
}

namespace {

// The older format a file's first bytes name, or 0.
std::size_t OlderFormatOf(std::string_view head) {
    for (std::size_t format = 1; format <= std::size(kOlderHeaders); ++format) {
        const std::string_view header = kOlderHeaders[format - 1];
        if (head.substr(0, header.size()) == header) {
            return format;
        }
    }
    return 0;
}

core::Result OlderFormatFailure(std::size_t format) {
    return core::Result::Failure(core::Fault::OlderFormat,
                                 "it is of format " + std::to_string(format) +
                                     ", which this version of winsim no longer reads");
}

// Reads the end line at the end of text (the whole file, or its last bytes): where it starts
// in text (0 when no line end comes before it), its count of records and its hash.
core::Result ReadEndLine(std::string_view text, std::size_t& start, std::size_t& records,
                         std::uint64_t& hash) {
    using core::Fault;
    using core::Result;
    if (text.empty() || text.back() != '\n') {
        return Result::Failure(Fault::InvalidData, "it does not end with a complete line");
    }
    start = text.rfind('\n', text.size() - 2) + 1;
    const Fields trailer(text.substr(start, text.size() - 1 - start));
    if (start == 0 || trailer.count != 3 || trailer.field[0] != "end" ||
        !ParseNumber(trailer.field[1], records) || trailer.field[2].size() != 16 ||
        !ParseNumber(trailer.field[2], hash, 16)) {
        return Result::Failure(Fault::InvalidData,
                               "its last line is not the end line (is it cut off?)");
    }
    return Result::Success();
}

} // namespace

core::Result CheckSnapshotEnds(std::string_view head, std::string_view tail, std::uint64_t size) {
    if (OlderFormatOf(head) != 0) {
        return core::Result::Success(); // small: read whole, and reported as older
    }
    std::size_t start = 0;
    std::size_t records = 0;
    std::uint64_t hash = 0;
    if (const core::Result read = ReadEndLine(tail, start, records, hash); !read) {
        return read;
    }
    // Every record is a line of at least two bytes, after the header line.
    if (head.substr(0, kHeader.size()) != kHeader || records > size / 2) {
        return core::Result::Failure(core::Fault::InvalidData,
                                     "it is not a winsim snapshot of this version");
    }
    return core::Result::Success();
}

core::Result ParseSnapshot(std::string_view text, MachineSnapshot& snapshot, SnapshotParts parts) {
    using core::Fault;
    using core::Result;
    snapshot = MachineSnapshot();
    if (const std::size_t format = OlderFormatOf(text); format != 0) {
        return OlderFormatFailure(format);
    }
    // The last line is the trailer; it checks everything before it.
    std::size_t trailerStart = 0;
    std::size_t records = 0;
    std::uint64_t expectedHash = 0;
    if (const Result read = ReadEndLine(text, trailerStart, records, expectedHash); !read) {
        return read;
    }
    const std::string_view body = text.substr(0, trailerStart);
    if (XXH3_64bits(body.data(), body.size()) != expectedHash) {
        return Result::Failure(Fault::InvalidData, "its content does not match its hash");
    }
    const std::size_t headerEnd = body.find('\n');
    if (body.substr(0, kHeader.size()) != kHeader ||
        !ParseNumber(body.substr(kHeader.size(), headerEnd - kHeader.size()),
                     snapshot.filesReadFrom)) {
        return Result::Failure(Fault::InvalidData, "it is not a winsim snapshot of this version");
    }
    std::size_t lineNumber = 1;
    std::size_t count = 0;
    for (std::size_t start = headerEnd + 1; start < body.size();) {
        const std::size_t end = body.find('\n', start);
        const std::string_view line = body.substr(start, end - start);
        ++lineNumber;
        const bool registry = !line.empty() && (line[0] == 'K' || line[0] == 'V');
        if ((registry ? parts.registry : parts.files) && !ParseRecord(line, snapshot)) {
            return Result::Failure(Fault::InvalidData,
                                   "line " + std::to_string(lineNumber) + " is not a record");
        }
        start = end + 1;
        ++count;
    }
    if (count != records) {
        return Result::Failure(Fault::InvalidData, "it holds " + std::to_string(count) +
                                                       " records, its end line says " +
                                                       std::to_string(records));
    }
    SortSnapshot(snapshot);
    return Result::Success();
}

} // namespace winsim::snapshot
