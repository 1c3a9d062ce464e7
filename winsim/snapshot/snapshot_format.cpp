/*
 * Writes a snapshot as tab-separated lines and reads it back, either from one text or block by
 * block from a file. A header is followed by each key with its values, then the files, then an end
 * line with the record count and a hash of everything before it. Paths are stored as a difference
 * from the path before, keys and files each in a chain of their own, so lines must be decoded in
 * the order they were written. Both ways of reading check the end line and the hash before they
 * decode a record. A SnapshotFileReader is opened first, then asked for files until there are
 * none, and Finish tells whether all went well.
 */
#include "snapshot_format.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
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

// Ends in a tab because the time of reading the files follows on the same line.
constexpr std::string_view kHeader = "winsim snapshot 3\t";
// The position gives the format number that CheckNotOlder reports: the first is format 1. The
// newline is part of the match, so a longer number that starts with the same digit does not match.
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

// Plain bytes are copied in runs: start is the first byte not yet written, and each escape first
// flushes the run before it. Tabs and newlines have to be escaped because they separate fields and
// lines, and the percent sign because it opens an escape: a%b becomes a%25b.
void AppendEscaped(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!kMaybeEscaped[byte]) {
            continue;
        }
        if (byte == 0xED) {
            // ED also leads the ordinary characters U+D000 to U+D7FF, whose second byte is below
            // A0; they stay in the run. ED 9F BF is kept as it is, while ED A0 80, the surrogate
            // U+D800, becomes %u0000d800.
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
            // The loop adds one to i, so it is set to the last byte of the character just written.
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
    // Grows the string once and fills the new part in place; empty data adds nothing, which
    // ParseHex reads back as empty.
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
    // The longest 64-bit number takes 20 characters, sign included, so the conversion cannot run
    // out of room. to_chars writes no closing NUL, hence the append up to its end pointer.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendHash(std::string& out, std::uint64_t hash) {
    char text[16];
    for (int i = 0; i < 16; ++i) {
        // The highest four bits come first and leading zeros are kept: 0x2a gives fourteen zeros
        // and 2a. The readers insist on the full width, so it must not be shortened.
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
    // After C:\Games, the path C:\Games\a.txt is written as 8 and \a.txt. The count is of bytes
    // before escaping, as ParsePath cuts them from the decoded path.
    const std::size_t shared = SharedBytes(path, before);
    AppendNumber(out, shared);
    out += '\t';
    AppendEscaped(out, path.substr(shared));
}

// None of these letters may be K or V, by which IsRegistryLine tells registry lines from file
// lines.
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
    // Capital digits are refused too; the writer uses small ones.
    return -1;
}

// Appends a field's text without its escapes; false when an escape is malformed.
bool AppendUnescaped(std::string& out, std::string_view field) {
    // Each turn copies the text up to the next percent sign, decodes the escape there and cuts
    // both off the field. Text is appended, so ParsePath can put the shared bytes in out
    // beforehand.
    for (;;) {
        const std::size_t percent = field.find('%');
        out.append(field.substr(0, percent));
        if (percent == std::string_view::npos) {
            return true;
        }
        const bool wide = percent + 1 < field.size() && field[percent + 1] == 'u';
        const std::size_t digits = wide ? 8 : 2;
        const std::size_t first = percent + (wide ? 2 : 1);
        // An escape cut short by the end of the field is malformed: in %2 the digits would end at
        // 3, past the size of 2.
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
        // Eight digits can hold more than the last Unicode character, U+10FFFF.
        if (value > 0x10FFFF) {
            return false;
        }
        // Two digits are a character number as well, not a raw byte. That is the same thing for
        // what AppendEscaped writes this way, since those bytes are all ASCII.
        core::AppendUtf8Character(out, value);
        field.remove_prefix(first + digits);
    }
}

// On failure bytes may already be partly filled, so the caller has to drop them.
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
    // The whole field must be one number that fits its type: 12x, a leading space or plus sign,
    // and an overflowing value are all refused. A minus sign is accepted for signed types alone.
    if (field.empty()) {
        return false;
    }
    const auto [end, error] =
        std::from_chars(field.data(), field.data() + field.size(), value, base);
    return error == std::errc() && end == field.data() + field.size();
}

