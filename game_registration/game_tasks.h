#pragma once
// A game's play and support task shortcuts, one per numbered folder:
//   <base>\Microsoft\Windows\GameExplorer\{id}\PlayTasks\<index>\<name>.lnk
// (SupportTasks for support tasks), where the base is the current user's local application
// data (scope 2) or the application data of all users (any other scope).

#include <cstddef>

#include "platform.h"

// Room for a task's folder path and its shortcut path, with the NUL.
constexpr std::size_t kTaskPathCapacity = 512;

// Saves the shortcut <name>.lnk to target (with arguments, when not null) in the task's
// numbered folder, making the folders it needs. Fails when no shortcut was saved; a name that
// is not one file name, and an empty target, are refused before anything is made.
HRESULT CreateGameTask(int scope, GUID* id, int support, int index, const wchar_t* name,
                       const wchar_t* target, const wchar_t* arguments);

// Deletes the game's folder with all its tasks, for the current user and for all users. A
// folder that is not there is no failure; one that is there and stays is.
HRESULT RemoveGameTasks(GUID* id);

// The folder of a task under base (a base folder, keyForm the game's braced identifier) and
// its shortcut's path, into kTaskPathCapacity characters each. kTextDidNotFit when either does
// not fit: a cut path would put the task somewhere else.
HRESULT BuildTaskPaths(const wchar_t* base, const wchar_t* keyForm, int support, int index,
                       const wchar_t* name, wchar_t* taskFolder, wchar_t* shortcutPath);

// Whether name is exactly one file name by the Windows rules: not empty, not made of dots and
// spaces alone (that covers . and ..), none of the characters < > : " / \ | ? * or codes 1 to
// 31, not a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension),
// at most 255 characters.
bool IsSingleFileName(const wchar_t* name);
