/*
 * Turns a shortcut's fields into the bytes of a .lnk file and back, all in memory. Encoding goes
 * front to back: fixed header, link information with the target's path, counted strings, closing
 * zero. Decoding walks the same order, and the header's flags tell it which parts are present, so
 * the flags, the order of writing and the order of reading have to change together. Multi-byte
 * numbers are stored low byte first, and the reading class checks each range against the data's
 * end, as sizes and offsets come from the file.
 */
#include "services/shell/shell_link_file.h"

#include <cstring>

#include "core/utf.h"
#include "winsim/shell.h"

namespace winsim::services {
namespace {

// 76 bytes, the four of the size field included: 4 for the size, 16 for the class, 4 for the
// flags, 4 for attributes, 24 for three times, 12 for file size, icon index and show command, 2
// for the hotkey and 10 left zero.
constexpr std::uint32_t kHeaderSize = 0x4C;
// Understood when reading, where the list is skipped, but never set when writing.
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kHasName = 0x4;
constexpr std::uint32_t kHasRelativePath = 0x8;
constexpr std::uint32_t kHasWorkingDir = 0x10;
constexpr std::uint32_t kHasArguments = 0x20;
constexpr std::uint32_t kHasIconLocation = 0x40;
constexpr std::uint32_t kIsUnicode = 0x80;

// 36 bytes, nine 32-bit fields. A header of 0x1C bytes has only the first seven and lacks the two
// offsets of the UTF-16 path and suffix.
constexpr std::uint32_t kLinkInfoHeaderSizeWithUnicode = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kDriveFixed = 3;
// Every simulated drive reports the same serial number: nothing resolves links by volume.
constexpr std::uint32_t kDriveSerialNumber = 0x57534D31;

// Collects bytes in file order. Each wider number is built from two narrower ones, low half first,
// so U32(0x4C) appends 4C 00 00 00 whatever the host's own byte order.
class Writer {
public:
    void U8(std::uint8_t value) { bytes_.push_back(value); }
    void U16(std::uint16_t value) {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    void U32(std::uint32_t value) {
        U16(static_cast<std::uint16_t>(value));
        U16(static_cast<std::uint16_t>(value >> 16));
    }
    void U64(std::uint64_t value) {
        U32(static_cast<std::uint32_t>(value));
        U32(static_cast<std::uint32_t>(value >> 32));
    }
    // The first three parts are numbers and go low byte first; the last eight bytes are stored in
    // the order they have.
    void Guid(const GUID& guid) {
        U32(guid.Data1);
        U16(guid.Data2);
        U16(guid.Data3);
        for (const std::uint8_t byte : guid.Data4) {
            U8(byte);
        }
    }
    // Adds neither a length nor a terminator, and Units does not either: the caller puts a NUL
    // into the text or writes a count first.
    void Bytes(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    void Units(const std::u16string& text) {
        for (const char16_t unit : text) {
            U16(static_cast<std::uint16_t>(unit));
        }
    }
    // Gives a reference so that the finished bytes can be moved out; the writer is not to be used
    // after that.
    std::vector<std::uint8_t>& Result() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads numbers at a position that moves forward, while NarrowAt and UnitsAt look at a given
// offset and leave the position alone. It keeps only a reference, so the bytes must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    bool Has(std::size_t count) const {
        // Compares with what is left instead of adding to the position, since a huge count could
        // make the sum wrap. With 10 bytes and position 8, Has(2) is true and Has(3) false.
        return position_ <= bytes_.size() && count <= bytes_.size() - position_;
    }
    std::size_t Position() const { return position_; }
    bool Seek(std::size_t position) {
        // The position just past the last byte is allowed: a block may end where the data ends.
        if (position > bytes_.size()) {
            return false;
        }
        position_ = position;
        return true;
    }
    bool U16(std::uint16_t& value) {
        if (!Has(2)) {
            return false;
        }
        value = static_cast<std::uint16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
        position_ += 2;
        return true;
    }
    bool U32(std::uint32_t& value) {
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        // With only three bytes left the low half is consumed before the high half fails, so the
        // position is of no use after a false; the callers give up then.
        if (!U16(low) || !U16(high)) {
            return false;
        }
        value = low | (static_cast<std::uint32_t>(high) << 16);
        return true;
    }
    bool U64(std::uint64_t& value) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        if (!U32(low) || !U32(high)) {
            return false;
        }
        value = low | (static_cast<std::uint64_t>(high) << 32);
        return true;
    }
    bool Skip(std::size_t count) {
        if (!Has(count)) {
            return false;
        }
        position_ += count;
        return true;
    }
    // A NUL-terminated narrow string at an offset that must stay below limit.
    bool NarrowAt(std::size_t offset, std::size_t limit, std::string& text) const {
        text.clear();
        // Both bounds are needed: the limit is the end of the enclosing block, the size that of
        // the data. Reaching either before a NUL is a failure.
        for (std::size_t i = offset; i < limit && i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) {
                return true;
            }
            text.push_back(static_cast<char>(bytes_[i]));
        }
        return false;
    }
    bool UnitsAt(std::size_t offset, std::size_t limit, std::u16string& text) const {
        text.clear();
        // Both bytes of a unit must lie below the limit. They are joined one by one, so a string
        // at an odd offset reads correctly.
        for (std::size_t i = offset; i + 1 < limit && i + 1 < bytes_.size(); i += 2) {
            const auto unit = static_cast<char16_t>(bytes_[i] | (bytes_[i + 1] << 8));
            if (unit == 0) {
                return true;
            }
            text.push_back(unit);
        }
        return false;
    }
    // Reads a 16-bit count and then that many characters, with no terminator. The position moves
    // past the text only when all of it is there.
    bool CountedString(bool unicode, std::wstring& text) {
        std::uint16_t count = 0;
        if (!U16(count)) {
            return false;
        }
        // The count is in characters, not bytes: 5 means 10 bytes in UTF-16 and 5 in the narrow
        // form.
        const std::size_t size = unicode ? count * std::size_t{2} : count;
        if (!Has(size)) {
            return false;
        }
        if (unicode) {
            std::u16string units(count, u'\0');
            for (std::size_t i = 0; i < count; ++i) {
                units[i] = static_cast<char16_t>(bytes_[position_ + 2 * i] |
                                                 (bytes_[position_ + 2 * i + 1] << 8));
            }
            text = core::FromUtf16(units);
        } else {
            // Each byte becomes the character of the same number, the same mapping as FromAnsi.
            text.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                        bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + size));
        }
        position_ += size;
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

// The narrow copy of the path, in the machine's ANSI code page (the Latin-1 range of
// Windows-1252); other characters become '?', as the platform's best-fit conversion leaves
// them.
std::string ToAnsi(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        // Codes 0x80 to 0x9F are left out because Windows-1252 uses those bytes for other
        // characters. An é (0xE9) is kept as the byte E9, while a € (0x20AC) becomes '?'.
        narrow.push_back(code < 0x80 || (code >= 0xA0 && code <= 0xFF) ? static_cast<char>(code)
                                                                       : '?');
    }
    return narrow;
}