// A line's fields, split without allocating; count is past the array when there are more.
struct Fields {
    // A file or link line has the most fields: kind, shared bytes, rest of the path, size,
    // last-write time, change time, inode and hash.
    static constexpr std::size_t kMost = 8;
    std::string_view field[kMost];
    std::size_t count = 0;

    // The fields are views into the line and last no longer than its text. An empty field still
    // counts, as for the name of a default value, and an empty line has one empty field, so field
    // 0 can be read without looking at count.
    explicit Fields(std::string_view line) {
        for (;;) {
            const std::size_t tab = line.find('\t');
            if (count == kMost) {
                // Makes the count 9, which no record kind accepts, so a line with surplus fields
                // is refused rather than cut.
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
    // The count comes from the file, so it is held against the length of the path before; a larger
    // one would read past its end. For the first path, before is empty and just 0 passes.
    if (!ParseNumber(fields.field[1], shared) || shared > before.size()) {
        return false;
    }
    path.reserve(shared + fields.field[2].size());
    path.assign(before.data(), shared);
    return AppendUnescaped(path, fields.field[2]);
}

// Reads the fields of a file record line into file; false when they are not one.
bool ParseFileRecord(const Fields& fields, std::string_view before, FileRecord& file) {
    // The callers have checked that the kind is one character, which kind[0] below depends on.
    const std::string_view kind = fields.field[0];
    // The field count comes first, because ParsePath uses fields 1 and 2. The shortest path is a
    // drive's root, such as C:, hence the two characters.
    if (fields.count < 3 || !ParsePath(fields, before, file.path) || file.path.size() < 2) {
        return false;
    }
    // A folder's line has no size or times; the record keeps its defaults for them.
    if (kind[0] == 'D' && fields.count == 3) {
        file.kind = EntryKind::Folder;
    } else if ((kind[0] == 'F' || kind[0] == 'L') && fields.count == 8) {
        file.kind = kind[0] == 'F' ? EntryKind::File : EntryKind::Link;
        const std::string_view hash = fields.field[7];
        // The order of the tests matters: the hash must be known to have 32 digits before it is
        // split, since substr throws when it starts past the end. The first 16 digits are the high
        // half, as AppendHash wrote them.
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
    return true;
}

// Reads one record line into the snapshot; false when it is not one.
bool ParseRecord(std::string_view line, MachineSnapshot& snapshot) {
    // Records go to the end of the snapshot, and the last key or file there is what the next line
    // refers to. Lines of one part must therefore come in file order with none left out.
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
        // A value line does not name its key: it belongs to the last key read, and one before any
        // key is refused.
        if (snapshot.keys.empty() || !AppendUnescaped(value.name, fields.field[1]) ||
            !ParseNumber(fields.field[2], value.type)) {
            return false;
        }
        if (registry::IsStringType(value.type)) {
            // The buffer is kept from call to call, so a long run of string values does not
            // allocate for each; it must be cleared before use because unescaping appends.
            static thread_local std::string text;
            text.clear();
            if (!AppendUnescaped(text, fields.field[3])) {
                return false;
            }
            // String data is UTF-8 in the file but UTF-16LE in the record, the reverse of what
            // FormatSnapshot does.
            core::AppendUtf8AsUtf16Le(value.data, text);
        } else if (!ParseHex(fields.field[3], value.data)) {
            return false;
        }
        snapshot.keys.back().values.push_back(std::move(value));
        return true;
    }
    FileRecord file;
    // A K or V line with the wrong number of fields ends up here too, and is refused because
    // ParseFileRecord knows neither letter.
    if (!ParseFileRecord(fields, snapshot.files.empty() ? "" : snapshot.files.back().path, file)) {
        return false;
    }
    snapshot.files.push_back(std::move(file));
    return true;
}

bool IsRegistryLine(std::string_view line) {
    return !line.empty() && (line[0] == 'K' || line[0] == 'V');
}

// ---- Checks of the whole file ----

using core::Fault;
using core::Result;

// Success means that no older header was found, not that the current one is there; ReadHeader and
// CheckHeaderAndCount see to that.
Result CheckNotOlder(std::string_view start) {
    for (std::size_t format = 1; format <= std::size(kOlderHeaders); ++format) {
        const std::string_view header = kOlderHeaders[format - 1];
        if (start.substr(0, header.size()) == header) {
            return Result::Failure(Fault::OlderFormat,
                                   "it is of format " + std::to_string(format) +
                                       ", which this version of winsim no longer reads");
        }
    }
    return Result::Success();
}

// The end line, the last line of tail (the file's last bytes): where it starts in tail, the
// number of records and the hash it gives. A last line longer than tail is no end line.
Result ReadEndLine(std::string_view tail, std::size_t& start, std::size_t& records,
                   std::uint64_t& hash) {
    if (tail.empty() || tail.back() != '\n') {
        return Result::Failure(Fault::InvalidData, "it does not end with a complete line");
    }
    // The search starts before the closing newline to find the one that ends the line above. For a
    // tail of a single newline the subtraction wraps round, the search finds that same newline,
    // and the empty line left over fails the field count.
    const std::size_t before = tail.rfind('\n', tail.size() - 2);
    start = before + 1;
    const Fields trailer(tail.substr(start, tail.size() - 1 - start));
    // Without an earlier newline, start has wrapped to 0 and the line may have begun before tail,
    // so it is refused even if it looks right.
    if (before == std::string_view::npos || trailer.count != 3 || trailer.field[0] != "end" ||
        !ParseNumber(trailer.field[1], records) || trailer.field[2].size() != 16 ||
        !ParseNumber(trailer.field[2], hash, 16)) {
        return Result::Failure(Fault::InvalidData,
                               "its last line is not the end line (is it cut off?)");
    }
    return Result::Success();
}

// The header line at the start of body: when reading the files began, and where it ends.
Result ReadHeader(std::string_view body, std::int64_t& filesReadFrom, std::size_t& end) {
    end = body.find('\n');
    // Comparing the header first keeps the substr after it in range: a match means body is long
    // enough, and as kHeader holds no newline, end cannot lie before the number.
    if (body.substr(0, kHeader.size()) != kHeader ||
        !ParseNumber(body.substr(kHeader.size(), end - kHeader.size()), filesReadFrom)) {
        return Result::Failure(Fault::InvalidData, "it is not a winsim snapshot of this version");
    }
    return Result::Success();
}

Result NotARecord(std::size_t lineNumber) {
    return Result::Failure(Fault::InvalidData,
                           "line " + std::to_string(lineNumber) + " is not a record");
}

// The readers count the lines of a part they skip as well, so this holds whichever parts were
// asked for.
Result CheckCount(std::size_t count, std::size_t records) {
    if (count != records) {
        return Result::Failure(Fault::InvalidData, "it holds " + std::to_string(count) +
                                                       " records, its end line says " +
                                                       std::to_string(records));
    }
    return Result::Success();
}

} // namespace

// The snapshot need not be sorted for the result to be readable, but unsorted paths share fewer
// bytes and make it longer.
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
    // A view into the snapshot's own paths, which stay put while it is written.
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
                // Reused for every string value on this thread, to save an allocation for each.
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
    // The first file is written as sharing nothing, not even with the last key. The readers start
    // the files' chain from an empty path, which also lets them skip the registry part.
    before = {};
    for (const FileRecord& file : snapshot.files) {
        out += KindLetter(file.kind);
        out += '\t';
        AppendPath(out, file.path, before);
        before = file.path;
        // The order of these fields is the one ParseFileRecord expects in fields 3 to 7.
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
    // Taken before the end line is begun, so it covers the header and every record with its
    // newline, the same bytes the readers hash again.
    const std::uint64_t hash = XXH3_64bits(out.data(), out.size());
    out += "end\t";
    AppendNumber(out, records);
    out += '\t';
    AppendHash(out, hash);
    out += '\n';
    return out;
}

namespace {

// Whether a file of size bytes that starts with head can be a snapshot of this format whose
// end line counts records: every record is a line of at least two bytes, after the header.
Result CheckHeaderAndCount(std::string_view head, std::size_t records, std::uint64_t size) {
    // A file of 100 bytes, for example, can hold 50 records at the most.
    if (head.substr(0, kHeader.size()) != kHeader || records > size / 2) {
        return Result::Failure(Fault::InvalidData, "it is not a winsim snapshot of this version");
    }
    return Result::Success();
}

} // namespace

// A quick look at both ends of a file: success does not mean that the content is whole, because
// the hash in the end line is read here but not compared.
core::Result CheckSnapshotEnds(std::string_view head, std::string_view tail, std::uint64_t size) {
    if (!CheckNotOlder(head)) {
        return Result::Success(); // small: read whole, and reported as older
    }
    std::size_t start = 0;
    std::size_t records = 0;
    std::uint64_t hash = 0;
    if (Result ended = ReadEndLine(tail, start, records, hash); !ended) {
        return ended;
    }
    return CheckHeaderAndCount(head, records, size);
}

// Clears the snapshot first. After a failure it may hold the records read up to then, so it is of
// use just on success.
core::Result ParseSnapshot(std::string_view text, MachineSnapshot& snapshot, SnapshotParts parts) {
    snapshot = MachineSnapshot();
    if (Result older = CheckNotOlder(text); !older) {
        return older;
    }
    // The last line is the end line; it checks everything before it.
    std::size_t trailerStart = 0;
    std::size_t records = 0;
    std::uint64_t expectedHash = 0;
    if (Result ended = ReadEndLine(text, trailerStart, records, expectedHash); !ended) {
        return ended;
    }
    const std::string_view body = text.substr(0, trailerStart);
    // Compared before any record is decoded, so a damaged file is reported as such and not as a
    // bad line.
    if (XXH3_64bits(body.data(), body.size()) != expectedHash) {
        return Result::Failure(Fault::InvalidData, "its content does not match its hash");
    }
    std::size_t headerEnd = 0;
    if (Result header = ReadHeader(body, snapshot.filesReadFrom, headerEnd); !header) {
        return header;
    }
    std::size_t lineNumber = 1;
    std::size_t count = 0;
    // ReadEndLine found a newline right before the end line, so body ends in one and each search
    // here finds the end of its line. With no records, start is already at the end and the loop
    // does not run.
    for (std::size_t start = headerEnd + 1; start < body.size();) {
        const std::size_t end = body.find('\n', start);
        const std::string_view line = body.substr(start, end - start);
        ++lineNumber;
        // A line of a part not asked for is passed over undecoded. What is neither K nor V counts
        // as a file line, so a line of unknown kind is noticed when files are wanted.
        if ((IsRegistryLine(line) ? parts.registry : parts.files) && !ParseRecord(line, snapshot)) {
            return NotARecord(lineNumber);
        }
        start = end + 1;
        ++count;
    }
    if (Result counted = CheckCount(count, records); !counted) {
        return counted;
    }
    // The order of the lines is not checked above; sorting gives the snapshot the name order it
    // promises.
    SortSnapshot(snapshot);
    return Result::Success();
}

namespace {

// Reads from the file as much as fits into bytes at offset; false with errno when it cannot.
bool ReadAt(int descriptor, std::uint64_t offset, char* bytes, std::size_t size) {
    // pread may return fewer bytes than asked for, so it is repeated for the rest, and again when
    // a signal interrupts it. It leaves the descriptor's own position alone.
    while (size > 0) {
        const ssize_t count = pread(descriptor, bytes, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            if (count == 0) {
                errno = EIO; // shorter than it was
            }
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
        offset += static_cast<std::uint64_t>(count);
    }
    return true;
}

// Must be called right after the failed ReadAt, while errno is still the one it left.
Result CannotRead() {
    return Result::Failure(Fault::AccessDenied,
                           std::string("cannot read it: ") + std::strerror(errno));
}

constexpr std::size_t kBlock = 256 * 1024;
// More than any end line, so a last line longer than this is none.
constexpr std::size_t kTail = 4096;

} // namespace

// The reader keeps the descriptor and a pointer to the snapshot, so both must last until Finish.
// The methods here do not close the descriptor, and Open does not reset the line number, status or
// previous path, so a reader serves one file.
core::Result SnapshotFileReader::Open(int descriptor, std::uint64_t size, SnapshotParts parts,
                                      MachineSnapshot& snapshot) {
    descriptor_ = descriptor;
    parts_ = parts;
    snapshot_ = &snapshot;
    snapshot = MachineSnapshot();
    std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlock)), '\0');
    if (!ReadAt(descriptor, 0, head.data(), head.size())) {
        return CannotRead();
    }
    if (Result older = CheckNotOlder(head); !older) {
        return older;
    }
    // In a small file this overlaps the head. An empty file gives two empty strings, and
    // ReadEndLine refuses it.
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kTail)), '\0');
    if (!ReadAt(descriptor, size - tail.size(), tail.data(), tail.size())) {
        return CannotRead();
    }
    std::size_t trailerStart = 0;
    std::uint64_t expectedHash = 0;
    if (Result ended = ReadEndLine(tail, trailerStart, records_, expectedHash); !ended) {
        return ended;
    }
    if (Result counted = CheckHeaderAndCount(head, records_, size); !counted) {
        return counted;
    }
    // Where the records end in the file. With 10000 bytes the tail starts at 5904; an end line at
    // 4070 within it puts end_ at 9974.
    end_ = size - tail.size() + trailerStart;
    // The whole file is read once to check its hash, a block at a time, before any record.
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    std::string block(kBlock, '\0');
    // Hashing block by block gives the same value as FormatSnapshot's single call over the whole
    // text, without holding the file in memory.
    for (std::uint64_t at = 0; at < end_;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - at));
        if (!ReadAt(descriptor, at, block.data(), count)) {
            return CannotRead();
        }
        XXH3_64bits_update(&state, block.data(), count);
        at += count;
    }
    if (XXH3_64bits_digest(&state) != expectedHash) {
        return Result::Failure(Fault::InvalidData, "its content does not match its hash");
    }
    std::size_t headerEnd = 0;
    // In a small file the head reaches into the end line, which NextLine would otherwise hand out
    // as a record.
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), end_)));
    if (Result header = ReadHeader(head, snapshot.filesReadFrom, headerEnd); !header) {
        return header;
    }
    // The head serves as the first block instead of being read again: taken_ is the first byte
    // after the header, and offset_ is where in the file the next block starts.
    block_ = std::move(head);
    taken_ = headerEnd + 1;
    offset_ = block_.size();
    return Result::Success();
}

