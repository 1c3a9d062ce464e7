#pragma once
// How COM reaches the built-in classes. CoCreateInstance creates one only while the machine
// registers it (ClassIsRegistered), through the resolver that the machine layer, which owns
// the class table, installs at start-up.

#include "winsim/com.h"

namespace winsim::com {

// Makes a new object of a class and returns the interface asked for (E_NOINTERFACE and a
// null pointer when it has none).
using CreateFunction = HRESULT (*)(REFIID riid, void** object);

// The creation function of a built-in class, or null when there is none.
using ClassResolver = CreateFunction (*)(REFCLSID clsid);

// Sets the resolver CoCreateInstance asks; until one is set, no built-in class exists.
void InstallClassResolver(ClassResolver resolver);

// Whether the machine has the class: HKLM\Software\Classes\CLSID\{clsid}\InprocServer32
// exists. Deleting that key makes a machine without the service.
bool ClassIsRegistered(REFCLSID clsid);

} // namespace winsim::com