std::wstring FromAnsi(const std::string& narrow) {
    std::wstring text;
    for (const char c : narrow) {
        // Goes through unsigned char because char may be signed: the byte E9 would otherwise turn
        // into a negative number instead of 0xE9.
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return text;
}

// A counted string holds at most 65535 UTF-16 units; the platform's own limits are far below.
void WriteCountedString(Writer& writer, const std::wstring& text) {
    std::u16string units = core::ToUtf16(text);
    // The count field has 16 bits: without the cut, 65537 units would be announced as 1 and the
    // reader would take the rest for the next string.
    if (units.size() > 0xFFFF) {
        units.resize(0xFFFF);
    }
    writer.U16(static_cast<std::uint16_t>(units.size()));
    writer.Units(units);
}

// The fixed header: its size, the class and the fields every link has; the flags say what
// follows it.
bool ReadHeader(const std::vector<std::uint8_t>& bytes, Reader& reader, std::uint32_t& flags,
                ShellLinkData& result) {
    std::uint32_t headerSize = 0;
    // The size field counts itself, so 72 more bytes must follow. Once they are known to be there,
    // none of the reads below can run short, which is why their results are not tested.
    if (!reader.U32(headerSize) || headerSize != kHeaderSize || !reader.Has(kHeaderSize - 4)) {
        return false;
    }
    GUID clsid{};
    reader.U32(clsid.Data1);
    reader.U16(clsid.Data2);
    reader.U16(clsid.Data3);
    std::memcpy(clsid.Data4, bytes.data() + reader.Position(), sizeof clsid.Data4);
    reader.Skip(sizeof clsid.Data4);
    if (!IsEqualCLSID(clsid, CLSID_ShellLink)) {
        return false;
    }
    std::uint32_t iconIndex = 0;
    std::uint32_t showCommand = 0;
    reader.U32(flags);
    reader.U32(result.fileAttributes);
    reader.U64(result.creationTime);
    reader.U64(result.accessTime);
    reader.U64(result.writeTime);
    reader.U32(result.fileSize);
    reader.U32(iconIndex);
    reader.U32(showCommand);
    reader.U16(result.hotkey);
    reader.Skip(10);
    // The encoder stores these signed numbers by their bits, so an icon index of -1 is FFFFFFFF in
    // the file and becomes -1 again here.
    result.iconIndex = static_cast<int>(iconIndex);
    result.showCommand = static_cast<int>(showCommand);
    return true;
}

// The link information block at the reader's position: the target's local path, in UTF-16
// where the block has it and else in the ANSI code page; the reader is left after the block.
bool ReadLinkInfo(Reader& reader, std::wstring& target) {
    // The block's offsets count from its first byte, not from the start of the file.
    const std::size_t start = reader.Position();
    std::uint32_t size = 0;
    std::uint32_t infoHeaderSize = 0;
    std::uint32_t infoFlags = 0;
    std::uint32_t volumeIdOffset = 0;
    std::uint32_t localBasePathOffset = 0;
    std::uint32_t networkOffset = 0;
    std::uint32_t suffixOffset = 0;
    // 0x1C bytes are the seven fields every block has. The size includes its own four bytes, and
    // testing the minimum first keeps size - 4 from wrapping.
    if (!reader.U32(size) || size < 0x1C || !reader.Has(size - 4) || !reader.U32(infoHeaderSize) ||
        !reader.U32(infoFlags) || !reader.U32(volumeIdOffset) || !reader.U32(localBasePathOffset) ||
        !reader.U32(networkOffset) || !reader.U32(suffixOffset)) {
        return false;
    }
    std::uint32_t unicodePathOffset = 0;
    std::uint32_t unicodeSuffixOffset = 0;
    // In a shorter header both offsets stay 0, and the zero path offset then selects the narrow
    // path below.
    if (infoHeaderSize >= kLinkInfoHeaderSizeWithUnicode &&
        (!reader.U32(unicodePathOffset) || !reader.U32(unicodeSuffixOffset))) {
        return false;
    }
    const std::size_t end = start + size;
    // Without this flag the block names no local path: the target stays empty and the block is
    // just passed over.
    if ((infoFlags & kVolumeIdAndLocalBasePath) != 0) {
        if (unicodePathOffset != 0) {
            std::u16string path;
            std::u16string suffix;
            if (!reader.UnitsAt(start + unicodePathOffset, end, path) ||
                (unicodeSuffixOffset != 0 &&
                 !reader.UnitsAt(start + unicodeSuffixOffset, end, suffix))) {
                return false;
            }
            // The full path is the two parts joined: "C:\Games\" and "a.exe" give
            // "C:\Games\a.exe".
            target = core::FromUtf16(path + suffix);
        } else {
            std::string path;
            std::string suffix;
            if (!reader.NarrowAt(start + localBasePathOffset, end, path) ||
                (suffixOffset != 0 && !reader.NarrowAt(start + suffixOffset, end, suffix))) {
                return false;
            }
            target = FromAnsi(path + suffix);
        }
    }
    // Goes to the end the block states, however much of it was read, because the counted strings
    // start there.
    return reader.Seek(end);
}

} // namespace

