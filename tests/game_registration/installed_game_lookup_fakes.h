/*
 * Lets a test play the WMI side of a query without a real WMI service. Control runs along a chain:
 * the registered factory leads to the locator, ConnectServer hands out the services, ExecQuery the
 * enumerator, and Next the games, whose Get returns the property value. Each step notes its
 * arguments in public fields, then answers as other public fields tell it, so a test sets the
 * answers before the operation and reads the notes after it. Objects handed out get a reference
 * that the receiver must release. FakeWmi ties the chain together and tells whether those
 * references came back.
 */
#pragma once
// A stand-in WMI: locator, services, enumerator and game objects that answer as a test tells
// them and record how they were called, the locator registered for the calling thread with
// CoRegisterClassObject. Written against the platform interface only, so the same tests run
// on Windows. Each counts its references in a plain field: the test's own reference is the one
// left when an operation released everything.

#include <memory>
#include <string>
#include <vector>

#include "fake_class_factory.h"
#include "platform.h"

// One query result. Only Get is played; it answers the same for any property name, so a test must
// look at askedProperties to see which one was wanted.
class FakeGame : public FakeUnknown<IWbemClassObject> {
public:
    FakeGame() : FakeUnknown({IID_IWbemClassObject}) {}

    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE*,
                                  LONG*) override {
        // A null name is noted as an empty one, since a std::wstring cannot be built from a null
        // pointer.
        askedProperties.push_back(name == nullptr ? L"" : name);
        askedFlags = flags;
        // The call has been noted by now, but value is left untouched on failure.
        if (FAILED(getResult)) {
            return getResult;
        }
        // VariantInit frees nothing, so the caller's variant must not own a value when it is
        // passed in.
        VariantInit(value);
        value->vt = type;
        if (type == VT_BSTR) {
            // The string is a fresh allocation that passes to the caller, who frees it by clearing
            // the variant. A VT_BSTR with a null pointer is also valid and stands for an empty
            // string, which a reader must cope with.
            value->bstrVal = nullBstr ? nullptr : SysAllocString(instanceId.c_str());
        } else if (type == VT_I4) {
            value->lVal = 42;
        }
        // Returned as set, so a success code other than S_OK reaches the caller too.
        return getResult;
    }

    // How it answers: InstanceID as a VARIANT of this type (a BSTR of instanceId, 42 for
    // VT_I4, nothing for VT_NULL).
    HRESULT getResult = S_OK;
    // For a type other than VT_BSTR and VT_I4 only the tag is set, with no value behind it.
    VARTYPE type = VT_BSTR;
    std::wstring instanceId;
    // Matters only while type is VT_BSTR, and then takes precedence over instanceId.
    bool nullBstr = false;

    // What it saw.
    std::vector<std::wstring> askedProperties;
    // Starts at -1 so that a call with flags 0 can be told from no call at all.
    LONG askedFlags = -1;

    // From here on come the methods the interface demands but the fake does not play. They must
    // exist for the class to be instantiated, and an operation that strays into one gets a
    // failure.
    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**,
                                        IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*,
                                        IWbemClassObject*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**,
                                         IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
};

// Delivers its games once, front to back, in batches of the size the caller asks for.
class FakeGameEnumerator : public FakeUnknown<IEnumWbemClassObject> {
public:
    FakeGameEnumerator() : FakeUnknown({IID_IEnumWbemClassObject}) {}

    // With three games and a count of 2, the first call gives two and S_OK, the second gives one
    // and WBEM_S_FALSE, and a third gives none and WBEM_S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                   ULONG* returned) override {
        ++nextCalls;
        askedTimeout = timeout;
        askedCount = count;
        // A failure leaves objects and returned unwritten and the position where it was, so the
        // same games would follow once nextResult is set back to success.
        if (FAILED(nextResult)) {
            return nextResult;
        }
        ULONG given = 0;
        while (given < count && position_ < games.size()) {
            // The caller receives a reference of its own for each game and must release it.
            games[position_]->AddRef();
            objects[given++] = games[position_++];
        }
        *returned = given;
        // WBEM_S_FALSE is a success code, so a caller that tests only with FAILED does not notice
        // the end and has to look at the returned count as well.
        return given == count ? S_OK : static_cast<HRESULT>(WBEM_S_FALSE);
    }

    // How it answers: these games in order, unless nextResult is a failure.
    std::vector<FakeGame*> games;
    // Only a failure has an effect. With any success value the result depends on how many games
    // were given.
    HRESULT nextResult = S_OK;

    // What it saw.
    int nextCalls = 0;
    // Only noted: the fake answers at once, whatever the timeout.
    LONG askedTimeout = 0;
    ULONG askedCount = 0;

    // Without Reset or Clone the games can be walked through only once.
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

private:
    // Index of the next game to deliver. It never goes back, and a second query that returns this
    // same enumerator continues from here.
    std::size_t position_ = 0;
};

