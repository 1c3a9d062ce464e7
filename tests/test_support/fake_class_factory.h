#pragma once
// What stand-in COM objects share: an IUnknown that counts its references in a plain field the
// test reads, a class object handing out one stand-in, and its registration on the calling
// thread. Written against the platform interface only, so the same tests run on Windows.

#include <initializer_list>
#include <vector>

#include "platform.h"

// Answers QueryInterface for IUnknown and the interfaces given; the count starts at the
// test's own reference, so 1 means nothing else holds the object.
template <class Interface> class FakeUnknown : public Interface {
public:
    explicit FakeUnknown(std::initializer_list<IID> interfaces = {}) : interfaces_(interfaces) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (!Answers(riid)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    ULONG references = 1;

private:
    bool Answers(REFIID riid) const {
        if (IsEqualIID(riid, IID_IUnknown)) {
            return true;
        }
        for (const IID& iid : interfaces_) {
            if (IsEqualIID(riid, iid)) {
                return true;
            }
        }
        return false;
    }

    std::vector<IID> interfaces_;
};

// A class object that hands out its one product, or fails with createResult, and counts how
// often it was asked.
class FakeClassFactory : public FakeUnknown<IClassFactory> {
public:
    explicit FakeClassFactory(IUnknown& product)
        : FakeUnknown({IID_IClassFactory}), product_(product) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        ++instancesAsked;
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        if (FAILED(createResult)) {
            return createResult;
        }
        return product_.QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    HRESULT createResult = S_OK;
    int instancesAsked = 0;

private:
    IUnknown& product_;
};

// The class object stands in for the class on the calling thread while this lives. The thread
// must be in an apartment for as long.
class ClassObjectRegistration {
public:
    ClassObjectRegistration(REFCLSID clsid, IClassFactory& factory) {
        result_ = CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &cookie_);
    }
    ~ClassObjectRegistration() {
        if (SUCCEEDED(result_)) {
            CoRevokeClassObject(cookie_);
        }
    }
    ClassObjectRegistration(const ClassObjectRegistration&) = delete;
    ClassObjectRegistration& operator=(const ClassObjectRegistration&) = delete;

    HRESULT Result() const { return result_; }

private:
    DWORD cookie_ = 0;
    HRESULT result_ = E_FAIL;
};