std::vector<std::uint8_t> EncodeShellLink(const ShellLinkData& link) {
    std::uint32_t flags = kIsUnicode;
    // A flag is set exactly when its field is not empty, the same test that decides below whether
    // the part is written. If the two differed, a reader would take one string for another.
    flags |= link.target.empty() ? 0 : kHasLinkInfo;
    flags |= link.description.empty() ? 0 : kHasName;
    flags |= link.relativePath.empty() ? 0 : kHasRelativePath;
    flags |= link.workingDirectory.empty() ? 0 : kHasWorkingDir;
    flags |= link.arguments.empty() ? 0 : kHasArguments;
    flags |= link.iconLocation.empty() ? 0 : kHasIconLocation;

    Writer writer;
    writer.U32(kHeaderSize);
    writer.Guid(CLSID_ShellLink);
    writer.U32(flags);
    writer.U32(link.fileAttributes);
    writer.U64(link.creationTime);
    writer.U64(link.accessTime);
    writer.U64(link.writeTime);
    writer.U32(link.fileSize);
    writer.U32(static_cast<std::uint32_t>(link.iconIndex));
    writer.U32(static_cast<std::uint32_t>(link.showCommand));
    writer.U16(link.hotkey);
    for (int i = 0; i < 10; ++i) {
        writer.U8(0);
    }

    if ((flags & kHasLinkInfo) != 0) {
        // The whole path is the local base path; the common path suffix stays empty.
        const std::string narrowPath = ToAnsi(link.target) + '\0';
        // The terminator is made part of the text, so that the size used for the offsets below
        // includes it.
        const std::u16string unicodePath = core::ToUtf16(link.target) + u'\0';
        const std::uint32_t volumeIdSize = 0x10 + 1; // fixed fields, then an empty label
        const std::uint32_t volumeIdOffset = kLinkInfoHeaderSizeWithUnicode;
        // Each part starts where the one before it ends. For the target "C:\a" the narrow path
        // takes 5 bytes and the UTF-16 one 10: the narrow path is at 36 + 17 = 53, its suffix at
        // 58, the UTF-16 path at 59, its suffix at 69, and the block is 71 bytes long.
        const std::uint32_t localBasePathOffset = volumeIdOffset + volumeIdSize;
        const auto suffixOffset =
            static_cast<std::uint32_t>(localBasePathOffset + narrowPath.size());
        const std::uint32_t unicodePathOffset = suffixOffset + 1;
        const auto unicodeSuffixOffset =
            static_cast<std::uint32_t>(unicodePathOffset + 2 * unicodePath.size());
        const std::uint32_t size = unicodeSuffixOffset + 2;

        // From here to the end of the block the writes must follow the offsets computed above byte
        // for byte; a field added or dropped shifts everything after it.
        writer.U32(size);
        writer.U32(kLinkInfoHeaderSizeWithUnicode);
        writer.U32(kVolumeIdAndLocalBasePath);
        writer.U32(volumeIdOffset);
        writer.U32(localBasePathOffset);
        writer.U32(0); // no network share
        writer.U32(suffixOffset);
        writer.U32(unicodePathOffset);
        writer.U32(unicodeSuffixOffset);
        writer.U32(volumeIdSize);
        writer.U32(kDriveFixed);
        writer.U32(kDriveSerialNumber);
        writer.U32(0x10); // the label follows the fixed fields
        writer.U8(0);
        writer.Bytes(narrowPath);
        // The empty suffix is a single NUL, the one byte counted between the two paths.
        writer.U8(0);
        writer.Units(unicodePath);
        writer.U16(0);
    }

    // Nothing in the file names a string: a reader knows them only by the flags and this order,
    // which is the order of the table in DecodeShellLink.
    for (const std::wstring* text : {&link.description, &link.relativePath, &link.workingDirectory,
                                     &link.arguments, &link.iconLocation}) {
        if (!text->empty()) {
            WriteCountedString(writer, *text);
        }
    }
    writer.U32(0); // no extra data blocks
    return std::move(writer.Result());
}

