// The GDF parser on any bytes: no crash, and a definition it accepts has a braced identifier
// and a name without surrounding white space.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/game_explorer/game_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    winsim::services::GameDefinition definition;
    if (winsim::services::ParseGameDefinition(xml, definition)) {
        const std::wstring& name = definition.name;
        if (definition.gameId.size() != 38 || definition.gameId.front() != L'{' ||
            definition.gameId.back() != L'}' || name.empty() || name.front() == L' ' ||
            name.back() == L' ') {
            __builtin_trap();
        }
    }
    return 0;
}
