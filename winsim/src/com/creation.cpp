// Object creation: class objects registered by the process come first, then the built-in
// classes while their registration in the machine's registry is there.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/com_apartment.h"
#include "com/com_classes.h"
#include "com/com_object.h"
#include "com_interface.h"
#include "core/guid_key_form.h"
#include "registry/registry_store.h"
#include "winsim/com.h"

namespace winsim::com {
namespace {

// One class object on offer. A class may be registered several times; the earliest entry with a
// matching context is used first.
struct Registration {
    DWORD cookie;
    CLSID clsid;
    IUnknown* factory; // holds one reference
    DWORD context;
    DWORD flags;
    std::thread::id owner;
};

std::atomic<const BuiltInClass*> firstClass{nullptr};
std::atomic<const BuiltInClass*> lastClass{nullptr};

// Guards registrations and lastCookie. Release is called only after it is unlocked, because a
// destructor that came back here would lock it twice.
std::mutex registrationsMutex;
std::vector<Registration> registrations;
// Raised before use, so the first cookie is 1 and differs from the 0 a failed registration hands
// back.
DWORD lastCookie = 0;

// A reference to the class object registered for clsid in context, or null. A single-use
// registration leaves public view once it has been handed out.
IUnknown* TakeRegisteredFactory(REFCLSID clsid, DWORD context) {
    std::lock_guard<std::mutex> lock(registrationsMutex);
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        // One shared context bit is enough: a class registered for CLSCTX_INPROC_SERVER |
        // CLSCTX_LOCAL_SERVER (1 | 4 = 5) matches a request for CLSCTX_LOCAL_SERVER, as 5 & 4 is
        // not zero.
        if (IsEqualCLSID(it->clsid, clsid) && (it->context & context) != 0) {
            IUnknown* factory = it->factory;
            if (it->flags == REGCLS_SINGLEUSE) {
                registrations.erase(it); // its reference passes to the caller
            } else {
                // Taken under the lock; otherwise a revocation on another thread could drop the
                // last reference before the caller has its own.
                factory->AddRef();
            }
            return factory;
        }
    }
    return nullptr;
}

} // namespace

void UseClassTable(const BuiltInClass* first, const BuiltInClass* last) {
    lastClass.store(last);
    firstClass.store(first);
}

namespace {

// The creation function of a built-in class, or null when there is none.
CreateFunction FindBuiltInClass(REFCLSID clsid) {
    const BuiltInClass* const last = lastClass.load();
    for (const BuiltInClass* entry = firstClass.load(); entry != nullptr && entry != last;
         ++entry) {
        if (IsEqualCLSID(entry->clsid, clsid)) {
            return entry->create;
        }
    }
    return nullptr;
}

} // namespace

// Whether HKLM\Software\Classes\CLSID\{clsid}\InprocServer32 exists.
bool ClassIsRegistered(REFCLSID clsid) {
    const registry::KeyPath path = {L"Software", L"Classes", L"CLSID", core::KeyForm(clsid),
                                    L"InprocServer32"};
    registry::RegistryTransaction transaction(registry::HiveRoot::LocalMachine,
                                              registry::RegistryTransaction::Kind::Read);
    registry::KeyId key = 0;
    return transaction.Status().Succeeded() &&
           registry::FindKey(registry::HiveRoot::LocalMachine, path, key).Succeeded();
}

std::atomic<long>& LiveObjects() {
    // Built on first use, so objects made during static initialisation elsewhere are counted too.
    static std::atomic<long> count{0};
    return count;
}

void RevokeThreadClassObjects() {
    std::vector<ComPtr<IUnknown>> released;
    {
        std::lock_guard<std::mutex> lock(registrationsMutex);
        const auto self = std::this_thread::get_id();
        for (auto it = registrations.begin(); it != registrations.end();) {
            if (it->owner == self) {
                released.emplace_back(it->factory);
                it = registrations.erase(it);
            } else {
                ++it;
            }
        }
    }
    // released lets go of them as the function returns, outside the lock: a factory's
    // destructor may call back into the runtime.
}

} // namespace winsim::com

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         LPVOID* object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!winsim::com::ThreadHasApartment()) {
        return CO_E_NOTINITIALIZED;
    }
    if (ComPtr<IUnknown> registered(winsim::com::TakeRegisteredFactory(clsid, context));
        registered) {
        ComPtr<IClassFactory> factory;
        HRESULT hr = registered->QueryInterface(IID_IClassFactory, factory.ReceiveVoid());
        registered.Reset();
        if (FAILED(hr)) {
            return hr;
        }
        hr = factory->CreateInstance(outer, riid, object);
        if (FAILED(hr)) {
            *object = nullptr;
        }
        return hr;
    }
    // Every built-in class is an in-process server.
    if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) == 0 ||
        !winsim::com::ClassIsRegistered(clsid)) {
        return REGDB_E_CLASSNOTREG;
    }
    const winsim::com::CreateFunction create = winsim::com::FindBuiltInClass(clsid);
    if (create == nullptr) {
        return REGDB_E_CLASSNOTREG; // registered, but its server is not on this machine
    }
    if (outer != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    const HRESULT hr = create(riid, object);
    if (FAILED(hr)) {
        *object = nullptr;
    }
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags,
                              LPDWORD cookie) {
    if (cookie != nullptr) {
        *cookie = 0;
    }
    if (factory == nullptr || cookie == nullptr) {
        return E_INVALIDARG;
    }
    // The whole value is compared, so a combination such as REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED
    // is refused.
    if (flags != REGCLS_SINGLEUSE && flags != REGCLS_MULTIPLEUSE) {
        return E_INVALIDARG;
    }
    if (!winsim::com::ThreadHasApartment()) {
        return CO_E_NOTINITIALIZED;
    }
    // This is the table's reference, given up by revocation or passed on by a single use. It is
    // taken before locking, so the factory's code does not run under the mutex.
    factory->AddRef();
    std::lock_guard<std::mutex> lock(winsim::com::registrationsMutex);
    *cookie = ++winsim::com::lastCookie;
    winsim::com::registrations.push_back(
        {*cookie, clsid, factory, context, flags, std::this_thread::get_id()});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    ComPtr<IUnknown> factory;
    {
        std::lock_guard<std::mutex> lock(winsim::com::registrationsMutex);
        for (auto it = winsim::com::registrations.begin(); it != winsim::com::registrations.end();
             ++it) {
            if (it->cookie == cookie) {
                factory.Attach(it->factory);
                winsim::com::registrations.erase(it);
                break;
            }
        }
    }
    // Released outside the lock: a factory's destructor may call back into the runtime.
    return factory ? S_OK : CO_E_OBJNOTREG;
}
