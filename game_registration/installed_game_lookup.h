#pragma once
// Finding an installed game's identifier through WMI, by the path of its binary.

#include "platform.h"

// Room for the WMI query, with the NUL.
constexpr std::size_t kGameQueryCapacity = 1024;

// S_OK when a game registered with gdfBinaryPath was found and its InstanceID is an
// identifier, which is then written to *id (where id is not null); E_FAIL otherwise, with *id
// untouched. Only the first game that WMI delivers is read.
HRESULT LookupInstalledGameId(const wchar_t* gdfBinaryPath, GUID* id);
