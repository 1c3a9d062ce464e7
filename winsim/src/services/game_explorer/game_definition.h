#pragma once
// The game definition (GDF) that a game binary carries as its resource __GDF_XML of the type
// DATA: an XML document whose root GameDefinitionFile holds a GameDefinition with a gameID
// attribute (a braced GUID) and a Name.

#include <cstddef>
#include <string>
#include <string_view>

namespace winsim::services {

// A GDF larger than this is refused rather than read into memory.
inline constexpr std::size_t kMaxGameDefinitionBytes = 1024 * 1024;

struct GameDefinition {
    std::wstring gameId;      // as written
    std::wstring name;        // without leading and trailing white space
    std::wstring description; // the same; empty when there is none
};

// Parses the GDF's XML (UTF-8, or UTF-16 with a byte-order mark); false when it is not
// well-formed or lacks what the Game Explorer needs. No entity is expanded and no external
// file is read.
bool ParseGameDefinition(std::string_view xml, GameDefinition& definition);

} // namespace winsim::services
