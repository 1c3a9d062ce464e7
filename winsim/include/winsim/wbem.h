/*
 * Declares the COM interfaces, result codes and flags a program needs to query WMI. Control runs
 * along a chain: CLSID_WbemLocator yields an IWbemLocator, ConnectServer yields an IWbemServices
 * bound to one namespace, ExecQuery yields an IEnumWbemClassObject, and its Next hands out
 * IWbemClassObject rows whose properties are read with Get. Each link is a separate COM reference
 * that its receiver releases. The services and the locator take their text as BSTR, while class
 * objects take property and method names as plain wide strings.
 */
#pragma once
// WMI: the locator, services, enumerators and class objects.
//
// The simulated machine serves one namespace, root\cimv2\Applications\Games, whose class GAME
// lists the games registered with the simulated Game Explorer, and answers WQL queries of the
// form SELECT * | prop[, prop] FROM Class [WHERE prop = "text" [AND|OR ...]]. The interfaces
// carry the platform's full method lists in the platform's order; methods nothing here needs
// answer WBEM_E_NOT_SUPPORTED.
#include "winsim/com.h"

using CIMTYPE = LONG;

// Only IWbemServices and IEnumWbemClassObject are defined further down. The others stay incomplete
// here, which is enough to pass a pointer or null but not to call a method on one.
struct IWbemContext;
struct IWbemCallResult;
struct IWbemObjectSink;
struct IWbemQualifierSet;
struct SAFEARRAY;
struct IWbemServices;
struct IEnumWbemClassObject;

// Results.
constexpr HRESULT WBEM_S_NO_ERROR = 0;
// This is a success code, equal to S_FALSE, so SUCCEEDED accepts it. A loop over Next that stops
// only on failure would not stop at the end of the results; test the returned count or this value
// as well.
constexpr HRESULT WBEM_S_FALSE = 1;
// Also non-negative and therefore a success to SUCCEEDED, although the wait ran out before the
// requested number of objects arrived.
constexpr HRESULT WBEM_S_TIMEDOUT = 0x40004;
// The literal is unsigned because 0x80041001 does not fit a signed 32-bit value. The cast gives
// -2147217407, and that negative sign is what FAILED tests. The errors below are built the same
// way.
constexpr HRESULT WBEM_E_FAILED = static_cast<HRESULT>(0x80041001u);
constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002u);
constexpr HRESULT WBEM_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80041008u);
constexpr HRESULT WBEM_E_NOT_SUPPORTED = static_cast<HRESULT>(0x8004100Cu);
constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010u);
constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017u);
// Concerns the query language name given to ExecQuery, whereas WBEM_E_INVALID_QUERY concerns the
// query text.
constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018u);

// Flags and timeouts.
constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
// Flags combine with OR: with WBEM_FLAG_RETURN_IMMEDIATELY the value is 0x10 | 0x20 = 0x30. In WMI
// a forward-only enumerator cannot be rewound or cloned, so leave this flag out where Reset or
// Clone is needed.
constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
// As a signed LONG this is -1, which keeps it apart from real timeouts, counted in milliseconds
// from 0 up.
constexpr LONG WBEM_INFINITE = static_cast<LONG>(0xFFFFFFFFu);

// Property types (CIMTYPE) that Get reports.
constexpr CIMTYPE CIM_SINT32 = 3;
// The numbers coincide with the VARIANT type tags VT_I4 (3) and VT_BSTR (8). Still check the
// VARIANT's own vt before reading it, because in WMI a property without a value comes back as
// VT_NULL whatever its declared type.
constexpr CIMTYPE CIM_STRING = 8;

