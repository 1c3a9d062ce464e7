#pragma once
// Machines laid out by earlier versions of winsim kept the firewall's authorized applications
// as Windows XP did: one REG_SZ value per program under <profile>\AuthorizedApplications\List,
// named by its path, with the data <path>:<remote addresses>:<Enabled|Disabled>:<name>.
// The first firewall call on such a machine turns every entry into rules (the same two an
// Add makes, in that profile) and deletes it, all in one transaction, whoever the user is.
// An entry that does not read this way never let a program through; it stays in the list,
// so nothing is lost.

#include <string_view>

#include "services/firewall/firewall_policy.h"

namespace winsim::services {

void MigrateLegacyLists();

// Reads an entry of the old list: the data must begin with path (compared without regard to
// case) and a colon; the name is everything after the third colon that follows the path.
bool ParseLegacyEntry(std::wstring_view path, std::wstring_view data, Entry& entry);

} // namespace winsim::services
