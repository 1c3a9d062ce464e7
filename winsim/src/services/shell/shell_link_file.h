#pragma once
// The platform's shortcut file (.lnk) format: what the shell link class writes and reads.

#include <cstdint>
#include <string>
#include <vector>

namespace winsim::services {

struct ShellLinkData {
    std::wstring target; // a full path; empty for a link without a target
    std::wstring description;
    std::wstring relativePath;
    std::wstring workingDirectory;
    std::wstring arguments;
    std::wstring iconLocation;
    int iconIndex = 0;
    int showCommand = 1;
    std::uint16_t hotkey = 0;
    // What the target was when the link was written (zero when it did not exist).
    std::uint32_t fileAttributes = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t accessTime = 0;
    std::uint64_t writeTime = 0;
    std::uint32_t fileSize = 0;
};

// A file with the header, LinkInfo (volume and local base path, narrow and UTF-16), the
// strings that are set, and the terminal block.
std::vector<std::uint8_t> EncodeShellLink(const ShellLinkData& link);

// False when the bytes are no shortcut file or a structure runs past their end.
bool DecodeShellLink(const std::vector<std::uint8_t>& bytes, ShellLinkData& link);

} // namespace winsim::services
