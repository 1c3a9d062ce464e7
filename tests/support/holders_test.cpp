// The holders give back what they hold exactly once: at the end of the scope, on an early
// return, after a move (only the new owner gives it back) and never after Detach().

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "com_ptr.h"
#include "fake_class_factory.h"
#include "platform.h"
#include "system_handles.h"
#include "temporary_machine.h"
#include "unique_handle.h"

#if !defined(_WIN32)
#include "winsim/testing.h"
#endif

namespace {

// A handle that is an index into a table of release counts.
std::vector<int> releases;

struct CountedTraits {
    using Handle = int*;
    static void Release(int* handle) { ++*handle; }
};
using CountedHandle = UniqueHandle<CountedTraits>;

// A handle that is a position in the same table, with -1 for none: 0 is a thing like any other.
struct IndexTraits {
    using Handle = int;
    static int Empty() { return -1; }
    static void Release(int index) { ++releases[static_cast<std::size_t>(index)]; }
};
using IndexHandle = UniqueHandle<IndexTraits>;

class UniqueHandleTest : public ::testing::Test {
protected:
    void SetUp() override { releases.assign(3, 0); }
    int* Thing(int index) { return &releases[static_cast<std::size_t>(index)]; }
};

// Gives up half-way, after the holder has taken the thing.
bool EarlyReturn(int* thing, bool giveUp) {
    CountedHandle holder(thing);
    if (giveUp) {
        return false;
    }
    return true;
}

TEST_F(UniqueHandleTest, ReleasesOnceAtTheEndOfTheScopeAndOnEarlyReturns) {
    { CountedHandle holder(Thing(0)); }
    EXPECT_FALSE(EarlyReturn(Thing(1), true));
    EXPECT_TRUE(EarlyReturn(Thing(2), false));
    EXPECT_EQ(releases, (std::vector<int>{1, 1, 1}));
}

TEST_F(UniqueHandleTest, AMovedThingIsReleasedOnceByItsNewOwner) {
    {
        CountedHandle first(Thing(0));
        CountedHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), Thing(0));
        CountedHandle third(Thing(1));
        third = std::move(second); // what third held goes back now
        EXPECT_EQ(releases, (std::vector<int>{0, 1, 0}));
    }
    EXPECT_EQ(releases, (std::vector<int>{1, 1, 0}));
}

TEST_F(UniqueHandleTest, AttachDetachAndReceiveHandOwnershipOver) {
    int* handedOn = nullptr;
    {
        CountedHandle holder;
        EXPECT_FALSE(holder);
        holder.Attach(Thing(0));
        holder.Attach(Thing(0)); // the same thing again is not given back
        EXPECT_EQ(releases, (std::vector<int>{0, 0, 0}));
        *holder.Receive() = Thing(1); // an out parameter reused: the old one goes first
        EXPECT_EQ(releases, (std::vector<int>{1, 0, 0}));
        handedOn = holder.Detach();
        EXPECT_FALSE(holder);
        holder.Attach(Thing(2));
        holder.Reset();
        holder.Reset(); // nothing left to release
    }
    EXPECT_EQ(handedOn, Thing(1));
    EXPECT_EQ(releases, (std::vector<int>{1, 0, 1}));
}

TEST_F(UniqueHandleTest, ANamedEmptyValueHoldsNothingAndEveryOtherValueIsAThing) {
    {
        IndexHandle none;
        EXPECT_FALSE(none);
        EXPECT_EQ(none.Get(), -1);
        IndexHandle first(0);
        EXPECT_TRUE(first);
        IndexHandle second(std::move(first));
        EXPECT_EQ(first.Get(), -1);
        EXPECT_EQ(second.Detach(), 0);
        EXPECT_EQ(second.Get(), -1);
        second.Attach(1);
    }
    EXPECT_EQ(releases, (std::vector<int>{0, 1, 0}));
}