// Builds the link in a local object and hands it over only when every part was read, so link is
// untouched on a false. Bytes after the last string are ignored.
bool DecodeShellLink(const std::vector<std::uint8_t>& bytes, ShellLinkData& link) {
    Reader reader(bytes);
    ShellLinkData result;
    std::uint32_t flags = 0;
    if (!ReadHeader(bytes, reader, flags, result)) {
        return false;
    }
    if ((flags & kHasLinkTargetIdList) != 0) {
        // The list's size does not include its own two bytes. Its content is not used: the target
        // comes from the link information alone, and a link that has only the list decodes with an
        // empty target.
        std::uint16_t idListSize = 0;
        if (!reader.U16(idListSize) || !reader.Skip(idListSize)) {
            return false;
        }
    }
    if ((flags & kHasLinkInfo) != 0 && !ReadLinkInfo(reader, result.target)) {
        return false;
    }
    // One flag sets the width of all the counted strings; the link information block chooses its
    // own form by its offsets.
    const bool unicode = (flags & kIsUnicode) != 0;
    const std::pair<std::uint32_t, std::wstring*> strings[] = {
        {kHasName, &result.description},
        {kHasRelativePath, &result.relativePath},
        {kHasWorkingDir, &result.workingDirectory},
        {kHasArguments, &result.arguments},
        {kHasIconLocation, &result.iconLocation},
    };
    for (const auto& [flag, text] : strings) {
        // A string whose flag is clear takes no bytes in the file, so its field stays empty and
        // the position does not move.
        if ((flags & flag) != 0 && !reader.CountedString(unicode, *text)) {
            return false;
        }
    }
    link = std::move(result);
    return true;
}

} // namespace winsim::services
