// The base of the simulated objects and the counts that tests use to find leaks.

#include <gtest/gtest.h>

#include "com/com_object.h"
#include "com_ptr.h"
#include "platform.h"
#include "temporary_machine.h"
#include "winsim/testing.h"

namespace {

// IPlain and IScripted reach IUnknown by separate paths, so an object with both has two IUnknown
// bases at different addresses. That makes the identity check below worth having.
struct IPlain : IUnknown {
    virtual int STDMETHODCALLTYPE Value() = 0;
};
struct IScripted : IDispatch {
    virtual int STDMETHODCALLTYPE Other() = 0;
};
constexpr IID IID_IPlain = {
    0x1F6B2E0A, 0x7C3D, 0x4E81, {0x9A, 0x52, 0x0C, 0x3B, 0x6D, 0x14, 0xE2, 0x71}};
constexpr IID IID_IScripted = {
    0x5A20D9C4, 0x3B1E, 0x4F6A, {0x8D, 0x07, 0x62, 0xA9, 0x1C, 0x3E, 0x55, 0xF0}};
constexpr IID kUnknownInterface = {
    0x0D4E8C21, 0x5A7B, 0x4F10, {0xA3, 0x6C, 0x11, 0x92, 0x4E, 0x05, 0xB7, 0x3D}};

} // namespace

namespace winsim::com {
// A specialization belongs to the namespace of its template, so the unnamed namespace is closed
// around these two. They must also come before the first use that would instantiate the template
// for these interfaces.
template <> inline constexpr const IID& InterfaceId<IPlain> = IID_IPlain;
template <> inline constexpr const IID& InterfaceId<IScripted> = IID_IScripted;
} // namespace winsim::com

namespace {

// The two different return values show that a call went through the intended interface. The
// IUnknown and IDispatch methods have to come from ComObject, as none are defined here.
class TwoFaced final : public winsim::com::ComObject<IPlain, IScripted> {
public:
    int STDMETHODCALLTYPE Value() override { return 1; }
    int STDMETHODCALLTYPE Other() override { return 2; }
};

TEST(ComObjectTest, AnswersForEachInterfaceWithOneIdentity) {
    const long before = winsim::LiveObjectCount();
    {
        ComPtr<IPlain> plain;
        ASSERT_EQ(winsim::com::CreateObject<TwoFaced>(IID_IPlain, plain.ReceiveVoid()), S_OK);
        EXPECT_EQ(winsim::LiveObjectCount(), before + 1);
        EXPECT_EQ(plain->Value(), 1);

        ComPtr<IScripted> scripted;
        ASSERT_EQ(plain->QueryInterface(IID_IScripted, scripted.ReceiveVoid()), S_OK);
        EXPECT_EQ(scripted->Other(), 2);
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(plain->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()), S_OK);
        // IDispatch is the base of IScripted, so both queries must lead to the same address.
        EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(scripted.Get()));
        UINT count = 7;
        EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);

        // Whichever interface is asked, IUnknown is the same pointer.
        ComPtr<IUnknown> fromPlain;
        ComPtr<IUnknown> fromScripted;
        ASSERT_EQ(plain->QueryInterface(IID_IUnknown, fromPlain.ReceiveVoid()), S_OK);
        ASSERT_EQ(scripted->QueryInterface(IID_IUnknown, fromScripted.ReceiveVoid()), S_OK);
        EXPECT_EQ(fromPlain.Get(), fromScripted.Get());

        // Starts as a non-null pointer, so the null check below proves that the failed query
        // cleared it.
        void* missing = &count;
        EXPECT_EQ(plain->QueryInterface(kUnknownInterface, &missing), E_NOINTERFACE);
        EXPECT_EQ(missing, nullptr);
        // Five interface pointers are held by now, and they still make up one live object.
        EXPECT_EQ(winsim::LiveObjectCount(), before + 1);
    }
    EXPECT_EQ(winsim::LiveObjectCount(), before);
}

// The count must be back where it began, so an object made for a refused interface may not stay
// behind.
TEST(ComObjectTest, CreatingForAMissingInterfaceLeavesNothingAlive) {
    const long before = winsim::LiveObjectCount();
    void* object = nullptr;
    EXPECT_EQ(winsim::com::CreateObject<TwoFaced>(kUnknownInterface, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(winsim::LiveObjectCount(), before);
}

// The holder and the loose string make two. The variant takes over the loose one and VariantClear
// frees it, which leaves one, and the holder frees the last at the end of the scope. Freeing loose
// separately would release it twice.
TEST(ComObjectTest, StringCountFollowsAllocationAndRelease) {
    const long before = winsim::LiveStringCount();
    {
        Bstr held(L"C:\\Games\\G");
        BSTR loose = SysAllocString(L"g.gdf");
        EXPECT_EQ(winsim::LiveStringCount(), before + 2);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = loose;
        VariantClear(&value);
        EXPECT_EQ(winsim::LiveStringCount(), before + 1);
    }
    EXPECT_EQ(winsim::LiveStringCount(), before);
}

// The object comes straight from CreateObject and is no proxy, yet the call must still succeed.
TEST(ComObjectTest, ProxyBlanketIsAcceptedForAnyObject) {
    TemporaryMachine machine;
    ComPtr<IPlain> plain;
    ASSERT_EQ(winsim::com::CreateObject<TwoFaced>(IID_IPlain, plain.ReceiveVoid()), S_OK);
    EXPECT_EQ(CoSetProxyBlanket(plain.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                EOAC_NONE),
              S_OK);
}

} // namespace
