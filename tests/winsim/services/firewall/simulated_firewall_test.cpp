// The simulated Windows Firewall: its authorized applications as a view of the firewall rules
// kept in the machine's registry in the platform's layout, the rule grammar, the profiles, the
// move of an earlier machine's list, and the operations run on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "com_ptr.h"
#include "firewall_operations.h"
#include "firewall_rule_operations.h"
#include "host_tree_reading.h"
#include "platform.h"
#include "registry_reading.h"
#include "services/firewall/firewall_policy.h"
#include "services/network/network_location.h"
#include "temporary_machine.h"
#include "winsim/testing.h"

namespace {

using winsim::services::NetworkCategory;

// The path names no hive: the helpers below open it under HKEY_LOCAL_MACHINE. The three profile
// keys and the FirewallRules key hang directly off it.
const wchar_t* const kPolicyKey =
    L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";
const std::wstring kRules = std::wstring(kPolicyKey) + L"\\FirewallRules";
const std::wstring kStandardList =
    std::wstring(kPolicyKey) + L"\\StandardProfile\\AuthorizedApplications\\List";
const std::wstring kDomainList =
    std::wstring(kPolicyKey) + L"\\DomainProfile\\AuthorizedApplications\\List";
// The HRESULT form of the Win32 error ERROR_FILE_NOT_FOUND: 0x8007 marks a Win32 code and the low
// word is that code, 2.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070002u);
const std::wstring kGame = L"C:\\Games\\Game.exe";

// Turns the process into a standard user for the lifetime of the object. The destructor unsets the
// variable rather than restoring an earlier value, so these objects must not be nested. Declare
// one only after the setup that has to write, since later changes in that scope are refused.
class StandardUser {
public:
    StandardUser() { setenv("WINSIM_ELEVATED", "0", 1); }
    ~StandardUser() { unsetenv("WINSIM_ELEVATED"); }
};

// The value names of a key of HKEY_LOCAL_MACHINE, in order.
std::vector<std::wstring> ValueNames(const std::wstring& key) {
    return ValueNames(HKEY_LOCAL_MACHINE, key);
}

// Writes the raw value straight into the registry, past the firewall's own checks, so that a test
// can plant data the interfaces would refuse. The key is created when absent. The ASSERT needs a
// function returning void and leaves only this helper: the calling test runs on after a failure
// here.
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
    // The size is in bytes and counts the terminating null: for a text of 4 characters, 5 *
    // sizeof(wchar_t) bytes are stored.
    SetValue(key, name, REG_SZ, text.c_str(),
             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void SetDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    SetValue(key, name, REG_DWORD, &value, sizeof(value));
}

bool KeyExists(const std::wstring& key) {
    HKEY opened = nullptr;
    // Whatever the reason the key cannot be opened, it counts as absent, so a denied read would
    // look the same as a missing key.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

// A braced upper-case GUID, as rules made through the interfaces are named.
bool IsBracedGuid(const std::wstring& name) {
    static const std::wstring pattern = L"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    if (name.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool hex =
            (name[i] >= L'0' && name[i] <= L'9') || (name[i] >= L'A' && name[i] <= L'F');
        // The pattern decides what is checked: at an X the character must be a hex digit,
        // elsewhere it must equal the brace or hyphen itself. Lower-case digits fail, because only
        // 0-9 and A-F count as hex here.
        if (pattern[i] == L'X' ? !hex : name[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// The rules a new machine holds: a few predefined ones, named by readable ids; those a program
// and the tests make are named by braced GUIDs.
const std::vector<std::wstring> kPredefinedRules = {L"CoreNet-DHCP-In", L"CoreNet-DHCPV6-In",
                                                    L"CoreNet-IGMP-In", L"CoreNet-ICMP6-NDA-In"};
// The programs of those rules, as the legacy interface lists them: svchost.exe and System.
constexpr long kPredefinedPrograms = 2;

// The names of the rules beyond the predefined ones, in order.
std::vector<std::wstring> MadeRuleNames() {
    // Filtering by name keeps a test independent of what a new machine already holds. A predefined
    // rule added to the machine has to be added to kPredefinedRules too, or it shows up here as
    // one a test made.
    std::vector<std::wstring> names;
    for (const std::wstring& name : ValueNames(kRules)) {
        if (std::find(kPredefinedRules.begin(), kPredefinedRules.end(), name) ==
            kPredefinedRules.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// The data of every rule beyond the predefined ones, sorted (their names are new GUIDs).
std::vector<std::wstring> Rules() {
    std::vector<std::wstring> rules;
    for (const std::wstring& name : MadeRuleNames()) {
        rules.push_back(StringValue(HKEY_LOCAL_MACHINE, kRules, name));
    }
    std::sort(rules.begin(), rules.end());
    return rules;
}

// The two rules an authorized application becomes, TCP first.
std::vector<std::wstring> RulesFor(const std::wstring& path, const std::wstring& name,
                                   const std::wstring& active = L"TRUE",
                                   const std::wstring& profile = L"Public",
                                   const std::wstring& addresses = L"") {
    // Protocol 17 is UDP and 6 is TCP. 17 is put first because Rules() sorts the data as text and
    // "17" sorts before "6", so for a single program the two vectors compare equal without sorting
    // this one. The addresses go in unchanged between Profile and App and must bring their own
    // closing bar, as in "RA4=LocalSubnet|RA6=LocalSubnet|".
    std::vector<std::wstring> rules;
    for (const wchar_t* protocol : {L"17", L"6"}) {
        // The version token a Windows 11 writes.
        rules.push_back(L"v2.30|Action=Allow|Active=" + active + L"|Dir=In|Protocol=" + protocol +
                        L"|Profile=" + profile + L"|" + addresses + L"App=" + path + L"|Name=" +
                        name + L"|");
    }
    return rules;
}

// Keeps a null string apart from an empty one in comparisons and failure messages; building a
// std::wstring from the null pointer would be undefined.
std::wstring TextOf(const Bstr& text) {
    return text ? std::wstring(text.Get()) : L"<null>";
}

// A thread in its apartment, the current profile and its list, for the tests that talk to
// the simulated objects directly.
class SimulatedFirewallTest : public ::testing::Test {
protected:
    // The profile is fetched once, while the new machine is still on its public network. A test
    // that changes the network afterwards still holds the public profile here and must call
    // FirewallCurrentProfile() again for the new one.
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
        // Only the result of Add is handed back, for the caller to judge. Trouble in creating or
        // filling the entry is recorded as a test failure on the spot, so an expected E_INVALIDARG
        // or E_ACCESSDENIED can come from Add alone.
        return list->Add(entry.Get());
    }

    // The programs listed beyond the predefined rules' ones.
    long Count() {
        // Starting at -1 makes a get_Count that writes nothing visible: the result is then -1 - 2
        // = -3, which no test expects.
        long count = -1;
        EXPECT_EQ(list->get_Count(&count), S_OK);
        return count - kPredefinedPrograms;
    }

    // The order of these members matters. They are destroyed in reverse, so the interface pointers
    // are released first, then the apartment is left, and the temporary machine goes last. Moving
    // a pointer above apartment_ would release an object after its apartment has ended.
    TemporaryMachine machine_;
    ComApartment apartment_;
    ComPtr<INetFwProfile> profile;
    ComPtr<INetFwAuthorizedApplications> list;
};

TEST_F(SimulatedFirewallTest,
       NewMachineHasThreeProfilesOnWithExceptionsAllowedAndOnlyPredefinedRules) {
    // The out variables start at values other than the expected ones, so that a getter which
    // succeeds without writing its result is caught. The shared VARIANT_BOOL works the same way:
    // it is TRUE from the first getter when the second must set it to FALSE.
    NET_FW_PROFILE_TYPE type = NET_FW_PROFILE_TYPE_MAX;
    EXPECT_EQ(profile->get_Type(&type), S_OK);
    // A new Windows 11 is on a public network: the legacy interface reaches the public profile,
    // for which its enumeration has no name.
    EXPECT_EQ(type, winsim::services::kPublicProfileType);
    VARIANT_BOOL value = VARIANT_FALSE;
    EXPECT_EQ(profile->get_FirewallEnabled(&value), S_OK);
    EXPECT_EQ(value, VARIANT_TRUE);
    EXPECT_EQ(profile->get_ExceptionsNotAllowed(&value), S_OK);
    EXPECT_EQ(value, VARIANT_FALSE);
    EXPECT_EQ(Count(), 0);
    for (const wchar_t* name : {L"DomainProfile", L"StandardProfile", L"PublicProfile"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const std::wstring key = std::wstring(kPolicyKey) + L"\\" + name;
        // Comparing the whole vector pins the order of the two values and also shows that the
        // profile key holds no others.
        EXPECT_EQ(ValueNames(key),
                  (std::vector<std::wstring>{L"EnableFirewall", L"DoNotAllowExceptions"}));
        EXPECT_FALSE(KeyExists(key + L"\\AuthorizedApplications"));
    }
    EXPECT_TRUE(KeyExists(kRules));
    // The predefined rules, in the version token of the machine's Windows.
    EXPECT_EQ(ValueNames(kRules), kPredefinedRules);
    for (const std::wstring& name : kPredefinedRules) {
        // rfind with position 0 can match only at the start of the text, so this is a test for a
        // prefix.
        EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kRules, name).rfind(L"v2.30|Action=Allow|", 0),
                  0u)
            << testing::PrintToString(name);
    }
}

TEST_F(SimulatedFirewallTest, NewEntryBecomesTwoInboundAllowRulesNamedByGuids) {
    ASSERT_EQ(AddEntry(kGame.c_str(), L"Game"), S_OK);
    // One program makes two values because a rule carries a single protocol, one for 17 and one
    // for 6. The GUIDs are new on each run, so only their form can be checked and the data is
    // compared separately.
    const std::vector<std::wstring> names = MadeRuleNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(IsBracedGuid(names[0])) << testing::PrintToString(names[0]);
    EXPECT_TRUE(IsBracedGuid(names[1])) << testing::PrintToString(names[1]);
    EXPECT_EQ(Rules(), RulesFor(kGame, L"Game"));
    // The list the platform once kept under the profile key stays absent: the entry lives in the
    // rules only, and Count() is derived from them.
    EXPECT_FALSE(KeyExists(kStandardList));
    EXPECT_EQ(Count(), 1);

    // The question is asked in another case on purpose. The lookup ignores case, while the entry
    // found gives back the path as it was stored.
    Bstr path(L"c:\\games\\GAME.EXE");
    ComPtr<INetFwAuthorizedApplication> entry;
    ASSERT_EQ(list->Item(path.Get(), entry.Receive()), S_OK);
    Bstr text;
    EXPECT_EQ(entry->get_ProcessImageFileName(text.Receive()), S_OK);
    EXPECT_EQ(TextOf(text), kGame);
    EXPECT_EQ(entry->get_RemoteAddresses(text.Receive()), S_OK);
    // A rule without RA4 and RA6 fields admits any remote address, which the legacy interface
    // expresses as "*" and as the scope for all.
    EXPECT_EQ(TextOf(text), L"*");
    NET_FW_SCOPE scope = NET_FW_SCOPE_MAX;
    EXPECT_EQ(entry->get_Scope(&scope), S_OK);
    EXPECT_EQ(scope, NET_FW_SCOPE_ALL);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(entry->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
}

TEST_F(SimulatedFirewallTest, AddingAListedPathInAnyCaseReplacesItsRules) {
    ASSERT_EQ(AddEntry(kGame.c_str(), L"Old"), S_OK);
    ASSERT_EQ(AddEntry(L"C:\\Games\\Other.exe", L"Other"), S_OK);
    // The path matches the first entry apart from its case, so this replaces that entry instead of
    // adding a third. Both the new name and the new spelling of the path are stored, and the two
    // programs left have four rules.
    ASSERT_EQ(AddEntry(L"c:\\GAMES\\game.EXE", L"New"), S_OK);
    EXPECT_EQ(Count(), 2);
    std::vector<std::wstring> expected = RulesFor(L"C:\\Games\\Other.exe", L"Other");
    for (const std::wstring& rule : RulesFor(L"c:\\GAMES\\game.EXE", L"New")) {
        expected.push_back(rule);
    }
    // Protocol comes before App in the data, so the rules of the two programs interleave once
    // sorted: both rules for 17 come first, then both for 6. The expected list, built program by
    // program, has to be sorted the same way.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Rules(), expected);
}

TEST_F(SimulatedFirewallTest, RemovingAnUnlistedProgramSucceedsAndChangesNothing) {
    ASSERT_EQ(AddEntry(kGame.c_str(), L"Game"), S_OK);
    const std::vector<std::wstring> before = Rules();
    // One letter short of the listed path: the whole path has to match, and a mere prefix must
    // neither be found nor removed.
    Bstr path(L"C:\\Games\\Game.ex");
    ComPtr<INetFwAuthorizedApplication> entry;
    EXPECT_EQ(list->Item(path.Get(), entry.Receive()), kNotFound);
    EXPECT_FALSE(entry);
    EXPECT_EQ(list->Remove(path.Get()), S_OK);
    EXPECT_EQ(Rules(), before);
    Bstr listed(L"C:\\GAMES\\GAME.EXE");
    EXPECT_EQ(list->Remove(listed.Get()), S_OK);
    EXPECT_TRUE(Rules().empty());
    // Removing the same program again still succeeds, so a caller need not check first. Item
    // differs: it reports an unlisted path as not found.
    EXPECT_EQ(list->Remove(listed.Get()), S_OK);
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
    // Both attempts to set a path were refused, so the entry still has none, and Add must refuse
    // it. Otherwise a rule without a program could reach the store.
    EXPECT_EQ(list->Add(entry.Get()), E_INVALIDARG);
    EXPECT_EQ(list->Remove(empty.Get()), E_INVALIDARG);
    EXPECT_EQ(Count(), 0);
}

TEST_F(SimulatedFirewallTest, NamesAndPathsSurviveTheRuleExactly) {
    // Each case carries characters that could be taken for syntax or be damaged in storage. With
    // the name "=" the field reads "Name==", so it has to be split at its first equals sign; the
    // path with x=y.exe needs the same. Colons, quotes, backslashes, line breaks and characters
    // beyond ASCII have to come back unchanged.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Games\\Game.exe", L"a:b=Enabled:c"},
        {L"C:\\Games\\Game.exe", L"Say \"hi\" \\ back\\"},
        {L"C:\\Spiele\\Über.exe", L"Jeu d'été — 試合 ★"},
        {L"C:\\Games\\x=y.exe", L"="},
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
        // Most cases use the same path, so each one is removed before the next. The check for an
        // empty store after the loop relies on this as well.
        EXPECT_EQ(list->Remove(pathText.Get()), S_OK);
    }
    // A bar would end the field early: such a name is refused and nothing is written.
    EXPECT_EQ(AddEntry(kGame.c_str(), L"a|Action=Block"), E_INVALIDARG);
    EXPECT_TRUE(Rules().empty());
}

TEST_F(SimulatedFirewallTest, EntryHandedOutByItemChangesItsRules) {
    ASSERT_EQ(AddEntry(kGame.c_str(), L"Game"), S_OK);
    Bstr path(kGame.c_str());
    ComPtr<INetFwAuthorizedApplication> entry;
    ASSERT_EQ(list->Item(path.Get(), entry.Receive()), S_OK);
    // An entry obtained from Item writes through: each put changes the stored rules at once, with
    // no further Add. Both rules of the program change together, and the local subnet scope
    // becomes one RA4 and one RA6 field in each.
    EXPECT_EQ(entry->put_Enabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(entry->put_Scope(NET_FW_SCOPE_LOCAL_SUBNET), S_OK);
    EXPECT_EQ(Rules(),
              RulesFor(kGame, L"Game", L"FALSE", L"Public", L"RA4=LocalSubnet|RA6=LocalSubnet|"));
    // The program is still listed at this point, but being listed is not enough: its rules must
    // also be active.
    EXPECT_FALSE(FirewallCanLaunch(kGame.c_str()));

    // Remote addresses with a colon or a bar cannot be kept.
    for (const wchar_t* addresses : {L"fe80::1", L"10.0.0.1|Action=Block"}) {
        Bstr text(addresses);
        EXPECT_EQ(entry->put_RemoteAddresses(text.Get()), E_INVALIDARG);
    }
    EXPECT_EQ(entry->put_Scope(NET_FW_SCOPE_CUSTOM), E_INVALIDARG);
}

// One value planted in the rules key and what the firewall should make of it. Where listed is
// false, enabled is false too, since there is no entry to ask; the launch check expects both to be
// true.
struct RuleCase {
    const char* name;
    std::wstring data;
    std::wstring asked; // the path the program is asked about
    bool listed;
    bool enabled;
};

// GoogleTest finds this overload through the argument's type and prints the case by its name
// instead of dumping the bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

// Ends with a bar so that a case can append further fields directly. It must stay above
// kRuleCases, as kGame does: objects in one source file are initialized from top to bottom, and
// the table copies from both while it is built.
const std::wstring kAllow = L"v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=6|";

// A field the grammar does not know is ignored, but a bad value in a known one, such as
// Active=MAYBE or Protocol=tcp, voids the whole rule. So do a missing version, a field without an
// equals sign and a missing last bar. A rule without Profile applies to all profiles. Variables
// are expanded on both sides before comparing, while an unknown one is compared as written.
// Inactive is the one case that is listed yet may not launch.
const RuleCase kRuleCases[] = {
    {"WrittenByHand", kAllow + L"Profile=Public|App=C:\\Games\\Game.exe|Name=G|", kGame, true,
     true},
    {"UnknownFieldsAndNoProfile",
     L"v2.33|Action=Allow|Active=TRUE|Dir=In|LPort=27015|EmbedCtxt=@x.dll,-1|"
     L"App=C:\\Games\\Game.exe|Name=G|Future=1|",
     kGame, true, true},
    {"PathInAnotherCase", kAllow + L"App=c:\\GAMES\\game.EXE|", kGame, true, true},
    {"VariableInTheRule", kAllow + L"App=%SystemDrive%\\Games\\Game.exe|", kGame, true, true},
    {"VariableInTheQuestion", kAllow + L"App=C:\\Program Files\\G\\g.exe|",
     L"%programfiles%\\G\\g.exe", true, true},
    {"UnknownVariableStaysAsWritten", kAllow + L"App=%NoSuchThing%\\Game.exe|",
     L"%NOSUCHTHING%\\Game.exe", true, true},
    {"SeveralProfiles", kAllow + L"Profile=Domain|Profile=Public|App=C:\\Games\\Game.exe|", kGame,
     true, true},
    {"Inactive", L"v2.10|Action=Allow|Active=FALSE|Dir=In|App=C:\\Games\\Game.exe|", kGame, true,
     false},
    {"OtherProfileOnly", kAllow + L"Profile=Private|App=C:\\Games\\Game.exe|", kGame, false, false},
    {"Outbound", L"v2.10|Action=Allow|Active=TRUE|Dir=Out|App=C:\\Games\\Game.exe|", kGame, false,
     false},
    {"Block", L"v2.10|Action=Block|Active=TRUE|Dir=In|App=C:\\Games\\Game.exe|", kGame, false,
     false},
    {"NoApp", kAllow + L"Name=Everything|", kGame, false, false},
    {"UnknownActive", L"v2.10|Action=Allow|Active=MAYBE|Dir=In|App=C:\\Games\\Game.exe|", kGame,
     false, false},
    {"UnknownProfile", kAllow + L"Profile=Home|App=C:\\Games\\Game.exe|", kGame, false, false},
    {"ProtocolNotANumber", L"v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=tcp|App=C:\\G.exe|",
     L"C:\\G.exe", false, false},
    {"CutShort", kAllow + L"App=C:\\Games\\Game.exe", kGame, false, false},
    {"NoVersion", L"Action=Allow|Active=TRUE|Dir=In|App=C:\\Games\\Game.exe|", kGame, false, false},
    {"FieldWithoutEquals", kAllow + L"App=C:\\Games\\Game.exe|Oops|", kGame, false, false},
    {"Empty", L"", kGame, false, false},
};

class FirewallRuleGrammarTest : public SimulatedFirewallTest,
                                public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FirewallRuleGrammarTest, ARuleCountsWhenItParsesAndAuthorizesTheProgram) {
    const RuleCase& c = GetParam();
    // The fixture fetched its list before this write. That the list still sees the value shows it
    // reads the registry on demand and keeps no copy.
    SetString(kRules, L"{00000000-0000-0000-0000-000000000001}", c.data);
    Bstr asked(c.asked.c_str());
    ComPtr<INetFwAuthorizedApplication> entry;
    EXPECT_EQ(list->Item(asked.Get(), entry.Receive()), c.listed ? S_OK : kNotFound);
    EXPECT_EQ(Count(), c.listed ? 1 : 0);
    if (entry) {
        VARIANT_BOOL enabled = VARIANT_FALSE;
        EXPECT_EQ(entry->get_Enabled(&enabled), S_OK);
        EXPECT_EQ(enabled != VARIANT_FALSE, c.enabled);
    }
    EXPECT_EQ(FirewallCanLaunch(c.asked.c_str()), c.listed && c.enabled);

    // Nothing about the value stops the firewall: the program can be added and removed.
    EXPECT_EQ(FirewallAdd(c.asked.c_str(), L"Added"), S_OK);
    // For a case listed but inactive, adding the program has to bring an active entry, so the
    // answer must be true here whatever the planted value was.
    EXPECT_TRUE(FirewallCanLaunch(c.asked.c_str()));
    EXPECT_EQ(FirewallRemove(c.asked.c_str()), S_OK);
    EXPECT_FALSE(FirewallCanLaunch(c.asked.c_str()));
    // Only unlisted cases are compared. For a listed one the add and the remove above rightly
    // replace, rewrite or delete the planted value.
    if (!c.listed) {
        // A value that is no rule of the program is left as it was.
        EXPECT_EQ(
            StringValue(HKEY_LOCAL_MACHINE, kRules, L"{00000000-0000-0000-0000-000000000001}"),
            c.data);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, FirewallRuleGrammarTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             // The name becomes part of the test's name, so GoogleTest requires it
                             // to be unique in the table and made of letters and digits only.
                             return std::string(info.param.name);
                         });

TEST_F(SimulatedFirewallTest, ValueOfAnotherTypeIsNoRule) {
    const DWORD number = 1;
    SetValue(kRules, L"{00000000-0000-0000-0000-000000000001}", REG_DWORD, &number, sizeof(number));
    EXPECT_FALSE(FirewallCanLaunch(kGame.c_str()));
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(FirewallRemove(kGame.c_str()), S_OK);
    // A value that is not a string is skipped when reading and is also left in place by the
    // removal, so it is still there to be counted.
    EXPECT_EQ(MadeRuleNames().size(), 1u);
}

TEST_F(SimulatedFirewallTest, RemovingKeepsARuleForTheOtherProfilesItAppliesTo) {
    // Removal works on the current profile only, here Public. The first rule names no profile and
    // so applies to all three: it is rewritten with the remaining two, Domain and Private,
    // appended at its end, and the unknown field Future=1 is kept. The second applies to Public
    // alone, so nothing would remain of it and its value is deleted.
    SetString(kRules, L"{00000000-0000-0000-0000-000000000001}",
              L"v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=6|App=C:\\Games\\Game.exe|Name=G|"
              L"Future=1|");
    SetString(kRules, L"{00000000-0000-0000-0000-000000000002}",
              L"v2.10|Action=Allow|Active=TRUE|Dir=In|Profile=Public|App=C:\\Games\\Game.exe|");
    EXPECT_EQ(FirewallRemove(kGame.c_str()), S_OK);
    EXPECT_EQ(MadeRuleNames(),
              std::vector<std::wstring>{L"{00000000-0000-0000-0000-000000000001}"});
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kRules, L"{00000000-0000-0000-0000-000000000001}"),
              L"v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=6|App=C:\\Games\\Game.exe|Name=G|"
              L"Future=1|Profile=Domain|Profile=Private|");
    EXPECT_FALSE(FirewallCanLaunch(kGame.c_str()));
}

TEST_F(SimulatedFirewallTest, StandardUserChangesNothing) {
    ASSERT_EQ(AddEntry(kGame.c_str(), L"Game"), S_OK);
    Bstr path(kGame.c_str());
    ComPtr<INetFwAuthorizedApplication> listed;
    ASSERT_EQ(list->Item(path.Get(), listed.Receive()), S_OK);
    const auto database = machine_.Directory() / "registry" / "HKLM.db";
    // The database has a write-ahead log beside it, where a change may land before it reaches the
    // main file. Reading both as raw bytes shows even a write that would leave the visible values
    // the same.
    const auto stored = [&] { return ReadFile(database) + ReadFile(database.string() + "-wal"); };
    const std::string before = stored();

    // Declared only now because the entry above had to be added with full rights. It holds to the
    // end of the test, so every call below runs as a standard user.
    StandardUser user;
    EXPECT_EQ(AddEntry(L"C:\\Games\\Other.exe", L"Other"), E_ACCESSDENIED);
    // Replacing a listed program is tried as well as adding a new one: a replacement must not drop
    // the old rules before it finds that it cannot write the new ones.
    EXPECT_EQ(AddEntry(kGame.c_str(), L"Renamed"), E_ACCESSDENIED);
    EXPECT_EQ(list->Remove(path.Get()), E_ACCESSDENIED);
    EXPECT_EQ(listed->put_Enabled(VARIANT_FALSE), E_ACCESSDENIED);
    EXPECT_EQ(profile->put_ExceptionsNotAllowed(VARIANT_TRUE), E_ACCESSDENIED);
    EXPECT_EQ(FirewallAdd(L"C:\\Games\\Other.exe", L"Other"), E_ACCESSDENIED);
    EXPECT_EQ(FirewallRemove(kGame.c_str()), E_ACCESSDENIED);
    EXPECT_EQ(stored(), before);

    // Reading needs no administrator, and the refused change left the entry as it was.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    EXPECT_EQ(listed->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    EXPECT_TRUE(FirewallCanLaunch(kGame.c_str()));
}

// A network with its profile's two switches, and whether a listed program may then launch. In the
// cases below the answer follows exceptionsAllowed; PrivateFirewallOff shows that firewallOn does
// not alter it.
struct ProfileCase {
    const char* name;
    NetworkCategory network;
    bool firewallOn;
    bool exceptionsAllowed;
    bool listedMayLaunch;
};

void PrintTo(const ProfileCase& c, std::ostream* out) {
    *out << c.name;
}

class FirewallProfileTest : public SimulatedFirewallTest,
                            public ::testing::WithParamInterface<ProfileCase> {};

// Whether the firewall is on is not asked: with it off, an unlisted program still may not
// launch.
TEST_P(FirewallProfileTest, CanLaunchFollowsTheCurrentProfile) {
    const ProfileCase& c = GetParam();
    // Indexed by the numeric value of NetworkCategory, so the order must be that of the
    // enumeration: public, private, domain. The private profile's key is called StandardProfile.
    // The array of names further down relies on the same order.
    const wchar_t* const profiles[] = {L"\\PublicProfile", L"\\StandardProfile",
                                       L"\\DomainProfile"};
    const std::wstring profileKey =
        std::wstring(kPolicyKey) + profiles[static_cast<unsigned>(c.network)];
    if (c.network == NetworkCategory::DomainAuthenticated) {
        // A machine in a domain, as it always was: the domain profile is in force.
        SetString(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", L"Domain",
                  L"corp.example");
    } else {
        ASSERT_TRUE(winsim::services::MoveToNetwork(c.network));
    }
    SetDword(profileKey, L"EnableFirewall", c.firewallOn ? 1 : 0);
    // The registry value states the opposite of the field in the case: exceptions allowed is
    // stored as 0, not allowed as 1.
    SetDword(profileKey, L"DoNotAllowExceptions", c.exceptionsAllowed ? 0 : 1);
    // The network has to be set before this call, because the new rules take the profile in force
    // at that moment. On a private network they carry Profile=Private.
    ASSERT_EQ(FirewallAdd(kGame.c_str(), L"Game"), S_OK);
    const wchar_t* const names[] = {L"Public", L"Private", L"Domain"};
    EXPECT_EQ(Rules(), RulesFor(kGame, L"Game", L"TRUE", names[static_cast<unsigned>(c.network)]));
    EXPECT_EQ(FirewallCanLaunch(kGame.c_str()), c.listedMayLaunch);
    // Checked in every case: no combination of switches lets an unlisted program launch, not even
    // a firewall that is off.
    EXPECT_FALSE(FirewallCanLaunch(L"C:\\Games\\Other.exe"));
}

const ProfileCase kProfileCases[] = {
    {"Public", NetworkCategory::Public, true, true, true},
    {"PublicWithoutExceptions", NetworkCategory::Public, true, false, false},
    {"Private", NetworkCategory::Private, true, true, true},
    {"PrivateWithoutExceptions", NetworkCategory::Private, true, false, false},
    {"PrivateFirewallOff", NetworkCategory::Private, false, true, true},
    {"Domain", NetworkCategory::DomainAuthenticated, true, true, true},
    {"DomainWithoutExceptions", NetworkCategory::DomainAuthenticated, true, false, false},
};

// Runs the test once per row of the table, each time on a temporary machine of its own, so the
// network and switches of one case do not reach the next.
INSTANTIATE_TEST_SUITE_P(Profiles, FirewallProfileTest, ::testing::ValuesIn(kProfileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SimulatedFirewallTest, LeavingTheDomainLeavesItsRulesBehind) {
    // A Domain value in the TCP/IP parameters puts the domain profile in force, so the program
    // added next gets rules with Profile=Domain.
    SetString(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", L"Domain",
              L"corp.example");
    EXPECT_EQ(FirewallAdd(kGame.c_str(), L"Game"), S_OK);
    EXPECT_TRUE(FirewallCanLaunch(kGame.c_str()));
    // The profile held since before still is the public one.
    EXPECT_EQ(Count(), 0);
    SetString(L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", L"Domain", L"");
    // Nothing has removed the rules. They are still stored with Profile=Domain, but that is no
    // longer the current profile, so they do not count.
    EXPECT_FALSE(FirewallCanLaunch(kGame.c_str()));
}

// The rule interface's rules, read through the interface: each rule's program, name, group,
// profiles and whether it is enabled, for the rules that name a program.
struct RuleSeen {
    std::wstring application;
    std::wstring name;
    std::wstring grouping;
    long profiles;
    long protocol;
    bool enabled;
    // Equality and ordering both go through this tuple, so a field added to the struct must be
    // added here or comparisons will ignore it. The tuple holds references and is valid only as
    // long as the rule itself.
    auto Tied() const { return std::tie(application, name, grouping, profiles, protocol, enabled); }
    bool operator==(const RuleSeen& other) const { return Tied() == other.Tied(); }
    bool operator<(const RuleSeen& other) const { return Tied() < other.Tied(); }
};

void PrintTo(const RuleSeen& rule, std::ostream* out) {
    *out << testing::PrintToString(rule.application) << " " << testing::PrintToString(rule.name)
         << " " << testing::PrintToString(rule.grouping) << " " << rule.profiles << " "
         << rule.protocol << (rule.enabled ? " enabled" : " disabled");
}

ComPtr<INetFwRules> PolicyRules() {
    ComPtr<INetFwPolicy2> policy;
    EXPECT_EQ(CoCreateInstance(kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, kIidINetFwPolicy2,
                               policy.ReceiveVoid()),
              S_OK);
    ComPtr<INetFwRules> rules;
    EXPECT_EQ(policy->get_Rules(rules.Receive()), S_OK);
    // The policy object is released on return while the rules collection lives on, so the
    // collection must be usable without the caller holding the policy.
    return rules;
}

// The rules of one program, sorted.
std::vector<RuleSeen> RulesSeen(const std::wstring& program) {
    ComPtr<INetFwRules> rules = PolicyRules();
    ComPtr<IUnknown> unknown;
    // The collection hands out its enumerator as a plain IUnknown, as automation collections do,
    // so the enumeration interface has to be asked for separately.
    EXPECT_EQ(rules->get__NewEnum(unknown.Receive()), S_OK);
    ComPtr<IEnumVARIANT> enumeration;
    EXPECT_EQ(unknown->QueryInterface(kIidIEnumVARIANT, enumeration.ReceiveVoid()), S_OK);
    std::vector<RuleSeen> seen;
    for (;;) {
        // Declared inside the loop so that each item's reference is released before the next one
        // is fetched.
        Variant item;
        ULONG fetched = 0;
        // At the end Next returns S_FALSE, having fetched nothing. Only S_OK continues, so an
        // error ends the loop as well instead of repeating it forever.
        if (enumeration->Next(1, item.Receive(), &fetched) != S_OK) {
            break;
        }
        EXPECT_EQ(item.Get().vt, VT_DISPATCH);
        ComPtr<INetFwRule> rule;
        EXPECT_EQ(item.Get().pdispVal->QueryInterface(kIidINetFwRule, rule.ReceiveVoid()), S_OK);
        Bstr application;
        Bstr name;
        Bstr grouping;
        RuleSeen one{};
        VARIANT_BOOL enabled = VARIANT_FALSE;
        EXPECT_EQ(rule->get_ApplicationName(application.Receive()), S_OK);
        EXPECT_EQ(rule->get_Name(name.Receive()), S_OK);
        EXPECT_EQ(rule->get_Grouping(grouping.Receive()), S_OK);
        EXPECT_EQ(rule->get_Profiles(&one.profiles), S_OK);
        EXPECT_EQ(rule->get_Protocol(&one.protocol), S_OK);
        EXPECT_EQ(rule->get_Enabled(&enabled), S_OK);
        // The getters above run for each rule in the store, predefined ones included; only the
        // results are filtered. The comparison is exact, so the program must be given in the case
        // in which it was stored.
        if (TextOf(application) == program) {
            one.application = TextOf(application);
            one.name = TextOf(name);
            one.grouping = TextOf(grouping);
            one.enabled = enabled != VARIANT_FALSE;
            seen.push_back(one);
        }
    }
    // The rules are stored under new GUIDs, so the order in which they are enumerated is not one a
    // test could predict.
    std::sort(seen.begin(), seen.end());
    return seen;
}

std::vector<RuleSeen> TwoRules(const std::wstring& program, const std::wstring& name,
                               const std::wstring& grouping, long profiles) {
    // Already in the order RulesSeen returns: the protocol is a number here, so 6 comes before 17,
    // the reverse of the text order in RulesFor.
    return {{program, name, grouping, profiles, 6, true},
            {program, name, grouping, profiles, 17, true}};
}

// A rule made through either interface is one value of the same store, seen through both.
TEST_F(SimulatedFirewallTest, RulesMadeThroughEitherInterfaceAreSeenThroughTheOther) {
    const std::wstring other = L"C:\\Games\\Other.exe";
    ASSERT_EQ(FirewallAdd(kGame.c_str(), L"Legacy"), S_OK);
    EXPECT_EQ(RulesSeen(kGame), TwoRules(kGame, L"Legacy", L"", NET_FW_PROFILE2_PUBLIC));
    EXPECT_TRUE(FirewallCanLaunchInCurrentProfiles(kGame.c_str()));

    // The profiles are bits: private is 2 and public is 4, so the rules carry 6. Each rule stores
    // both profiles; there is no separate rule per profile.
    ASSERT_EQ(FirewallAddForProfiles(other.c_str(), L"New",
                                     NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC),
              S_OK);
    EXPECT_EQ(RulesSeen(other), TwoRules(other, L"New", kTarquentRuleGroup,
                                         NET_FW_PROFILE2_PRIVATE | NET_FW_PROFILE2_PUBLIC));
    Bstr path(other.c_str());
    ComPtr<INetFwAuthorizedApplication> entry;
    EXPECT_EQ(list->Item(path.Get(), entry.Receive()), S_OK);
    EXPECT_TRUE(FirewallCanLaunch(other.c_str()));
    // Counts programs, not rules: the two programs have four rules between them.
    EXPECT_EQ(Count(), 2);

    // The legacy interface takes the current profile out of the option's rules too.
    EXPECT_EQ(FirewallRemove(other.c_str()), S_OK);
    // Public is the current profile, so it is taken out of the mask: 6 becomes 2, and both rules
    // stay for the private profile with their group intact.
    EXPECT_EQ(RulesSeen(other),
              TwoRules(other, L"New", kTarquentRuleGroup, NET_FW_PROFILE2_PRIVATE));
    EXPECT_FALSE(FirewallCanLaunchInCurrentProfiles(other.c_str()));
    EXPECT_EQ(FirewallRemoveForProfiles(other.c_str(), NET_FW_PROFILE2_ALL), S_OK);
    EXPECT_EQ(RulesSeen(other), std::vector<RuleSeen>{});

    // The option's -del never touches a rule it did not make.
    EXPECT_EQ(FirewallRemoveForProfiles(kGame.c_str(), NET_FW_PROFILE2_ALL), S_OK);
    EXPECT_EQ(RulesSeen(kGame), TwoRules(kGame, L"Legacy", L"", NET_FW_PROFILE2_PUBLIC));
    // Nor does an empty program become a rule for every program.
    EXPECT_EQ(FirewallAddForProfiles(L"", L"All", NET_FW_PROFILE2_ALL), E_INVALIDARG);
    EXPECT_EQ(Rules(), RulesFor(kGame, L"Legacy"));
}

TEST_F(SimulatedFirewallTest, RuleInterfaceFollowsTheNetworkAndTheStore) {
    ComPtr<INetFwPolicy2> policy;
    ASSERT_EQ(CoCreateInstance(kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, kIidINetFwPolicy2,
                               policy.ReceiveVoid()),
              S_OK);
    long current = 0;
    EXPECT_EQ(policy->get_CurrentProfileTypes(&current), S_OK);
    EXPECT_EQ(current, NET_FW_PROFILE2_PUBLIC);
    ASSERT_TRUE(winsim::services::MoveToNetwork(NetworkCategory::Private));
    // The same policy object is asked again after the move: it looks up the current network on
    // each call and does not keep the one it was created on.
    EXPECT_EQ(policy->get_CurrentProfileTypes(&current), S_OK);
    EXPECT_EQ(current, NET_FW_PROFILE2_PRIVATE);

    // Blocking all inbound traffic is the profile's DoNotAllowExceptions; one profile at a time.
    EXPECT_EQ(policy->put_BlockAllInboundTraffic(NET_FW_PROFILE2_PRIVATE, VARIANT_TRUE), S_OK);
    VARIANT_BOOL blocked = VARIANT_FALSE;
    EXPECT_EQ(policy->get_BlockAllInboundTraffic(NET_FW_PROFILE2_PRIVATE, &blocked), S_OK);
    EXPECT_EQ(blocked, VARIANT_TRUE);
    // The legacy interface's current profile, the private one now, says the same.
    ComPtr<INetFwProfile> privateProfile = FirewallCurrentProfile();
    ASSERT_TRUE(privateProfile);
    VARIANT_BOOL notAllowed = VARIANT_FALSE;
    EXPECT_EQ(privateProfile->get_ExceptionsNotAllowed(&notAllowed), S_OK);
    EXPECT_EQ(notAllowed, VARIANT_TRUE);
    // Reading the switch for several profiles at once could have no single answer, so a mask with
    // more than one bit is refused.
    EXPECT_EQ(policy->get_BlockAllInboundTraffic(NET_FW_PROFILE2_ALL, &blocked), E_INVALIDARG);
    ASSERT_EQ(FirewallAddForProfiles(kGame.c_str(), L"Game", NET_FW_PROFILE2_ALL), S_OK);
    // The rules cover the private profile and are active, but the block set above overrides them.
    // Lifting it is enough to let the program launch; the rules need no change.
    EXPECT_FALSE(FirewallCanLaunchInCurrentProfiles(kGame.c_str()));
    EXPECT_EQ(policy->put_BlockAllInboundTraffic(NET_FW_PROFILE2_PRIVATE, VARIANT_FALSE), S_OK);
    EXPECT_TRUE(FirewallCanLaunchInCurrentProfiles(kGame.c_str()));

    // Item and Remove by name; a rule handed out writes its changes at once.
    ComPtr<INetFwRules> rules;
    ASSERT_EQ(policy->get_Rules(rules.Receive()), S_OK);
    long count = 0;
    EXPECT_EQ(rules->get_Count(&count), S_OK);
    // The program added above has two rules, one per protocol, both named "Game". A name is
    // therefore not unique in this collection.
    EXPECT_EQ(count, static_cast<long>(kPredefinedRules.size()) + 2);
    Bstr name(L"Game");
    ComPtr<INetFwRule> rule;
    // Item returns just one of the two rules of that name. The changes below reach only that rule,
    // which is why a single rewritten value is expected.
    ASSERT_EQ(rules->Item(name.Get(), rule.Receive()), S_OK);
    EXPECT_EQ(rule->put_Enabled(VARIANT_FALSE), S_OK);
    EXPECT_EQ(rule->put_Profiles(NET_FW_PROFILE2_DOMAIN), S_OK);
    Bstr bar(L"a|Action=Block");
    EXPECT_EQ(rule->put_Description(bar.Get()), E_INVALIDARG);
    EXPECT_EQ(rule->put_Profiles(0), E_INVALIDARG);
    // Protocol numbers run from 0 to 255 and 256 stands for any protocol, so 257 is the first
    // value out of range. Like the two refusals before it, this must leave the stored rule as it
    // was.
    EXPECT_EQ(rule->put_Protocol(257), E_INVALIDARG);
    std::vector<std::wstring> rewritten;
    for (const std::wstring& data : Rules()) {
        if (data.find(L"Active=FALSE") != std::wstring::npos) {
            rewritten.push_back(data);
        }
    }
    ASSERT_EQ(rewritten.size(), 1u);
    EXPECT_NE(rewritten[0].find(L"|Profile=Domain|"), std::wstring::npos)
        << testing::PrintToString(rewritten[0]);
    // Remove takes away one rule per call, even though two share the name: the count goes from two
    // beyond the predefined ones to one.
    EXPECT_EQ(rules->Remove(name.Get()), S_OK);
    EXPECT_EQ(rules->get_Count(&count), S_OK);
    EXPECT_EQ(count, static_cast<long>(kPredefinedRules.size()) + 1);
    Bstr absent(L"No such rule");
    ComPtr<INetFwRule> none;
    EXPECT_EQ(rules->Item(absent.Get(), none.Receive()), kNotFound);
    EXPECT_EQ(rules->Remove(absent.Get()), S_OK);

    // A standard user reads but writes nothing.
    const std::vector<std::wstring> before = Rules();
    StandardUser user;
    EXPECT_EQ(FirewallAddForProfiles(kGame.c_str(), L"Game", NET_FW_PROFILE2_ALL), E_ACCESSDENIED);
    EXPECT_EQ(FirewallRemoveForProfiles(kGame.c_str(), NET_FW_PROFILE2_ALL), E_ACCESSDENIED);
    EXPECT_EQ(Rules(), before);
    EXPECT_EQ(rules->get_Count(&count), S_OK);
}

TEST(SimulatedFirewallOperationsTest, LeaveNoObjectStringOrApartmentBehind) {
    // Does without the fixture, which holds an apartment and two interface pointers for the whole
    // test. The operations here have to set up and leave their own apartment, and the final check
    // needs a thread that is in none.
    TemporaryMachine machine;
    // The baselines are taken after the machine is created, so that only what the operations leave
    // behind can change them.
    const long objects = winsim::LiveObjectCount();
    const long strings = winsim::LiveStringCount();
    EXPECT_EQ(FirewallAdd(kGame.c_str(), L"Game"), S_OK);
    EXPECT_TRUE(FirewallCanLaunch(kGame.c_str()));
    EXPECT_EQ(FirewallRemove(kGame.c_str()), S_OK);
    EXPECT_FALSE(FirewallCanLaunch(kGame.c_str()));
    EXPECT_EQ(FirewallRemove(kGame.c_str()), S_OK);
    // A refused call has to clean up too: what it had created before failing must be released as
    // well, or the counts at the end would differ.
    EXPECT_EQ(FirewallAdd(L"", L"Game"), E_INVALIDARG);
    // The rule interface's operations too.
    EXPECT_EQ(FirewallAddForProfiles(kGame.c_str(), L"Game", NET_FW_PROFILE2_ALL), S_OK);
    EXPECT_TRUE(FirewallCanLaunchInCurrentProfiles(kGame.c_str()));
    // Removing one profile of three must leave the rules stored for the others. The launch check
    // is already false, and the next call clears away the rest.
    EXPECT_EQ(FirewallRemoveForProfiles(kGame.c_str(), NET_FW_PROFILE2_PUBLIC), S_OK);
    EXPECT_FALSE(FirewallCanLaunchInCurrentProfiles(kGame.c_str()));
    EXPECT_EQ(FirewallRemoveForProfiles(kGame.c_str(), NET_FW_PROFILE2_ALL), S_OK);
    EXPECT_EQ(winsim::LiveObjectCount(), objects);
    EXPECT_EQ(winsim::LiveStringCount(), strings);
    // Each operation left its own apartment: this thread is in none.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

} // namespace
