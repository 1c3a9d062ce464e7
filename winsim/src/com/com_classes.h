#pragma once
// How COM reaches the built-in classes. CoCreateInstance creates one only while the machine
// registers it (ClassIsRegistered), from the class table that the machine layer, which owns
// it, hands over when it opens the machine.

#include "winsim/com.h"

namespace winsim::com {

// Makes a new object of a class and returns the interface asked for (E_NOINTERFACE and a
// null pointer when it has none).
using CreateFunction = HRESULT (*)(REFIID riid, void** object);

// One class the machine provides.
struct BuiltInClass {
    GUID clsid;
    // The default value of the class key.
    const wchar_t* description;
    CreateFunction create;
};

// The classes CoCreateInstance creates from now on (the table outlives the process's use of
// COM); until it is handed over, no built-in class exists.
void UseClassTable(const BuiltInClass* first, const BuiltInClass* last);

// Whether the machine has the class: HKLM\Software\Classes\CLSID\{clsid}\InprocServer32
// exists. Deleting that key makes a machine without the service.
bool ClassIsRegistered(REFCLSID clsid);

} // namespace winsim::com
