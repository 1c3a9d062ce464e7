// The simulated Windows Firewall: its list of authorized applications kept in the machine's
// registry in the platform's layout, the rules of that list, and the operations run on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "com_ptr.h"
#include "firewall_operations.h"
#include "host_tree_reading.h"
#include "platform.h"
#include "temporary_machine.h"
#include "winsim/testing.h"

namespace {

const wchar_t* const kPolicyKey =
    L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";
const std::wstring kStandardList =
    std::wstring(kPolicyKey) + L"\\StandardProfile\\AuthorizedApplications\\List";
const std::wstring kDomainList =
    std::wstring(kPolicyKey) + L"\\DomainProfile\\AuthorizedApplications\\List";
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002u);

class StandardUser {
public:
    StandardUser() { setenv("WINSIM_ELEVATED", "0", 1); }
    ~StandardUser() { unsetenv("WINSIM_ELEVATED"); }
};

// A REG_SZ value under HKEY_LOCAL_MACHINE, or "<missing>".
std::wstring StringValue(const std::wstring& key, const std::wstring& name) {
    wchar_t data[2048] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    DWORD type = 0;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    const LONG read = RegQueryValueExW(opened, name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(opened);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : L"<missing>";
}

// The value names of a key, in order.
std::vector<std::wstring> ValueNames(const std::wstring& key) {
    std::vector<std::wstring> names;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[1024];
        DWORD length = 1024;
        if (RegEnumValueW(opened, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(opened);
    return names;
}

void SetValue(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
              DWORD size) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(opened, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(opened);
}

void SetString(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
    SetValue(key, name, REG_SZ, text.c_str(),
             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    SetValue(key, name, REG_DWORD, &value, sizeof(value));
}

std::wstring TextOf(const Bstr& text) {
    return text ? std::wstring(text.Get()) : L"<null>";
}

// A thread in its apartment, the current profile and its list, for the tests that talk to
// the simulated objects directly.
class SimulatedFirewallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(apartment_.Initialized());
        profile = FirewallCurrentProfile();
        ASSERT_TRUE(profile);
        ASSERT_EQ(profile->get_AuthorizedApplications(list.Receive()), S_OK);
    }

    // A new entry with path and name set, and nothing else.
    HRESULT AddEntry(const wchar_t* path, const wchar_t* name) {
        ComPtr<INetFwAuthorizedApplication> entry;
        HRESULT hr =
            CoCreateInstance(kClsidNetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                             kIidINetFwAuthorizedApplication, entry.ReceiveVoid());
        EXPECT_EQ(hr, S_OK);
        Bstr pathText(path);
        Bstr nameText(name);
        EXPECT_EQ(entry->put_ProcessImageFileName(pathText.Get()), S_OK);
        EXPECT_EQ(entry->put_Name(nameText.Get()), S_OK);
        return list->Add(entry.Get());
    }

    long Count() {
        long count = -1;
        EXPECT_EQ(list->get_Count(&count), S_OK);
        return count;
    }

    TemporaryMachine machine_;
    ComApartment apartment_;
    ComPtr<INetFwProfile> profile;
    ComPtr<INetFwAuthorizedApplications> list;
};

TEST_F(SimulatedFirewallTest, NewMachineHasTheStandardProfileOnWithExceptionsAllowed) {
    NET_FW_PROFILE_TYPE type = NET_FW_PROFILE_TYPE_MAX;
    EXPECT_EQ(profile->get_Type(&type), S_OK);
    EXPECT_EQ(type, NET_FW_PROFILE_STANDARD);
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(profile->get_FirewallEnabled(&value), S_OK);
    EXPECT_EQ(value, VARIANT_TRUE);
    EXPECT_EQ(profile->get_ExceptionsNotAllowed(&value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
    EXPECT_EQ(Count(), 0);
}

TEST_F(SimulatedFirewallTest, NewEntryIsEnabledForAnyAddressAndStoredUnderItsPath) {
    ASSERT_EQ(AddEntry(L"C:\\Games\\Game.exe", L"Game"), S_OK);
    EXPECT_EQ(ValueNames(kStandardList), std::vector<std::wstring>{L"C:\\Games\\Game.exe"});
    EXPECT_EQ(StringValue(kStandardList, L"C:\\Games\\Game.exe"),
              L"C:\\Games\\Game.exe:*:Enabled:Game");

    Bstr path(L"c:\\games\\GAME.EXE");
    ComPtr<INetFwAuthorizedApplication> entry;
    ASSERT_EQ(list->Item(path.Get(), entry.Receive()), S_OK);
    Bstr text;
    EXPECT_EQ(entry->get_ProcessImageFileName(text.Receive()), S_OK);
    EXPECT_EQ(TextOf(text), L"C:\\Games\\Game.exe");
    EXPECT_EQ(entry->get_RemoteAddresses(text.Receive()), S_OK);
    EXPECT_EQ(TextOf(text), L"*");
    NET_FW_SCOPE scope = NET_FW_SCOPE_MAX;
    EXPECT_EQ(entry->get_Scope(&scope), S_OK);
    EXPECT_EQ(scope, NET_FW_SCOPE_ALL);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(entry->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
}

TEST_F(SimulatedFirewallTest, AddingAListedPathInAnyCaseReplacesItsEntry) {
    ASSERT_EQ(AddEntry(L"C:\\Games\\Game.exe", L"Old"), S_OK);
    ASSERT_EQ(AddEntry(L"C:\\Games\\Other.exe", L"Other"), S_OK);
    ASSERT_EQ(AddEntry(L"c:\\GAMES\\game.EXE", L"New"), S_OK);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(StringValue(kStandardList, L"C:\\Games\\Game.exe"),
              L"c:\\GAMES\\game.EXE:*:Enabled:New");
    const auto names = ValueNames(kStandardList);
    EXPECT_NE(std::find(names.begin(), names.end(), L"c:\\GAMES\\game.EXE"), names.end());
}

TEST_F(SimulatedFirewallTest, UnlistedPathIsNotFound) {
    ASSERT_EQ(AddEntry(L"C:\\Games\\Game.exe", L"Game"), S_OK);
    Bstr path(L"C:\\Games\\Game.ex");
    ComPtr<INetFwAuthorizedApplication> entry;
    EXPECT_EQ(list->Item(path.Get(), entry.Receive()), kNotFound);
    EXPECT_FALSE(entry);
    EXPECT_EQ(list->Remove(path.Get()), kNotFound);
    Bstr listed(L"C:\\GAMES\\GAME.EXE");
    EXPECT_EQ(list->Remove(listed.Get()), S_OK);
    EXPECT_EQ(list->Remove(listed.Get()), kNotFound);
    EXPECT_EQ(Count(), 0);
}

TEST_F(SimulatedFirewallTest, EmptyImagePathIsRefused) {
    ComPtr<INetFwAuthorizedApplication> entry;
    ASSERT_EQ(CoCreateInstance(kClsidNetFwAuthorizedApplication, nullptr, CLSCTX_INPROC_SERVER,
                               kIidINetFwAuthorizedApplication, entry.ReceiveVoid()),
              S_OK);
    Bstr empty(L"");
    EXPECT_EQ(entry->put_ProcessImageFileName(empty.Get()), E_INVALIDARG);
    EXPECT_EQ(entry->put_ProcessImageFileName(nullptr), E_INVALIDARG);
    EXPECT_EQ(list->Add(entry.Get()), E_INVALIDARG);
    EXPECT_EQ(list->Remove(empty.Get()), E_INVALIDARG);
    EXPECT_EQ(Count(), 0);
}

TEST_F(SimulatedFirewallTest, NamesAndPathsSurviveTheStoredFormExactly) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Games\\Game.exe", L"a:b:Enabled:c"},
        {L"C:\\Games\\Game.exe", L"Say \"hi\" \\ back\\"},
        {L"C:\\Spiele\\Über.exe", L"Jeu d'été — 試合 ★"},
        {L"C:\\Games\\x:Enabled:y.exe", L":"},
        {L"C:\\Games\\Game.exe", L""},
        {L"C:\\Games\\Game.exe", L"line one\nline two\ttab"},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        ASSERT_EQ(AddEntry(path, name), S_OK);
        Bstr pathText(path);
        ComPtr<INetFwAuthorizedApplication> entry;
        ASSERT_EQ(list->Item(pathText.Get(), entry.Receive()), S_OK);
        Bstr text;
        EXPECT_EQ(entry->get_Name(text.Receive()), S_OK);
        EXPECT_EQ(TextOf(text), name);
        EXPECT_EQ(entry->get_ProcessImageFileName(text.Receive()), S_OK);
        EXPECT_EQ(TextOf(text), path);
        VARIANT_BOOL enabled = VARIANT_FALSE;
        EXPECT_EQ(entry->get_Enabled(&enabled), S_OK);
        EXPECT_EQ(enabled, VARIANT_TRUE);
        EXPECT_EQ(list->Remove(pathText.Get()), S_OK);
    }
}

TEST_F(SimulatedFirewallTest, EntryHandedOutByItemChangesTheList) {
    ASSERT_EQ(AddEntry(L"C:\\Games\\Game.exe", L"Game"), S_OK);
    Bstr path(L"C:\\Games\\Game.exe");
    ComPtr<INetFwAuthorizedApplication> entry;
    ASSERT_EQ(list->Item(path.Get(), entry.Receive()), S_OK);
    EXPECT_EQ(entry->put_Enabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(entry->put_Scope(NET_FW_SCOPE_LOCAL_SUBNET), S_OK);
    EXPECT_EQ(StringValue(kStandardList, L"C:\\Games\\Game.exe"),
              L"C:\\Games\\Game.exe:LocalSubNet:Disabled:Game");
    EXPECT_FALSE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));

    // Remote addresses with a colon would split the stored fields.
    Bstr colon(L"fe80::1");
    EXPECT_EQ(entry->put_RemoteAddresses(colon.Get()), E_INVALIDARG);
    EXPECT_EQ(entry->put_Scope(NET_FW_SCOPE_CUSTOM), E_INVALIDARG);
}

TEST_F(SimulatedFirewallTest, EntryWithUnreadableDataNeverLetsAProgramThrough) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Games\\Game.exe", L"C:\\Other\\Game.exe:*:Enabled:Game"},
        {L"C:\\Games\\Game.exe", L"C:\\Games\\Game.exe:*:Yes:Game"},
        {L"C:\\Games\\Game.exe", L"C:\\Games\\Game.exe:*"},
        {L"C:\\Games\\Game.exe", L"C:\\Games\\Game.exe"},
    };
    for (const auto& [path, data] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(data)));
        SetString(kStandardList, path, data);
        Bstr pathText(path);
        ComPtr<INetFwAuthorizedApplication> entry;
        ASSERT_EQ(list->Item(pathText.Get(), entry.Receive()), S_OK);
        VARIANT_BOOL enabled = VARIANT_TRUE;
        EXPECT_EQ(entry->get_Enabled(&enabled), S_OK);
        EXPECT_EQ(enabled, VARIANT_FALSE);
        EXPECT_FALSE(FirewallCanLaunch(path));
    }
    const DWORD number = 1;
    SetValue(kStandardList, L"C:\\Games\\Game.exe", REG_DWORD, &number, sizeof(number));
    EXPECT_FALSE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
    EXPECT_EQ(FirewallRemove(L"C:\\Games\\Game.exe"), S_OK);
}

