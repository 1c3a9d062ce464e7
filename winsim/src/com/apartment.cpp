// Apartments: each thread enters one with CoInitialize(Ex) and leaves it with as many
// CoUninitialize calls as it had successful initialisations.

#include "com/com_apartment.h"
#include "winsim/com.h"

namespace {

struct Apartment {
    DWORD model = 0;
    unsigned long entries = 0; // successful initialisations not yet balanced
};

thread_local Apartment currentApartment;

} // namespace

namespace winsim::com {

bool ThreadHasApartment() {
    return currentApartment.entries > 0;
}

} // namespace winsim::com

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    const DWORD model = coInit & COINIT_APARTMENTTHREADED;
    Apartment& apartment = currentApartment;
    if (apartment.entries == 0) {
        apartment.model = model;
        apartment.entries = 1;
        return S_OK;
    }
    if (apartment.model != model) {
        return RPC_E_CHANGED_MODE;
    }
    ++apartment.entries;
    return S_FALSE;
}

void CoUninitialize() {
    Apartment& apartment = currentApartment;
    if (apartment.entries == 0) {
        return; // nothing to balance: the platform ignores the call
    }
    if (--apartment.entries == 0) {
        winsim::com::RevokeThreadClassObjects();
    }
}
