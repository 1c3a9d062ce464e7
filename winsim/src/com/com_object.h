#pragma once
// The base of every simulated COM object: IUnknown with an atomic reference count, the
// interface table of QueryInterface, and the count of live objects that tests watch.

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "com_interface.h"
#include "winsim/com.h"

namespace winsim::com {

// Objects made from ComObject that have not been destroyed yet.
std::atomic<long>& LiveObjects();

// The identifier an interface answers to. A class file specialises it for each interface
// it implements, e.g. `template <> inline constexpr const IID& InterfaceId<IShellLinkW> =
// IID_IShellLinkW;`.
template <class Interface>
inline constexpr const IID& InterfaceId = Interface::kUndeclaredInterfaceId;
template <> inline constexpr const IID& InterfaceId<IUnknown> = IID_IUnknown;
template <> inline constexpr const IID& InterfaceId<IClassFactory> = IID_IClassFactory;
template <> inline constexpr const IID& InterfaceId<IDispatch> = IID_IDispatch;

// The interface an interface derives from, so that QueryInterface also answers for it:
// IDispatch for the dual interfaces, IUnknown otherwise. Specialise it for other chains
// (IPersistFile derives from IPersist).
template <class Interface> struct InterfaceBase {
    using type = std::conditional_t<std::is_base_of_v<IDispatch, Interface> &&
                                        !std::is_same_v<IDispatch, Interface>,
                                    IDispatch, IUnknown>;
};

template <class Interface> bool AnswersTo(REFIID riid) {
    if constexpr (std::is_same_v<Interface, IUnknown>) {
        return IsEqualIID(riid, IID_IUnknown) != FALSE;
    } else {
        return IsEqualIID(riid, InterfaceId<Interface>) != FALSE ||
               AnswersTo<typename InterfaceBase<Interface>::type>(riid);
    }
}

// A simulated object implementing Interfaces. The first interface carries the object's
// identity (its IUnknown). Objects live on the heap and delete themselves on the last Release;
// make them with CreateObject.
template <class First, class... Rest> class ComObject : public First, public Rest... {
public:
    ComObject() { ++LiveObjects(); }
    virtual ~ComObject() { --LiveObjects(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = Find<First, Rest...>(riid);
        if (*object == nullptr) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        return references_.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IDispatch, for the interfaces that derive from it: nothing here is scripted, so the
    // late-bound calls are not implemented. Where no interface derives from IDispatch these
    // override nothing and are never called.
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) {
        if (count != nullptr) {
            *count = 0;
        }
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) {
        if (info != nullptr) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
        return E_NOTIMPL;
    }
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                             EXCEPINFO*, UINT*) {
        return E_NOTIMPL;
    }

private:
    template <class Interface, class... Others> void* Find(REFIID riid) {
        if (IsEqualIID(riid, IID_IUnknown)) {
            return static_cast<IUnknown*>(static_cast<First*>(this));
        }
        if (AnswersTo<Interface>(riid)) {
            return static_cast<Interface*>(this);
        }
        if constexpr (sizeof...(Others) > 0) {
            return Find<Others...>(riid);
        } else {
            return nullptr;
        }
    }

    std::atomic<ULONG> references_{1};
};

// Makes a new Object and asks it for riid: what a class's creation function does. On
// failure *object is null and the object is gone.
template <class Object, class... Arguments>
HRESULT CreateObject(REFIID riid, void** object, Arguments&&... arguments) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // The object's one reference is given back whether or not it has the interface.
    const ComPtr<Object> created(new (std::nothrow) Object(std::forward<Arguments>(arguments)...));
    if (!created) {
        return E_OUTOFMEMORY;
    }
    return created->QueryInterface(riid, object);
}

} // namespace winsim::com