TEST_F(SimulatedFirewallTest, StandardUserChangesNothing) {
    ASSERT_EQ(AddEntry(L"C:\\Games\\Game.exe", L"Game"), S_OK);
    Bstr path(L"C:\\Games\\Game.exe");
    ComPtr<INetFwAuthorizedApplication> listed;
    ASSERT_EQ(list->Item(path.Get(), listed.Receive()), S_OK);
    const auto database = machine_.Directory() / "registry" / "HKLM.db";
    const auto stored = [&] { return ReadFile(database) + ReadFile(database.string() + "-wal"); };
    const std::string before = stored();

    StandardUser user;
    EXPECT_EQ(AddEntry(L"C:\\Games\\Other.exe", L"Other"), E_ACCESSDENIED);
    EXPECT_EQ(AddEntry(L"C:\\Games\\Game.exe", L"Renamed"), E_ACCESSDENIED);
    EXPECT_EQ(list->Remove(path.Get()), E_ACCESSDENIED);
    EXPECT_EQ(listed->put_Enabled(VARIANT_FALSE), E_ACCESSDENIED);
    EXPECT_EQ(profile->put_ExceptionsNotAllowed(VARIANT_TRUE), E_ACCESSDENIED);
    EXPECT_EQ(FirewallAdd(L"C:\\Games\\Other.exe", L"Other"), E_ACCESSDENIED);
    EXPECT_EQ(FirewallRemove(L"C:\\Games\\Game.exe"), E_ACCESSDENIED);
    EXPECT_EQ(stored(), before);

    // Reading needs no administrator, and the refused change left the entry as it was.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(listed->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    EXPECT_TRUE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
}

