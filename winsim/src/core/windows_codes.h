#pragma once
// A Result as the Windows code a function of the platform returns for it: the one place where
// winsim's failures become Win32 errors and HRESULTs, used by the functions the programs call
// by their Windows names, and where winsim prints a code as those functions give it.

#include "core/result.h"
#include "winsim/base_types.h"

namespace winsim::core {

// ERROR_SUCCESS, or the Win32 error of the fault.
LONG Win32CodeOf(const Result& result);
LONG Win32CodeOf(Fault fault);

// S_OK, or the fault's Win32 error as an HRESULT (FromWin32, as the programs make it).
HRESULT HresultOf(const Result& result);

// The reverse, for winsim's own code that calls a function of the platform (Reg*W): the fault
// of a Win32 error it returns; success for ERROR_SUCCESS.
Result FromWin32Code(LONG code);

} // namespace winsim::core
