#pragma once
// Game binaries for tests: the GDF a game binary carries, and PE files around it (valid ones
// and ones the Game Explorer refuses), placed at a Windows path of a machine directory.

#include <filesystem>
#include <string>

// A well-formed GDF naming the game.
std::string GdfXml(const std::string& name = "Tallow",
                   const std::string& gameId = "{7C2A4E19-3B5D-4F60-8A91-D2E3F4A5B6C7}");

// A PE file that carries gdfXml as its resource __GDF_XML of the type DATA.
std::string GameBinary(const std::string& gdfXml = GdfXml());

// Where a Windows path (X:\a\b) lives in a machine directory: <machine>/drive_x/a/b.
std::filesystem::path HostPathOnMachine(const std::filesystem::path& machine,
                                        const std::string& windowsPath);

// Writes bytes at the Windows path of the machine directory, making the folders above it.
void PlaceFile(const std::filesystem::path& machine, const std::string& windowsPath,
               const std::string& bytes);
