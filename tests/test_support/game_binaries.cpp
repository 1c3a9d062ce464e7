/*
 * Builds the XML and PE bytes of test games and writes them into a machine directory. PlaceFile
 * relies on HostPathOnMachine to turn a Windows path into a host path.
 */
#include "game_binaries.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "gdf_binary_writer.h"

// Both arguments go in verbatim, so they must already be valid as XML text and as an attribute
// value.
std::string GdfXml(const std::string& name, const std::string& gameId) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<GameDefinitionFile xmlns=\"urn:schemas-microsoft-com:GameDescription.v1\">\n"
           "  <GameDefinition gameID=\"" +
           gameId + "\">\n    <Name>" + name +
           "</Name>\n  </GameDefinition>\n</GameDefinitionFile>\n";
}

std::string GameBinary(const std::string& gdfXml) {
    return PeWithNamedResource(u"DATA", u"__GDF_XML", gdfXml);
}

std::filesystem::path HostPathOnMachine(const std::filesystem::path& machine,
                                        const std::string& windowsPath) {
    // A malformed path is reported but does not stop the function, because a fatal assertion needs
    // a void return type.
    EXPECT_TRUE(windowsPath.size() >= 3 && windowsPath[1] == ':' && windowsPath[2] == '\\')
        << windowsPath;
    std::filesystem::path host =
        machine / (std::string("drive_") +
                   static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0]))));
    // Starts after "C:\" and appends one folder per pass: C:\Games\Game.exe becomes
    // drive_c/Games/Game.exe, with only the drive letter lowercased.
    std::size_t start = 3;
    while (start < windowsPath.size()) {
        std::size_t end = windowsPath.find('\\', start);
        if (end == std::string::npos) {
            end = windowsPath.size();
        }
        host /= windowsPath.substr(start, end - start);
        start = end + 1;
    }
    return host;
}

void PlaceFile(const std::filesystem::path& machine, const std::string& windowsPath,
               const std::string& bytes) {
    const std::filesystem::path host = HostPathOnMachine(machine, windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing first flushes the stream, so the check also catches a write that fails only then.
    out.close();
    ASSERT_TRUE(out) << host;
}
