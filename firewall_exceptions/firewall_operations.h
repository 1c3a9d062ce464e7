#pragma once
// The operations on the authorized applications of the firewall's current profile. Each one
// initialises COM for its own duration, prints nothing and keeps nothing.

#include "platform.h"

// The firewall's class and interface identifiers, with the platform's values (the Windows
// toolchain declares them but its libraries do not define them).
inline constexpr CLSID kClsidNetFwMgr = {
    0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
inline constexpr IID kIidINetFwMgr = {
    0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
inline constexpr CLSID kClsidNetFwAuthorizedApplication = {
    0xEC9846B3, 0x2762, 0x4A6B, {0xA2, 0x14, 0x6A, 0xCB, 0x60, 0x34, 0x62, 0xD2}};
inline constexpr IID kIidINetFwAuthorizedApplication = {
    0xB5E64FFA, 0xC2C5, 0x444E, {0xA3, 0x01, 0xFB, 0x5E, 0x00, 0x01, 0x80, 0x50}};

// The current profile, or null; COM must be initialised. The caller releases it.
INetFwProfile* FirewallCurrentProfile();

// Adds path under the friendly name: the list's own result, or a failure.
HRESULT FirewallAdd(const wchar_t* path, const wchar_t* name);

// Removes path from the list: the list's own result, or a failure.
HRESULT FirewallRemove(const wchar_t* path);

// True exactly when exceptions are allowed and path is listed with its entry enabled.
bool FirewallCanLaunch(const wchar_t* path);
