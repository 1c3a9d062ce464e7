// The PE resource reader on any bytes: it never reads outside them, and what it finds is a
// part of them no larger than it was allowed. Found data goes on to the GDF parser.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/game_explorer/game_definition.h"
#include "services/game_explorer/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const winsim::services::MemoryBytes file(bytes);
    constexpr std::size_t kMaxSize = 4096;
    std::string found;
    const winsim::services::Lookup lookup =
        winsim::services::FindNamedResource(file, u"DATA", u"__GDF_XML", kMaxSize, found);
    if (lookup == winsim::services::Lookup::Found) {
        if (found.size() > kMaxSize || bytes.find(found) == std::string_view::npos) {
            __builtin_trap();
        }
        winsim::services::GameDefinition definition;
        winsim::services::ParseGameDefinition(found, definition);
    }
    return 0;
}