// The line is a view into block_, which a later call may move or overwrite, so it must be used up
// before the next one.
bool SnapshotFileReader::NextLine(std::string_view& line) {
    for (;;) {
        const std::size_t end = block_.find('\n', taken_);
        if (end != std::string::npos) {
            line = std::string_view(block_).substr(taken_, end - taken_);
            taken_ = end + 1;
            return true;
        }
        // The records end in a newline, so nothing of a line is left in the block at this point.
        if (offset_ >= end_) {
            return false;
        }
        // The rest of the block, then the next block: a line longer than a block grows it.
        block_.erase(0, taken_);
        taken_ = 0;
        const std::size_t kept = block_.size();
        const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end_ - offset_));
        block_.resize(kept + more);
        if (!ReadAt(descriptor_, offset_, block_.data() + kept, more)) {
            status_ = CannotRead();
            // Makes later calls stop at once: the block is empty and nothing seems left to read.
            offset_ = end_;
            block_.clear();
            return false;
        }
        offset_ += more;
    }
}

// Decodes the next file and, on the way to it, puts the keys and values it passes into the
// snapshot. False means the end or a failure, which Finish tells apart; record is then not to be
// used.
bool SnapshotFileReader::NextFile(FileRecord& record) {
    std::string_view line;
    while (status_ && NextLine(line)) {
        ++lineNumber_;
        if (IsRegistryLine(line)) {
            if (parts_.registry && !ParseRecord(line, *snapshot_)) {
                // The continue below goes back to the loop's condition, which sees the failed
                // status and ends the loop.
                status_ = NotARecord(lineNumber_);
            }
            continue;
        }
        if (!parts_.files) {
            continue;
        }
        const Fields fields(line);
        record = FileRecord();
        // The kind's length is tested first, as ParseFileRecord looks at its first character
        // unasked.
        if (fields.field[0].size() != 1 || !ParseFileRecord(fields, previous_, record)) {
            status_ = NotARecord(lineNumber_);
            return false;
        }
        // Once false it stays false. The first file has no path before it to compare with.
        inOrder_ = inOrder_ && (previous_.empty() || InNameOrder(previous_, record.path));
        // A copy, because the next line is decoded against it and the caller may have moved the
        // record away by then.
        previous_ = record.path;
        return true;
    }
    return false;
}

core::Result SnapshotFileReader::Finish() {
    // Reads whatever the caller left, so that registry lines further on are still decoded and each
    // line is counted.
    FileRecord ignored;
    while (NextFile(ignored)) {
    }
    if (!status_) {
        return status_;
    }
    // The line number includes the header: after three records it is 4.
    if (Result counted = CheckCount(lineNumber_ - 1, records_); !counted) {
        return counted;
    }
    // Puts the registry part in order; files were handed out by NextFile and not added to the
    // snapshot.
    SortSnapshot(*snapshot_);
    return Result::Success();
}

} // namespace winsim::snapshot
