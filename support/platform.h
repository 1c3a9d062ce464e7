#pragma once
// The one place that picks the platform: the Windows headers in the Windows build, the
// simulated machine's declarations everywhere else. The program code uses the Windows names
// only and includes nothing platform-specific but this file.

#if defined(_WIN32)
#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>
#include <rpc.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <wbemidl.h>
#include <windows.h>
#else
#include "winsim/windows.h"
#endif
