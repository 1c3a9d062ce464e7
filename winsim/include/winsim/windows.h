#pragma once
// Everything the programs call on the platform, as the simulated machine provides it.

#include "winsim/base_types.h"
#include "winsim/com.h"
#include "winsim/crt.h"
#include "winsim/netfw.h"
#include "winsim/registry.h"
#include "winsim/rpc.h"
#include "winsim/shell.h"
#include "winsim/text_conversion.h"
#include "winsim/wbem.h"
