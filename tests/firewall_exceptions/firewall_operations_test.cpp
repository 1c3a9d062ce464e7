// The firewall operations against a stand-in firewall: their results on every path, the
// interfaces they leave behind (none) and the balance of their COM apartment. Portable: the
// Windows build runs the same tests on the platform's own COM runtime.

#include "firewall_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "fake_firewall.h"
#include "temporary_machine.h"

namespace {

// A distinctive failure, to see that an operation passes a call's own result on.
constexpr HRESULT kOwnFailure = static_cast<HRESULT>(0x80070020u);

struct Apartment {
    const char* name;
    DWORD model;
};

// The caller already holds an apartment: the operation's CoInitialize then answers S_FALSE
// (and needs its CoUninitialize) or, for the other model, fails (and must not have one).
const Apartment kApartments[] = {
    {"operation's CoInitialize gives S_FALSE", COINIT_APARTMENTTHREADED},
    {"operation's CoInitialize fails", COINIT_MULTITHREADED},
};

// Runs body on a new thread holding an apartment of the given model, then checks that the
// apartment's count is as the thread left it: still entered once, and gone after one leave.
void WithHeldApartment(const Apartment& apartment, const std::function<void()>& body) {
    SCOPED_TRACE(apartment.name);
    std::thread thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, apartment.model), S_OK);
        body();
        EXPECT_EQ(CoInitializeEx(nullptr, apartment.model), S_FALSE)
            << "the operation left the caller's apartment";
        CoUninitialize();
        CoUninitialize();
        EXPECT_EQ(CoInitializeEx(nullptr, apartment.model), S_OK)
            << "the operation did not leave its own apartment";
        CoUninitialize();
    });
    thread.join();
}

using Arrange = std::function<void(FakeFirewall&)>;

const Arrange kAsItIs = [](FakeFirewall&) {};

// The ways of not reaching the profile, each of which ends an operation at once.
struct ProfileFailure {
    const char* name;
    Arrange setup;
};
const ProfileFailure kProfileFailures[] = {
    {"manager not created",
     [](FakeFirewall& f) { f.managerFactory.createResult = REGDB_E_CLASSNOTREG; }},
    {"policy not obtained", [](FakeFirewall& f) { f.manager.policyResult = kOwnFailure; }},
    {"profile not obtained", [](FakeFirewall& f) { f.policy.profileResult = kOwnFailure; }},
};

// Runs check on each case's fake firewall, arranged by the case, in every kind of apartment the
// caller may hold; whatever the operation did, it must hold nothing of the firewall's after.
template <class Case>
void InEveryApartment(const std::vector<Case>& cases,
                      const std::function<void(const Case&, FakeFirewall&)>& check) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Apartment& apartment : kApartments) {
            WithHeldApartment(apartment, [&] {
                FakeFirewall firewall;
                c.setup(firewall);
                check(c, firewall);
                EXPECT_TRUE(firewall.NothingHeld());
            });
        }
    }
}

TEST(FirewallAddTest, PutsPathAndNameOnANewEntryAndAddsIt) {
    TemporaryMachine machine;
    for (const Apartment& apartment : kApartments) {
        WithHeldApartment(apartment, [] {
            FakeFirewall firewall;
            firewall.list.addResult = S_FALSE;
            EXPECT_EQ(FirewallAdd(L"C:\\Games\\Game.exe", L"My Game"), S_FALSE);
            EXPECT_EQ(firewall.entry.pathsPut, std::vector<std::wstring>{L"C:\\Games\\Game.exe"});
            EXPECT_EQ(firewall.entry.namesPut, std::vector<std::wstring>{L"My Game"});
            ASSERT_EQ(firewall.list.added.size(), 1u);
            EXPECT_EQ(firewall.list.added[0],
                      static_cast<INetFwAuthorizedApplication*>(&firewall.entry));
            EXPECT_EQ(firewall.profile.firewallEnabledAsked, 0);
            EXPECT_EQ(firewall.policy.profileByTypeAsked, 0);
            EXPECT_TRUE(firewall.NothingHeld());
        });
    }
}

TEST(FirewallAddTest, EmptyNameStillGoesToTheEntry) {
    TemporaryMachine machine;
    WithHeldApartment(kApartments[0], [] {
        FakeFirewall firewall;
        firewall.entry.putNameResult = E_INVALIDARG;
        EXPECT_EQ(FirewallAdd(L"C:\\Games\\", L""), E_INVALIDARG);
        EXPECT_EQ(firewall.entry.namesPut, std::vector<std::wstring>{L""});
        EXPECT_TRUE(firewall.list.added.empty());
        EXPECT_TRUE(firewall.NothingHeld());
    });
}

TEST(FirewallAddTest, EveryFailureIsItsResultAndReleasesEverything) {
    TemporaryMachine machine;
    struct Case {
        const char* name;
        Arrange setup;
        HRESULT expected;
    };
    std::vector<Case> cases = {
        {"list not obtained", [](FakeFirewall& f) { f.profile.listResult = kOwnFailure; },
         kOwnFailure},
        {"entry not created", [](FakeFirewall& f) { f.entryFactory.createResult = kOwnFailure; },
         kOwnFailure},
        {"path refused", [](FakeFirewall& f) { f.entry.putPathResult = kOwnFailure; }, kOwnFailure},
        {"name refused", [](FakeFirewall& f) { f.entry.putNameResult = kOwnFailure; }, kOwnFailure},
        {"add refused", [](FakeFirewall& f) { f.list.addResult = E_ACCESSDENIED; }, E_ACCESSDENIED},
    };
    for (const ProfileFailure& failure : kProfileFailures) {
        cases.push_back({failure.name, failure.setup, E_FAIL});
    }
    InEveryApartment<Case>(cases, [](const Case& c, FakeFirewall& firewall) {
        EXPECT_EQ(FirewallAdd(L"C:\\Games\\Game.exe", L"Game"), c.expected);
    });
}

