// Shortcut files: the reader takes any bytes without reading past them, and what it reads
// writes out and reads back the same; a link built from the input writes out and reads back
// the same.
//
// Input: the bytes of a .lnk file; the same bytes also make the fields of a link to write.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "services/shell/shell_link_file.h"

namespace {

using winsim::services::ShellLinkData;

// Compares field by field, so a new field of ShellLinkData goes unchecked until it is added here;
// CheckWrittenLink has to fill it as well.
void ExpectSame(const ShellLinkData& expected, const ShellLinkData& actual,
                const std::string& what) {
    fuzz::ExpectEqualText(expected.target, actual.target, what + ": target");
    fuzz::ExpectEqualText(expected.description, actual.description, what + ": description");
    fuzz::ExpectEqualText(expected.relativePath, actual.relativePath, what + ": relative path");
    fuzz::ExpectEqualText(expected.workingDirectory, actual.workingDirectory,
                          what + ": working directory");
    fuzz::ExpectEqualText(expected.arguments, actual.arguments, what + ": arguments");
    fuzz::ExpectEqualText(expected.iconLocation, actual.iconLocation, what + ": icon location");
    fuzz::ExpectEqual(expected.iconIndex, actual.iconIndex, what + ": icon index");
    fuzz::ExpectEqual(expected.showCommand, actual.showCommand, what + ": show command");
    fuzz::ExpectEqual(expected.hotkey, actual.hotkey, what + ": hotkey");
    fuzz::ExpectEqual(expected.fileAttributes, actual.fileAttributes, what + ": attributes");
    fuzz::ExpectEqual(expected.creationTime, actual.creationTime, what + ": creation time");
    fuzz::ExpectEqual(expected.accessTime, actual.accessTime, what + ": access time");
    fuzz::ExpectEqual(expected.writeTime, actual.writeTime, what + ": write time");
    fuzz::ExpectEqual(expected.fileSize, actual.fileSize, what + ": file size");
}

// The limit counts bytes of input, not characters. The provider may end the string earlier, at a
// backslash followed by another character, which lets one input hold several texts of varying
// length.
std::wstring Text(FuzzedDataProvider& input, std::size_t maxBytes) {
    const std::string bytes = input.ConsumeRandomLengthString(maxBytes);
    return fuzz::Utf8Text(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Every link built here must be accepted by the reader, so a refusal is a failure, unlike in
// CheckReadFile. The order of the calls decides which bytes feed which field; changing it gives
// saved inputs another meaning.
void CheckWrittenLink(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    ShellLinkData link;
    // The target is a C string at the interface: no NUL inside.
    link.target = Text(input, 600);
    link.target.erase(std::remove(link.target.begin(), link.target.end(), L'\0'),
                      link.target.end());
    link.description = Text(input, 300);
    link.relativePath = Text(input, 300);
    link.workingDirectory = Text(input, 300);
    link.arguments = Text(input, 300);
    link.iconLocation = Text(input, 300);
    // Any number is allowed and must come back unchanged. When the input has run out, the signed
    // fields get the lowest int and the unsigned ones 0, so even an empty input makes a complete
    // link.
    link.iconIndex = input.ConsumeIntegral<int>();
    link.showCommand = input.ConsumeIntegral<int>();
    link.hotkey = input.ConsumeIntegral<std::uint16_t>();
    link.fileAttributes = input.ConsumeIntegral<std::uint32_t>();
    link.creationTime = input.ConsumeIntegral<std::uint64_t>();
    link.accessTime = input.ConsumeIntegral<std::uint64_t>();
    link.writeTime = input.ConsumeIntegral<std::uint64_t>();
    link.fileSize = input.ConsumeIntegral<std::uint32_t>();

    ShellLinkData read;
    if (!winsim::services::DecodeShellLink(winsim::services::EncodeShellLink(link), read)) {
        fuzz::Fail("a written link does not read back; target " + fuzz::Printable(link.target));
    }
    ExpectSame(link, read, "a written link read back");
}

void CheckReadFile(const std::uint8_t* data, std::size_t size) {
    ShellLinkData link;
    // Most inputs are no valid link, and refusing them is a correct answer.
    if (!winsim::services::DecodeShellLink(std::vector<std::uint8_t>(data, data + size), link)) {
        return;
    }
    ShellLinkData again;
    // Once a link has been read, writing it must give a file the reader accepts. Decoded links are
    // compared, not bytes, so the writer is free to lay the file out differently from the input.
    if (!winsim::services::DecodeShellLink(winsim::services::EncodeShellLink(link), again)) {
        fuzz::Fail("a link read from a file does not read back once written");
    }
    ExpectSame(link, again, "a link read from a file, written and read back");
}

} // namespace

// Both checks run on every input, so bytes that the reader refuses as a file still test the
// writer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckReadFile(data, size);
    CheckWrittenLink(data, size);
    return 0;
}
