// The COM holders: every interface released exactly once, the newest first; every BSTR freed
// once; the apartment left only when it was entered.

#include "com_ptr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "com_test_helpers.h"
#include "platform.h"

namespace {

// Writes its name to a shared log when its last reference goes.
class LoggedObject : public IUnknown {
public:
    LoggedObject(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!IsEqualIID(riid, IID_IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (--references == 0) {
            log_.push_back(name_);
        }
        return references;
    }

    ULONG references = 1;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

TEST(ComPtrTest, ReleasesOnceNewestFirst) {
    std::vector<std::string> log;
    LoggedObject first("first", log);
    LoggedObject second("second", log);
    {
        ComPtr<IUnknown> a;
        ComPtr<IUnknown> b;
        ComPtr<IUnknown> never; // a null holder releases nothing
        EXPECT_FALSE(never);
        *a.Receive() = &first;
        ASSERT_EQ(second.QueryInterface(IID_IUnknown, b.ReceiveVoid()), S_OK);
        second.Release(); // the test's own reference: the holder keeps the last one
        EXPECT_EQ(a.Get(), &first);
        EXPECT_TRUE(b);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(first.references, 0u);
    EXPECT_EQ(second.references, 0u);
}

TEST(ComPtrTest, ResetAndReceiveGiveBackWhatIsHeld) {
    std::vector<std::string> log;
    LoggedObject first("first", log);
    LoggedObject second("second", log);
    {
        ComPtr<IUnknown> holder;
        *holder.Receive() = &first;
        *holder.Receive() = &second; // an out parameter reused: the old one goes first
        EXPECT_EQ(log, std::vector<std::string>{"first"});
        holder.Reset();
        EXPECT_FALSE(holder);
        holder.Reset(); // nothing left to release
    }
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST(BstrTest, HoldsACopyOfTheText) {
    const wchar_t path[] = L"C:\\Games\\G\\g.exe";
    Bstr text(path);
    ASSERT_TRUE(text);
    EXPECT_NE(text.Get(), path);
    EXPECT_STREQ(text.Get(), path);
    EXPECT_EQ(SysStringLen(text.Get()), 16u);

    Bstr none(nullptr);
    EXPECT_FALSE(none);

    Bstr received;
    *received.Receive() = SysAllocString(L"InstanceID");
    EXPECT_STREQ(received.Get(), L"InstanceID");
    received.Reset();
    EXPECT_FALSE(received);
}

TEST(ComApartmentHolderTest, LeavesOnlyWhatItEntered) {
    OnNewThread([] {
        {
            ComApartment apartment;
            EXPECT_TRUE(apartment.Initialized());
            // The thread is in a single-threaded apartment now.
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        }
        // Left again: any model may be entered.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            ComApartment apartment; // the other model: fails and must not uninitialise
            EXPECT_FALSE(apartment.Initialized());
        }
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    });
}

TEST(ComApartmentHolderTest, AlreadyInitialisedStillBalances) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        {
            ComApartment apartment; // S_FALSE counts as entered
            EXPECT_TRUE(apartment.Initialized());
        }
        // Still in the apartment the thread entered first.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
}

} // namespace
