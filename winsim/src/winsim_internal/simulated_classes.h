#pragma once
// The COM classes the simulated machine provides. A new machine registers each of them under
// HKEY_LOCAL_MACHINE\Software\Classes\CLSID, and the COM runtime creates a class only while
// that registration is there.

#include "winsim/base_types.h"

namespace winsim {

struct SimulatedClass {
    // The braced upper-case form used as the registry key name.
    const wchar_t* keyForm;
    GUID clsid;
    // The default value of the class key.
    const wchar_t* description;
};

// The server that every registration names; nothing loads it, it only makes the
// registrations look like the platform's.
inline constexpr const wchar_t* kSimulatedServerPath = L"C:\\Windows\\System32\\winsim.dll";

// Registered only on a machine that has the Game Explorer.
inline constexpr const wchar_t* kGameExplorerKeyForm = L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}";

inline constexpr SimulatedClass kSimulatedClasses[] = {
    {kGameExplorerKeyForm,
     {0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}},
     L"Game Explorer"},
    {L"{4590F811-1D3A-11D0-891F-00AA004B2E24}",
     {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}},
     L"WBEM locator"},
    {L"{00021401-0000-0000-C000-000000000046}",
     {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}},
     L"Shell link"},
    {L"{304CE942-6E39-40D8-943A-B913C40C9CD4}",
     {0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}},
     L"Firewall manager"},
    {L"{EC9846B3-2762-4A6B-A214-6ACB603462D2}",
     {0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}},
     L"Firewall authorized application"},
};

} // namespace winsim
