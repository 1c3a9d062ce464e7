/*
 * Turns the XML of a game definition into its id, name and description. The size is checked first,
 * then the document is parsed, its single root and required parts are found, and only then is the
 * result filled in. Elements are matched by local name, so any namespace prefix will do.
 */
#include "services/game_explorer/game_definition.h"

#include <pugixml.hpp>

#include <cstring>

#include "core/guid_key_form.h"
#include "core/utf.h"

namespace winsim::services {
namespace {

// The element's name without a namespace prefix.
std::string_view LocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node ChildElement(const pugi::xml_node& parent, std::string_view name) {
    // Only direct children are searched and the first match wins; without one an empty node is
    // returned.
    for (pugi::xml_node child : parent.children()) {
        if (child.type() == pugi::node_element && LocalName(child) == name) {
            return child;
        }
    }
    return {};
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
bool IsBracedGuid(std::string_view text) {
    GUID id;
    return core::ParseKeyForm(core::DecodeUtf8(text), id);
}

std::string_view Trimmed(std::string_view text) {
    constexpr const char* kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    // For " Chess " first is 1 and the last character kept is at 5, so the length is 5.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace

bool ParseGameDefinition(std::string_view xml, GameDefinition& definition) {
    if (xml.size() > kMaxGameDefinitionBytes) {
        return false;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        return false;
    }
    // Exactly one root element.
    pugi::xml_node root;
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_element) {
            // pugixml accepts several top-level elements, so a second one is refused here.
            if (root) {
                return false;
            }
            root = node;
        }
    }
    if (!root || LocalName(root) != "GameDefinitionFile") {
        return false;
    }
    const pugi::xml_node game = ChildElement(root, "GameDefinition");
    const pugi::xml_attribute gameId = game.attribute("gameID");
    const pugi::xml_node name = ChildElement(game, "Name");
    // pugixml lets an empty node be queried, so the lookups above need no checks of their own.
    if (!game || !gameId || !IsBracedGuid(gameId.value()) || !name) {
        return false;
    }
    const std::string_view nameText = Trimmed(name.text().get());
    if (nameText.empty()) {
        return false;
    }
    // Nothing is written before this point, so a refused document leaves definition unchanged.
    definition.gameId = core::DecodeUtf8(gameId.value());
    definition.name = core::DecodeUtf8(nameText);
    definition.description =
        core::DecodeUtf8(Trimmed(ChildElement(game, "Description").text().get()));
    return true;
}

} // namespace winsim::services