// In WMI the same interface stands for a class definition or for one instance, such as a query's
// result row. The property and method enumerations keep their position inside the object, so two
// loops over one object disturb each other; Clone gives a loop its own object.
struct IWbemClassObject : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** qualifierSet) = 0;
    // The VARIANT belongs to the caller, who clears it with VariantClear after use. Skipping that
    // in a loop over rows leaks a BSTR for each string property read.
    virtual HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type,
                                          LONG* flavor) = 0;
    // In WMI this changes only the object in memory; the change is stored when the object is
    // passed to PutInstance or PutClass.
    virtual HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG flags, VARIANT* value,
                                          CIMTYPE type) = 0;
    virtual HRESULT STDMETHODCALLTYPE Delete(LPCWSTR name) = 0;
    // The array of names is allocated for the caller, who destroys it with SafeArrayDestroy.
    virtual HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR qualifierName, LONG flags,
                                               VARIANT* qualifierValue, SAFEARRAY** names) = 0;
    // Starts or restarts the property walk and must come before Next; EndEnumeration closes it.
    virtual HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG enumFlags) = 0;
    // On each round the caller owns the name and the value it asked for, and frees the BSTR and
    // clears the VARIANT before the next one.
    virtual HRESULT STDMETHODCALLTYPE Next(LONG flags, BSTR* name, VARIANT* value, CIMTYPE* type,
                                           LONG* flavor) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndEnumeration() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR property,
                                                              IWbemQualifierSet** qualifierSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** copy) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectText(LONG flags, BSTR* objectText) = 0;
    virtual HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG flags,
                                                        IWbemClassObject** newClass) = 0;
    // Called on a class object to make a blank instance of it, while SpawnDerivedClass makes a new
    // subclass.
    virtual HRESULT STDMETHODCALLTYPE SpawnInstance(LONG flags, IWbemClassObject** newInstance) = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareTo(LONG flags, IWbemClassObject* compareTo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR name, BSTR* className) = 0;
    virtual HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR ancestor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR name, LONG flags,
                                                IWbemClassObject** inSignature,
                                                IWbemClassObject** outSignature) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR name, LONG flags,
                                                IWbemClassObject* inSignature,
                                                IWbemClassObject* outSignature) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR name) = 0;
    // The method walk needs the same order as the property walk: this call, then NextMethod until
    // it runs out, then EndMethodEnumeration.
    virtual HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG enumFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE NextMethod(LONG flags, BSTR* name,
                                                 IWbemClassObject** inSignature,
                                                 IWbemClassObject** outSignature) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndMethodEnumeration() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR method,
                                                            IWbemQualifierSet** qualifierSet) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR methodName, BSTR* className) = 0;

protected:
    ~IWbemClassObject() = default;
};

// A cursor over a result set. Next and Skip move it forward, Reset returns it to the start, and
// Clone makes a second enumerator over the same results with a position of its own.
struct IEnumWbemClassObject : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
    // Up to count objects, waiting at most timeout milliseconds (WBEM_INFINITE: no limit).
    // S_OK when count came, WBEM_S_FALSE when fewer (*returned says how many, 0 at the end).
    virtual HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects,
                                           ULONG* returned) = 0;
    // Returns without waiting; the objects are delivered to the sink, so the sink must stay alive
    // until the delivery has finished.
    virtual HRESULT STDMETHODCALLTYPE NextAsync(ULONG count, IWbemObjectSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject** copy) = 0;
    virtual HRESULT STDMETHODCALLTYPE Skip(LONG timeout, ULONG count) = 0;

protected:
    ~IEnumWbemClassObject() = default;
};