// The connected namespace. Whatever the query says, it answers with the one enumerator it was
// built with; the text is kept for the test to compare.
class FakeServices : public FakeUnknown<IWbemServices> {
public:
    // Keeps a plain reference without counting it, so the enumerator must outlive this object and
    // its count shows only what was handed out.
    explicit FakeServices(FakeGameEnumerator& games)
        : FakeUnknown({IID_IWbemServices}), games_(games) {}

    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR queryLanguage, const BSTR query, LONG flags,
                                        IWbemContext* context,
                                        IEnumWbemClassObject** enumerator) override {
        ++queryCalls;
        // Copied, because the caller may free its strings as soon as the call returns.
        language = queryLanguage == nullptr ? L"" : queryLanguage;
        queryText = query == nullptr ? L"" : query;
        queryFlags = flags;
        contextGiven = context != nullptr;
        // On failure the caller gets a null pointer and no reference, so there is nothing to
        // release.
        if (FAILED(queryResult)) {
            *enumerator = nullptr;
            return queryResult;
        }
        // This reference belongs to the caller. One that is not given back shows up in
        // FakeWmi::AllReleased.
        games_.AddRef();
        *enumerator = &games_;
        return queryResult;
    }

    // How it answers.
    HRESULT queryResult = S_OK;

    // What it saw.
    int queryCalls = 0;
    std::wstring language;
    std::wstring queryText;
    LONG queryFlags = 0;
    // Notes only whether a context was passed, since the pointer itself may be dead by the time a
    // test looks.
    bool contextGiven = false;

    // The services methods that are not played, the asynchronous forms of the query among them.
    // They fail without being counted, so queryCalls stands for ExecQuery alone.
    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                        IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*,
                                       IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*,
                                            IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*,
                                          IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*,
                                               IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*,
                                              IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*,
                                                   IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*,
                                          IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*,
                                               IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*,
                                             IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*,
                                                  IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*,
                                                 IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*,
                                                      IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG,
                                                         IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*,
                                         IWbemClassObject*, IWbemClassObject**,
                                         IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                              IWbemClassObject*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }

private:
    FakeGameEnumerator& games_;
};

// The entry of the chain and the object the registered factory is built around.
class FakeLocator : public FakeUnknown<IWbemLocator> {
public:
    explicit FakeLocator(FakeServices& services)
        : FakeUnknown({IID_IWbemLocator}), services_(services) {}

    // Notes the namespace by its text and all other arguments together in extrasGiven. No
    // namespace is refused by itself; the outcome depends on connectResult and giveServices.
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR networkResource, const BSTR user,
                                            const BSTR password, const BSTR locale,
                                            LONG securityFlags, const BSTR authority,
                                            IWbemContext* context,
                                            IWbemServices** services) override {
        ++connectCalls;
        nameSpace = networkResource == nullptr ? L"" : networkResource;
        // True as soon as one argument besides the namespace differs from null or zero. It
        // describes the latest call only.
        extrasGiven = user != nullptr || password != nullptr || locale != nullptr ||
                      securityFlags != 0 || authority != nullptr || context != nullptr;
        // Two cases end with a null pointer: a failed connection, and a success that brings no
        // object. In the second the caller sees a success code and must check the pointer before
        // using it.
        if (FAILED(connectResult) || !giveServices) {
            *services = nullptr;
            return connectResult;
        }
        // Counted for the caller, as with the enumerator in ExecQuery.
        services_.AddRef();
        *services = &services_;
        return connectResult;
    }

    // How it answers.
    HRESULT connectResult = S_OK;
    bool giveServices = true; // false: succeeds without a services object

    // What it saw.
    int connectCalls = 0;
    std::wstring nameSpace;
    bool extrasGiven = false;

private:
    FakeServices& services_;
};

// The whole stand-in WMI, standing in for the WMI locator class while it lives. The calling
// thread must be in an apartment for as long.
class FakeWmi {
public:
    FakeWmi() = default;
    // The members refer to one another, so the parts of a copy would still point into the
    // original.
    FakeWmi(const FakeWmi&) = delete;
    FakeWmi& operator=(const FakeWmi&) = delete;

    // To be checked before the operation under test: if the registration failed, the locator class
    // would not lead to these fakes.
    HRESULT Registered() const { return registration_.Result(); }

    // Adds a game that the enumerator delivers after those added before.
    FakeGame& AddGame(const std::wstring& instanceId) {
        // Each game has its own allocation, so the pointer given to the enumerator and the
        // reference returned here stay valid when the vector grows.
        games_.emplace_back(new FakeGame);
        games_.back()->instanceId = instanceId;
        enumerator.games.push_back(games_.back().get());
        // Returned so that a test can change how this one game answers, for example with another
        // type or a failing getResult.
        return *games_.back();
    }

    // Every reference an operation took has been given back.
    bool AllReleased() const {
        // One reference is the test's own. A count of 2 means that a release is missing, and 0
        // that there was one too many. Ask only after the operation has ended, as references in
        // use count the same way.
        for (const auto& game : games_) {
            if (game->references != 1) {
                return false;
            }
        }
        return locator.references == 1 && services.references == 1 && enumerator.references == 1;
    }

    // The order of these members matters: they are built from top to bottom, each from the one
    // before, and destroyed in reverse, so none refers to a part that is already gone.
    FakeGameEnumerator enumerator;
    FakeServices services{enumerator};
    FakeLocator locator{services};
    FakeClassFactory factory{locator};

private:
    // Owns the games that the enumerator holds as plain pointers.
    std::vector<std::unique_ptr<FakeGame>> games_;
    // Stays the last member: it is built once the factory and all behind it exist, and destroyed
    // before any of them.
    ClassObjectRegistration registration_{CLSID_WbemLocator, factory};
};
