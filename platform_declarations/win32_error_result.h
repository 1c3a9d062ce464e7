#pragma once
// A Win32 error code as an HRESULT, for both builds and the simulated machine.

#if defined(_WIN32)
#include <windows.h>
#else
#include "winsim/base_types.h"
#endif

// ERROR_SUCCESS gives S_OK; any other code the failure HRESULT_FROM_WIN32 makes of it. Takes
// the LONG that registry and file calls return as well as a DWORD error code.
inline HRESULT FromWin32(unsigned long error) {
    return HRESULT_FROM_WIN32(error);
}