TEST(FirewallRemoveTest, RemovesThePathOrPassesTheFailureOn) {
    TemporaryMachine machine;
    struct Case {
        const char* name;
        Arrange setup;
        HRESULT expected;
        bool removeCalled;
    };
    std::vector<Case> cases = {
        {"removed", kAsItIs, S_OK, true},
        {"not listed",
         [](FakeFirewall& f) { f.list.removeResult = static_cast<HRESULT>(0x80070002u); },
         static_cast<HRESULT>(0x80070002u), true},
        {"list not obtained", [](FakeFirewall& f) { f.profile.listResult = kOwnFailure; },
         kOwnFailure, false},
    };
    for (const ProfileFailure& failure : kProfileFailures) {
        cases.push_back({failure.name, failure.setup, E_FAIL, false});
    }
    InEveryApartment<Case>(cases, [](const Case& c, FakeFirewall& firewall) {
        EXPECT_EQ(FirewallRemove(L"C:\\Games\\Game.exe"), c.expected);
        EXPECT_EQ(firewall.list.removed, c.removeCalled
                                             ? std::vector<std::wstring>{L"C:\\Games\\Game.exe"}
                                             : std::vector<std::wstring>{});
    });
}

TEST(FirewallCanLaunchTest, OnlyAnEnabledEntryWhereExceptionsAreAllowed) {
    TemporaryMachine machine;
    struct Case {
        const char* name;
        Arrange setup;
        bool expected;
        bool listAsked;
    };
    std::vector<Case> cases = {
        {"listed and enabled", kAsItIs, true, true},
        {"exceptions not allowed",
         [](FakeFirewall& f) { f.profile.exceptionsNotAllowedValue = VARIANT_TRUE; }, false, false},
        // Any non-zero VARIANT_BOOL is true.
        {"exceptions not allowed, value 1",
         [](FakeFirewall& f) { f.profile.exceptionsNotAllowedValue = 1; }, false, false},
        {"exceptions setting unreadable",
         [](FakeFirewall& f) {
             f.profile.exceptionsNotAllowedResult = kOwnFailure;
             f.profile.exceptionsNotAllowedValue = VARIANT_TRUE;
         },
         true, true},
        {"list not obtained", [](FakeFirewall& f) { f.profile.listResult = kOwnFailure; }, false,
         false},
        {"not listed",
         [](FakeFirewall& f) { f.list.itemResult = static_cast<HRESULT>(0x80070002u); }, false,
         true},
        {"entry disabled", [](FakeFirewall& f) { f.entry.enabledValue = VARIANT_FALSE; }, false,
         true},
        {"enabled state unreadable",
         [](FakeFirewall& f) { f.entry.getEnabledResult = kOwnFailure; }, false, true},
    };
    for (const ProfileFailure& failure : kProfileFailures) {
        cases.push_back({failure.name, failure.setup, false, false});
    }
    InEveryApartment<Case>(cases, [](const Case& c, FakeFirewall& firewall) {
        EXPECT_EQ(FirewallCanLaunch(L"C:\\Games\\Game.exe"), c.expected);
        EXPECT_EQ(firewall.list.asked, c.listAsked
                                           ? std::vector<std::wstring>{L"C:\\Games\\Game.exe"}
                                           : std::vector<std::wstring>{});
        EXPECT_EQ(firewall.profile.firewallEnabledAsked, 0);
    });
}

TEST(FirewallOperationsTest, NullStringsEndBeforeCom) {
    TemporaryMachine machine;
    WithHeldApartment(kApartments[0], [] {
        FakeFirewall firewall;
        EXPECT_EQ(FirewallAdd(nullptr, L"Game"), E_INVALIDARG);
        EXPECT_EQ(FirewallAdd(L"C:\\Games\\Game.exe", nullptr), E_INVALIDARG);
        EXPECT_EQ(FirewallRemove(nullptr), E_INVALIDARG);
        EXPECT_FALSE(FirewallCanLaunch(nullptr));
        EXPECT_EQ(firewall.managerFactory.instancesAsked, 0);
        EXPECT_EQ(firewall.entryFactory.instancesAsked, 0);
    });
}

TEST(FirewallCurrentProfileTest, HandsTheProfileToTheCaller) {
    TemporaryMachine machine;
    WithHeldApartment(kApartments[0], [] {
        FakeFirewall firewall;
        {
            ComPtr<INetFwProfile> profile = FirewallCurrentProfile();
            EXPECT_EQ(profile.Get(), static_cast<INetFwProfile*>(&firewall.profile));
            // Only the caller's reference is left, on the profile alone.
            EXPECT_EQ(firewall.profile.references, 2u);
            EXPECT_EQ(firewall.policy.references, 1u);
            EXPECT_EQ(firewall.manager.references, 1u);
        }
        // The holder the caller got gives that reference back.
        EXPECT_EQ(firewall.profile.references, 1u);
    });
}

} // namespace