TEST_F(SimulatedFirewallTest, ExceptionsNotAllowedComesFromThePolicyValue) {
    ASSERT_EQ(AddEntry(L"C:\\Games\\Game.exe", L"Game"), S_OK);
    EXPECT_TRUE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
    SetDword(std::wstring(kPolicyKey) + L"\\StandardProfile", L"DoNotAllowExceptions", 1);
    EXPECT_FALSE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
    EXPECT_EQ(profile->put_ExceptionsNotAllowed(VARIANT_FALSE), S_OK);
    EXPECT_TRUE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
    // Switching the firewall off lets nothing unlisted through.
    EXPECT_EQ(profile->put_FirewallEnabled(VARIANT_FALSE), S_OK);
    EXPECT_FALSE(FirewallCanLaunch(L"C:\\Games\\Other.exe"));
}

TEST_F(SimulatedFirewallTest, MachineInADomainUsesTheDomainProfile) {
    SetString(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", L"Domain",
              L"corp.example");
    EXPECT_EQ(FirewallAdd(L"C:\\Games\\Game.exe", L"Game"), S_OK);
    EXPECT_EQ(StringValue(kDomainList, L"C:\\Games\\Game.exe"),
              L"C:\\Games\\Game.exe:*:Enabled:Game");
    EXPECT_EQ(StringValue(kStandardList, L"C:\\Games\\Game.exe"), L"<missing>");
    EXPECT_TRUE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));

    // The list of the profile held since before still is the standard one.
    EXPECT_EQ(Count(), 0);
    SetString(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", L"Domain", L"");
    EXPECT_FALSE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
}

TEST(SimulatedFirewallOperationsTest, LeaveNoObjectStringOrApartmentBehind) {
    TemporaryMachine machine;
    const long objects = winsim::LiveObjectCount();
    const long strings = winsim::LiveStringCount();
    EXPECT_EQ(FirewallAdd(L"C:\\Games\\Game.exe", L"Game"), S_OK);
    EXPECT_TRUE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
    EXPECT_EQ(FirewallRemove(L"C:\\Games\\Game.exe"), S_OK);
    EXPECT_FALSE(FirewallCanLaunch(L"C:\\Games\\Game.exe"));
    EXPECT_EQ(FirewallRemove(L"C:\\Games\\Game.exe"), kNotFound);
    EXPECT_EQ(FirewallAdd(L"", L"Game"), E_INVALIDARG);
    EXPECT_EQ(winsim::LiveObjectCount(), objects);
    EXPECT_EQ(winsim::LiveStringCount(), strings);
    // Each operation left its own apartment: this thread is in none.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
