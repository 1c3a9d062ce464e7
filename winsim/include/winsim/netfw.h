#pragma once
// Windows Firewall: the manager, its policy, profiles and authorized applications.
#include "winsim/com.h"

struct INetFwProfile;
