#pragma once
// WMI: the locator, services, enumerators and class objects.
#include "winsim/com.h"
