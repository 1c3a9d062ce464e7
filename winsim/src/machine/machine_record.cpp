#include "machine/machine_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "core/machine.h"
#include "host_handles.h"

namespace winsim::machine {
namespace {

constexpr std::string_view kFirstLine = "A machine of winsim\n";
// The format of the machine: its registry's layout and what its folders hold. A machine of
// another format is refused, never moved: a new one is cheap to lay out.
constexpr std::string_view kFormatLine = "format 3\n";
// Far more than any record; a longer file is no record.
constexpr std::size_t kLongestRecord = 256;

// Takes the line starting with prefix off the front of text, its rest in value.
bool TakeLine(std::string_view& text, std::string_view prefix, std::string_view& value) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    value = text.substr(prefix.size(), end - prefix.size());
    text.remove_prefix(end + 1);
    return true;
}

// A whole decimal number of at most 5 digits.
bool ReadNumber(std::string_view text, unsigned& number) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

} // namespace

std::string RecordText(const MachineSettings& settings) {
    return std::string(kFirstLine) + std::string(kFormatLine) + "windows " +
           (settings.windows == WindowsVersion::Windows7 ? "7" : "11") + "\ncode page " +
           std::to_string(settings.ansiCodePage) + "\n";
}

RecordKind ReadRecord(const std::filesystem::path& directory, MachineSettings& settings) {
    const FileDescriptor record(
        open((directory / core::kMachineRecordName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!record) {
        return errno == ENOENT ? RecordKind::None : RecordKind::Damaged;
    }
    char bytes[kLongestRecord + 1];
    std::size_t size = 0;
    for (ssize_t got; size < sizeof bytes &&
                      (got = read(record.Get(), bytes + size, sizeof bytes - size)) > 0;) {
        size += static_cast<std::size_t>(got);
    }
    std::string_view text(bytes, size);
    if (size > kLongestRecord || text.substr(0, kFirstLine.size()) != kFirstLine) {
        return RecordKind::Damaged;
    }
    text.remove_prefix(kFirstLine.size());
    if (text.substr(0, kFormatLine.size()) != kFormatLine) {
        // The machines of the first format recorded no format: their record went on with the
        // version, and a later one names its own.
        return text.substr(0, 8) == "windows " || text.substr(0, 7) == "format "
                   ? RecordKind::Earlier
                   : RecordKind::Damaged;
    }
    text.remove_prefix(kFormatLine.size());
    std::string_view windows;
    std::string_view codePage;
    if (!TakeLine(text, "windows ", windows) || !TakeLine(text, "code page ", codePage) ||
        !text.empty() || (windows != "7" && windows != "11") ||
        !ReadNumber(codePage, settings.ansiCodePage)) {
        return RecordKind::Damaged;
    }
    settings.windows = windows == "7" ? WindowsVersion::Windows7 : WindowsVersion::Windows11;
    return RecordKind::Current;
}

} // namespace winsim::machine