// Most operations come in pairs. The plain form returns its result through an out-pointer, and the
// Async form reports to an IWbemObjectSink. Method order is part of the binary contract: after
// IUnknown's three slots, ExecQuery sits in slot 20 counting from 0, and inserting or moving a
// method above it would send existing callers to the wrong function.
struct IWbemServices : IUnknown {
    // In const BSTR the const applies to the pointer, not to the characters. A string literal is
    // no substitute for a BSTR, because it lacks the length prefix stored before the text; use
    // SysAllocString and free the string after the call.
    virtual HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR nameSpace, LONG flags,
                                                    IWbemContext* context,
                                                    IWbemServices** workingNamespace,
                                                    IWbemCallResult** result) = 0;
    // The call to cancel is identified by its sink, so pass the same pointer that was given when
    // the asynchronous call was started.
    virtual HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink* sink) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG flags,
                                                      IWbemObjectSink** responseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObject(const BSTR objectPath, LONG flags,
                                                IWbemContext* context, IWbemClassObject** object,
                                                IWbemCallResult** callResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR objectPath, LONG flags,
                                                     IWbemContext* context,
                                                     IWbemObjectSink* responseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject* object, LONG flags,
                                               IWbemContext* context,
                                               IWbemCallResult** callResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject* object, LONG flags,
                                                    IWbemContext* context,
                                                    IWbemObjectSink* responseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR className, LONG flags,
                                                  IWbemContext* context,
                                                  IWbemCallResult** callResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR className, LONG flags,
                                                       IWbemContext* context,
                                                       IWbemObjectSink* responseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR superclass, LONG flags,
                                                      IWbemContext* context,
                                                      IEnumWbemClassObject** enumerator) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR superclass, LONG flags,
                                                           IWbemContext* context,
                                                           IWbemObjectSink* responseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject* instance, LONG flags,
                                                  IWbemContext* context,
                                                  IWbemCallResult** callResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject* instance, LONG flags,
                                                       IWbemContext* context,
                                                       IWbemObjectSink* responseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR objectPath, LONG flags,
                                                     IWbemContext* context,
                                                     IWbemCallResult** callResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR objectPath, LONG flags,
                                                          IWbemContext* context,
                                                          IWbemObjectSink* responseHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR filter, LONG flags,
                                                         IWbemContext* context,
                                                         IEnumWbemClassObject** enumerator) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR filter, LONG flags,
                                                              IWbemContext* context,
                                                              IWbemObjectSink* responseHandler) = 0;
    // The language is "WQL" and the query is text such as SELECT * FROM GAME. A query that matches
    // nothing is not an error: the enumerator is still valid, and its first Next gives
    // WBEM_S_FALSE with a count of 0. In WMI, a call made with WBEM_FLAG_RETURN_IMMEDIATELY may
    // report a bad query only at that first Next, so check both results.
    virtual HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR queryLanguage, const BSTR query,
                                                LONG flags, IWbemContext* context,
                                                IEnumWbemClassObject** enumerator) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR queryLanguage, const BSTR query,
                                                     LONG flags, IWbemContext* context,
                                                     IWbemObjectSink* responseHandler) = 0;
    // In WMI this subscribes to events rather than reading stored objects, so its enumerator has
    // no natural end and Next with WBEM_INFINITE can block indefinitely.
    virtual HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR queryLanguage,
                                                            const BSTR query, LONG flags,
                                                            IWbemContext* context,
                                                            IEnumWbemClassObject** enumerator) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    ExecNotificationQueryAsync(const BSTR queryLanguage, const BSTR query, LONG flags,
                               IWbemContext* context, IWbemObjectSink* responseHandler) = 0;
    // The usual way to build inParams is to take the input signature from the class object's
    // GetMethod, call SpawnInstance on it, and fill in the arguments with Put. The method's own
    // return value is then read from outParams, apart from the HRESULT, which covers only the
    // call.
    virtual HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR objectPath, const BSTR methodName,
                                                 LONG flags, IWbemContext* context,
                                                 IWbemClassObject* inParams,
                                                 IWbemClassObject** outParams,
                                                 IWbemCallResult** callResult) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR objectPath, const BSTR methodName,
                                                      LONG flags, IWbemContext* context,
                                                      IWbemClassObject* inParams,
                                                      IWbemObjectSink* responseHandler) = 0;

protected:
    ~IWbemServices() = default;
};

struct IWbemLocator : IUnknown {
    // In WMI a null user and password mean the caller's current identity. The namespace is fixed
    // here for the life of the returned services pointer, and class names in later queries are
    // resolved inside it.
    virtual HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR networkResource, const BSTR user,
                                                    const BSTR password, const BSTR locale,
                                                    LONG securityFlags, const BSTR authority,
                                                    IWbemContext* context,
                                                    IWbemServices** services) = 0;

protected:
    ~IWbemLocator() = default;
};

// Passed to CoCreateInstance together with IID_IWbemLocator; the other interfaces here are
// obtained from calls on existing objects.
inline constexpr CLSID CLSID_WbemLocator = {
    0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline constexpr IID IID_IWbemLocator = {
    0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
inline constexpr IID IID_IWbemServices = {
    0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
inline constexpr IID IID_IEnumWbemClassObject = {
    0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
// Differs from IID_IWbemLocator only in the last digit of the first field (DC12A681 against
// DC12A687), so the two are easily confused when copied.
inline constexpr IID IID_IWbemClassObject = {
    0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