TEST(ComPtrMoveTest, MovesAttachesAndDetachesWithoutAnExtraRelease) {
    FakeUnknown<IUnknown> object;
    {
        ComPtr<IUnknown> first;
        object.AddRef();
        first.Attach(&object); // takes the reference just made
        ComPtr<IUnknown> second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(object.references, 2u);
        IUnknown* detached = second.Detach();
        EXPECT_EQ(object.references, 2u);
        ComPtr<IUnknown> third(detached);
        ComPtr<IUnknown> fourth;
        fourth = std::move(third);
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantHolderTest, ClearsWhatItHoldsOnceEvenWhenMoved) {
    FakeUnknown<IUnknown> object;
    {
        Variant value;
        EXPECT_EQ(value.Get().vt, VT_EMPTY);
        VARIANT* out = value.Receive();
        out->vt = VT_UNKNOWN;
        out->punkVal = &object;
        object.AddRef();
        Variant moved(std::move(value));
        EXPECT_EQ(value.Get().vt, VT_EMPTY);
        EXPECT_EQ(moved.Get().punkVal, &object);
        Variant assigned;
        assigned = std::move(moved);
        EXPECT_EQ(object.references, 2u);
        value.Reset(); // an emptied source clears nothing
        EXPECT_EQ(object.references, 2u);
    }
    EXPECT_EQ(object.references, 1u);
}

TEST(VariantHolderTest, FreesAHeldStringBeforeTheOutParameterIsReused) {
#if !defined(_WIN32)
    const long before = winsim::LiveStringCount();
#endif
    Variant text;
    VARIANT* out = text.Receive();
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(L"InstanceID");
    text.Receive();
    EXPECT_EQ(text.Get().vt, VT_EMPTY);
#if !defined(_WIN32)
    EXPECT_EQ(winsim::LiveStringCount(), before);
#endif
}

TEST(RegistryKeyTest, ClosesTheKeyOnceAndHandsItOn) {
    TemporaryMachine machine;
    HKEY raw = nullptr;
    {
        RegistryKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\HolderTest", 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key.Receive(),
                                  nullptr),
                  ERROR_SUCCESS);
        RegistryKey moved(std::move(key));
        EXPECT_FALSE(key);
        raw = moved.Get();
        ASSERT_NE(raw, nullptr);
    }
    // Closed by the holder: a second close finds no such handle.
    EXPECT_EQ(RegCloseKey(raw), ERROR_INVALID_HANDLE);

    HKEY detached = nullptr;
    {
        RegistryKey key;
        ASSERT_EQ(
            RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\HolderTest", 0, KEY_READ, key.Receive()),
            ERROR_SUCCESS);
        detached = key.Detach();
    }
    EXPECT_EQ(RegCloseKey(detached), ERROR_SUCCESS); // still open: the holder let it go
    EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\HolderTest"), ERROR_SUCCESS);
}

TEST(RpcStringTest, FreesTheStringOnce) {
#if !defined(_WIN32)
    const long before = winsim::LiveRpcStringCount();
#endif
    GUID id = {0x8D3A61F2, 0x5C0B, 0x4E47, {0x9A, 0x1E, 0x2F, 0x6C, 0x3B, 0x7D, 0x9E, 0x41}};
    {
        RpcString text;
        ASSERT_EQ(UuidToStringA(&id, text.Receive()), RPC_S_OK);
        EXPECT_STREQ(reinterpret_cast<const char*>(text.Get()),
                     "8d3a61f2-5c0b-4e47-9a1e-2f6c3b7d9e41");
        RpcString moved(std::move(text));
        EXPECT_FALSE(text);
#if !defined(_WIN32)
        EXPECT_EQ(winsim::LiveRpcStringCount(), before + 1);
#endif
    }
#if !defined(_WIN32)
    EXPECT_EQ(winsim::LiveRpcStringCount(), before);
#endif
}

} // namespace
