#pragma once
// Machines laid out by earlier versions of winsim kept the registered games under a key of
// winsim's own, Software\Winsim\GameExplorer\Games\{ID}, all users' in HKEY_LOCAL_MACHINE and
// the user's in HKEY_CURRENT_USER, with GDFBinaryPath, GameInstallPath and Name. The first
// use of the game store on such a machine moves each game to where the store keeps games now
// (game_store.h), whoever the user is: all of HKEY_LOCAL_MACHINE's part in one transaction,
// then the old keys of HKEY_CURRENT_USER. A move cut short is done again on the next use;
// keys that name no identifier stay where they were.

namespace winsim::services {

void MigrateLegacyGames();

} // namespace winsim::services
