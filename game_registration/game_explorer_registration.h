#pragma once
// Registering a game with the Game Explorer, or, on a system without one, in the list of games
// that a later Windows with a Game Explorer picks up after an upgrade.

#include "platform.h"

// Registers the game for the current user (scope 2) or for all users (any other scope). A
// zero *id asks for a new identifier; *id holds the game's identifier afterwards.
HRESULT GameExplorerAdd(const wchar_t* gdfBinaryPath, const wchar_t* installDirectory, int scope,
                        GUID* id);

// Unregisters the game *id (which must be known). Without a Game Explorer its entries in the
// upgrade list are removed under both roots.
HRESULT GameExplorerRemove(GUID* id);
