#include "firewall_operations.h"

// Placeholder until the firewall operations are written: every operation fails.
INetFwProfile* FirewallCurrentProfile() {
    return nullptr;
}
HRESULT FirewallAdd(const wchar_t*, const wchar_t*) {
    return E_FAIL;
}
HRESULT FirewallRemove(const wchar_t*) {
    return E_FAIL;
}
bool FirewallCanLaunch(const wchar_t*) {
    return false;
}
