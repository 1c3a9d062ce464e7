// The registry of the simulated machine from the inside: the machine's layout, the store's
// databases, the text form, damaged stores, planted links,
// standard users and hostile names.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "com_test_helpers.h"
#include "core/machine.h"
#include "core/utf.h"
#include "host_tree_reading.h"
#include "machine/machine_layout.h"
#include "machine/simulated_classes.h"
#include "missing_windows_declarations.h"
#include "platform.h"
#include "registry/registry_import_export.h"
#include "registry/registry_store.h"
#include "registry/registry_text.h"
#include "registry_reading.h"
#include "services/accounts/user_account.h"
#include "temporary_machine.h"

namespace {

using winsim::registry::FormatRegistryText;
using winsim::registry::ParseRegistryText;
using winsim::registry::TextKey;

// Replaces the file's whole content, byte for byte. The stream is a temporary, so it is flushed
// and closed when the statement ends, and the next call can already read the file.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sets a REG_SZ value. With withNul false the size leaves the terminator out, so the value is
// stored without one. The size counts the caller's wchar_t characters, not the UTF-16 units of the
// store.
LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text, bool withNul = true) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t)));
}

// The names of a key's subkeys, in the order they are listed.
std::vector<std::wstring> SubkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    // The loop ends at the first call that fails, for whatever reason, so an error shows up as a
    // short or empty list. Buffer and length are declared inside the loop and start afresh for
    // every index; 256 characters hold the longest key name of 255 with its NUL.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name, length);
    }
}

// Reads a short string and answers with a marker where there is none: "<no key>" if the key cannot
// be opened, "<no value>" if the read fails. Tests also use this to ask whether a key exists, by
// naming a value that nobody sets. An empty subKey reads from the key itself, and a null name
// reads the default value.
std::wstring QueryString(HKEY key, const wchar_t* subKey, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return L"<no key>";
    }
    // The buffer starts as zeros, so shorter text stored without a NUL still ends properly. Text
    // that needs more than 256 characters fails the read and comes back as "<no value>".
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    const LONG status =
        RegQueryValueExW(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// Runs as a standard user for its lifetime.
class StandardUser {
public:
    // The setting is an environment variable of the whole process, so it also governs calls on
    // machines and handles made earlier.
    StandardUser() { setenv("WINSIM_ELEVATED", "0", 1); }
    // Removes the variable and does not restore an earlier value, so these objects cannot be
    // nested.
    ~StandardUser() { unsetenv("WINSIM_ELEVATED"); }
};

TEST(MachineLayoutTest, ANewMachineHasItsHivesDriveAndRegistrations) {
    // Seven is the version on which the Game Explorer's class is registered too, which the loop
    // over the simulated classes depends on.
    TemporaryMachine machine(WindowsVersion::Seven);
    // The marker for a missing value, not for a missing key, shows that Software is already there.
    // This registry call also comes before the database file is looked for.
    EXPECT_EQ(L"<no value>", QueryString(HKEY_CURRENT_USER, L"Software", L"Nothing"));
    EXPECT_TRUE(std::filesystem::is_regular_file(machine.Directory() / "registry" / "HKCU.db"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Directory() / "drive_c"));

    // Each simulated class must name the simulated server in the default value of its
    // InprocServer32 key, hence the null value name.
    for (const winsim::machine::SimulatedClass& simulated : winsim::machine::SimulatedClasses()) {
        const std::wstring path =
            L"Software\\Classes\\CLSID\\" + KeyForm(simulated.clsid) + L"\\InprocServer32";
        EXPECT_EQ(std::wstring(winsim::machine::kSimulatedServerPath),
                  QueryString(HKEY_LOCAL_MACHINE, path.c_str(), nullptr));
    }

    HKEY profile = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                            L"FirewallPolicy\\StandardProfile",
                            0, KEY_READ, &profile));
    for (const auto& [name, expected] :
         {std::pair{L"EnableFirewall", 1u}, std::pair{L"DoNotAllowExceptions", 0u}}) {
        // 99 is neither of the expected values, so a read that leaves the variable alone cannot
        // pass.
        DWORD value = 99;
        DWORD size = sizeof value;
        DWORD type = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(profile, name, nullptr, &type,
                                                  reinterpret_cast<BYTE*>(&value), &size));
        EXPECT_EQ(REG_DWORD, type);
        EXPECT_EQ(expected, value);
    }
    RegCloseKey(profile);
    HKEY rules = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                            L"FirewallPolicy\\FirewallRules",
                            0, KEY_READ, &rules));
    RegCloseKey(rules);
    // A few of Windows' predefined rules, named by their readable ids; no other.
    EXPECT_EQ(ValueNames(HKEY_LOCAL_MACHINE,
                         L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                         L"FirewallPolicy\\FirewallRules"),
              (std::vector<std::wstring>{L"CoreNet-DHCP-In", L"CoreNet-DHCPV6-In",
                                         L"CoreNet-IGMP-In", L"CoreNet-ICMP6-NDA-In"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(machine.Directory() / "registry" / "HKLM.db"));
}

// The version decides whether the Game Explorer is there, and what the machine says it is.
TEST(MachineLayoutTest, TheVersionDecidesTheGameExplorerAndTheCurrentVersionValues) {
    // One row for each way to get a machine. The texts are compared with what QueryString returns,
    // so "<no value>" in a row means that the value must be absent on that version.
    struct Case {
        const char* name;
        std::optional<WindowsVersion> version; // none: laid out on first use
        bool gameExplorer;
        const wchar_t* productName;
        const wchar_t* currentBuild;
        const wchar_t* servicePack; // CSDVersion
        const wchar_t* releaseId;
        const wchar_t* ruleVersion; // the token of the firewall's rules
        DWORD networkCategory;      // 0 public, 1 private
    };
    // FirstUse expects the same as Eleven: a machine laid out without a chosen version is an
    // Eleven. Its product name still says Windows 10, as Windows 11 itself does in this value, so
    // programs have to tell the two apart by the build number.
    const Case cases[] = {
        {"Seven", WindowsVersion::Seven, true, L"Windows 7 Professional", L"7601",
         L"Service Pack 1", L"<no value>", L"v2.10|", 1},
        {"Eleven", WindowsVersion::Eleven, false, L"Windows 10 Pro", L"22631", L"<no value>",
         L"2009", L"v2.30|", 0},
        {"FirstUse", std::nullopt, false, L"Windows 10 Pro", L"22631", L"<no value>", L"2009",
         L"v2.30|", 0},
    };
    const wchar_t* currentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional lets either constructor be used while the machine still lives for one pass,
        // so it is gone before the next row makes its own.
        std::optional<TemporaryMachine> machine;
        if (c.version) {
            machine.emplace(*c.version);
        } else {
            machine.emplace();
        }
        // Where the Game Explorer is absent the key itself is missing, not just its server path,
        // so the marker expected is "<no key>".
        const std::wstring classKey =
            L"Software\\Classes\\CLSID\\" + KeyForm(CLSID_GameExplorer) + L"\\InprocServer32";
        EXPECT_EQ(c.gameExplorer ? std::wstring(winsim::machine::kSimulatedServerPath)
                                 : L"<no key>",
                  QueryString(HKEY_LOCAL_MACHINE, classKey.c_str(), nullptr));
        EXPECT_EQ(c.productName, QueryString(HKEY_LOCAL_MACHINE, currentVersion, L"ProductName"));
        EXPECT_EQ(c.currentBuild, QueryString(HKEY_LOCAL_MACHINE, currentVersion, L"CurrentBuild"));
        EXPECT_EQ(c.currentBuild,
                  QueryString(HKEY_LOCAL_MACHINE, currentVersion, L"CurrentBuildNumber"));
        EXPECT_EQ(c.servicePack, QueryString(HKEY_LOCAL_MACHINE, currentVersion, L"CSDVersion"));
        EXPECT_EQ(c.releaseId, QueryString(HKEY_LOCAL_MACHINE, currentVersion, L"ReleaseId"));
        EXPECT_EQ(L"Professional", QueryString(HKEY_LOCAL_MACHINE, currentVersion, L"EditionID"));
        EXPECT_EQ(L"Client", QueryString(HKEY_LOCAL_MACHINE, currentVersion, L"InstallationType"));
        // rfind with position 0 can match at the start alone, so a result of 0 means that the rule
        // begins with the version's token.
        EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE,
                              L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                              L"FirewallPolicy\\FirewallRules",
                              L"CoreNet-DHCP-In")
                      .rfind(c.ruleVersion, 0),
                  0u);

        // The one network the machine is on, and its category.
        HKEY networks = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                (std::wstring(currentVersion) + L"\\NetworkList\\Profiles").c_str(),
                                0, KEY_READ, &networks));
        wchar_t network[64];
        DWORD networkLength = 64;
        ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExW(networks, 0, network, &networkLength, nullptr,
                                               nullptr, nullptr, nullptr));
        // The 36 characters of a GUID and its two braces.
        EXPECT_EQ(networkLength, 38u); // a braced GUID
        // The first call left 38 here, so the room is restored. Nothing at index 1 shows that the
        // profile found is the single one.
        networkLength = 64;
        EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExW(networks, 1, network, &networkLength, nullptr,
                                                     nullptr, nullptr, nullptr));
        HKEY opened = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(networks, network, 0, KEY_READ, &opened));
        // Starts at a value that no row expects, so an unanswered query is noticed.
        DWORD category = 99;
        DWORD size = sizeof category;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(opened, L"Category", nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(&category), &size));
        EXPECT_EQ(c.networkCategory, category);
        RegCloseKey(opened);
        RegCloseKey(networks);

        // What every Windows has: the user's account with its profile, and the folders.
        std::wstring sid;
        // The account's SID is looked up once and then used to find its keys under ProfileList and
        // GameUX, which ties the account service to what the layout wrote in the registry.
        ASSERT_TRUE(winsim::services::UserSid(sid));
        EXPECT_EQ(sid.rfind(L"S-1-5-21-", 0), 0u) << testing::PrintToString(sid);
        // The last five characters are the dash and the account's relative id.
        EXPECT_EQ(sid.substr(sid.size() - 5), L"-1001");
        // The profile path is built from the host-side user name and then expected in two places:
        // the machine's profile list, and the user's own shell folders.
        const std::wstring profile = L"C:\\Users\\" + winsim::core::UserName();
        EXPECT_EQ(profile,
                  QueryString(HKEY_LOCAL_MACHINE,
                              (std::wstring(currentVersion) + L"\\ProfileList\\" + sid).c_str(),
                              L"ProfileImagePath"));
        EXPECT_EQ(L"C:\\Program Files",
                  QueryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                              L"ProgramFilesDir"));
        EXPECT_EQ(
            profile + L"\\AppData\\Local",
            QueryString(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                        L"Local AppData"));
        const std::wstring gameUx = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\";
        // No value named x is set, so the answer tells just whether the key is there: "<no value>"
        // on Seven, "<no key>" on the other rows.
        EXPECT_EQ(c.gameExplorer ? L"<no value>" : L"<no key>",
                  QueryString(HKEY_LOCAL_MACHINE, (gameUx + L"Games").c_str(), L"x"));
        EXPECT_EQ(c.gameExplorer ? L"<no value>" : L"<no key>",
                  QueryString(HKEY_LOCAL_MACHINE, (gameUx + sid).c_str(), L"x"));
        // Unlike the two keys above, this one is expected on every version.
        EXPECT_EQ(L"<no value>",
                  QueryString(HKEY_LOCAL_MACHINE, (gameUx + L"GamesToFindOnWindowsUpgrade").c_str(),
                              L"x"));
        // These are paths in the host's file tree, so they use forward slashes and the user name
        // in UTF-8.
        const std::string user = "Users/" + winsim::core::EncodeUtf8(winsim::core::UserName());
        for (const std::string& folder : std::vector<std::string>{
                 "Windows/System32", "Program Files/Common Files", "Program Files (x86)",
                 "ProgramData/Microsoft/Windows/GameExplorer", "Users/Public",
                 user + "/AppData/Local/Microsoft/Windows/GameExplorer", user + "/AppData/Roaming",
                 user + "/Desktop", user + "/Documents", user + "/Saved Games"}) {
            EXPECT_TRUE(std::filesystem::is_directory(machine->Directory() / "drive_c" / folder))
                << folder;
        }
        // The other classes are there on every version.
        EXPECT_EQ(std::wstring(winsim::machine::kSimulatedServerPath),
                  QueryString(HKEY_LOCAL_MACHINE,
                              L"Software\\Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}\\"
                              L"InprocServer32",
                              nullptr));
    }
}

// Changes a machine in three ways, reopens it and looks at what opening puts back. The registry
// must stay as it was left, deletions included, while the missing drive folder is made again.
TEST(MachineLayoutTest, AnExistingMachineIsNeverReset) {
    TemporaryMachine machine;
    ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Kept", L"yes"));
    std::filesystem::remove_all(machine.Directory() / "drive_c");

    machine.Reopen();
    HKEY classes = nullptr;
    // Had the layout been written a second time, the class registrations would be back.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_READ, &classes));
    EXPECT_EQ(L"yes", QueryString(HKEY_CURRENT_USER, L"", L"Kept"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Directory() / "drive_c"));
}

TEST(RegistryStoreTest, StringsAreStoredAsUtf16BytesExactlyAsGiven) {
    TemporaryMachine machine;
    const std::wstring smile = L"Caf\u00e9 \U0001F600";
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Clean", smile));
    // This value is stored without its NUL, to see whether a later read adds one.
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"NoNul", L"ab", false));

    // Six characters and the NUL as the caller counts them (2 x 8 bytes as stored, since the
    // last character is a surrogate pair).
    DWORD size = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(HKEY_CURRENT_USER, L"Clean", nullptr, nullptr, nullptr, &size));
    // Seven characters of wchar_t for the caller, although the store holds eight UTF-16 units.
    // Sizes are converted for the caller and not passed on from the stored data.
    EXPECT_EQ(7 * sizeof(wchar_t), size);
    EXPECT_EQ(smile, QueryString(HKEY_CURRENT_USER, L"", L"Clean"));
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(HKEY_CURRENT_USER, L"NoNul", nullptr, nullptr, nullptr, &size));
    // Two characters and no more: a terminator the caller left out is not supplied on reading.
    EXPECT_EQ(2 * sizeof(wchar_t), size);
}

// The store keeps names folded in UTF-8's form: subkeys still come in the order of their
// upper-cased characters, whatever the number of bytes each takes, and are found in any case.
TEST(RegistryStoreTest, SubkeysComeInTheOrderOfTheirUpperCaseCharactersOfAnyLength) {
    TemporaryMachine machine;
    // In the order expected: 1, 2, 3 and 4 bytes a character once folded (U+00E9 folds to
    // U+00C9, below U+0100).
    const std::vector<std::wstring> ordered = {L"a",      L"Z",      L"\u00e9",     L"\u0100",
                                               L"\u0800", L"\uFF21", L"\U0001F600", L"\U0001F600a"};
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Ordered", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &parent, nullptr));
    // The keys are made in the reverse of the expected order, so a list in order of creation would
    // fail.
    for (auto name = ordered.rbegin(); name != ordered.rend(); ++name) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(parent, name->c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    // The order is that of whole characters, not of UTF-16 units. By units, U+1F600 would start
    // with the surrogate D83D and come before U+FF21; here it comes after it. A name that is the
    // beginning of another comes first.
    EXPECT_EQ(ordered, SubkeyNames(parent));
    HKEY found = nullptr;
    // The key was made with the small letter U+00E9 and is opened by its capital, so folding has
    // to work beyond ASCII.
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(parent, L"\u00c9", 0, KEY_READ, &found));
    RegCloseKey(found);
    RegCloseKey(parent);
}

TEST(RegistryTextTest, TextReadsBackToTheSameText) {
    // The text is written just as the formatter writes it, because the test compares the whole of
    // it. It covers the default value, escapes, a dword whose data is not four bytes and so stays
    // in hex, empty data, a string with a line feed that cannot be quoted on one line, a long
    // value wrapped with a backslash, and deletions of a value and of a key.
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER]\n"
        "@=\"root default\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Example]\n"
        "@=\"x\"\n"
        "\"Text\"=\"a \\\\ \\\"b\\\" Caf\xC3\xA9 \xF0\x9F\x98\x80\"\n"
        "\"Count\"=dword:0000002a\n"
        "\"Short\"=hex(4):01,02\n"
        "\"Empty\"=hex:\n"
        "\"Embedded\"=hex(1):61,00,0a,00,62,00,00,00\n"
        "\"Long\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,3b,00,78,00,79,00,7a,00,78,\\\n"
        "  00,79,00,7a,00,00,00\n"
        "\"Wide\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n"
        "\"Gone\"=-\n"
        "\n"
        "[-HKEY_CURRENT_USER\\Software\\Old]\n"
        "\n";
    std::vector<TextKey> keys;
    std::size_t line = 0;
    // Parsing fills keys, and line tells where it stopped if it failed. Both go into the message,
    // so a failure here points at the place in the text.
    const winsim::core::Result parsed = ParseRegistryText(text, true, keys, line);
    ASSERT_TRUE(parsed) << line << ": " << parsed.cause();
    std::string formatted;
    const winsim::core::Result written = FormatRegistryText(keys, "\n", formatted);
    // The line ending is an argument of the formatter, and "\n" matches the text above.
    ASSERT_TRUE(written) << written.cause();
    EXPECT_EQ(text, formatted);
}

TEST(RegistryTextTest, FaultsAreReportedWithTheirLine) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    std::string deep = "[HKEY_CURRENT_USER";
    // 513 keys below the root, one more than the 512 levels allowed.
    for (int i = 0; i < 513; ++i) {
        deep += "\\k";
    }
    struct Case {
        std::string text;
        std::size_t line;
    };
    const Case cases[] = {
        {"", 1},
        {"REGEDIT4\n", 1},
        {header + "\"Orphan\"=\"x\"\n", 3},
        {header + "[HKEY_CURRENT_USER\\Software\n", 3},
        {header + "[HKEY_CURRENT_USER\\\\Software]\n", 3},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=\n\n", 4}, // a value line without its data
        {header + "[HKEY_CURRENT_USER]\n\"a\"=dword:\n\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=dword:xyz\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=dword:123456789\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=\"unterminated\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=\"bad \\escape\"\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=hex:0g\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=hex:01,\\\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=word:1\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\n\n\"a\"=\"\xff\"\n", 6},
        {header + "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\n", 3},
        {header + "[HKEY_CURRENT_USER]\n\"" + std::string(16384, 'v') + "\"=\"x\"\n", 4},
        {header + deep + "]\n", 3},
    };
    for (const Case& c : cases) {
        // Some cases are thousands of characters long, so the trace shows their beginning alone.
        SCOPED_TRACE(c.text.substr(0, 200));
        std::vector<TextKey> keys;
        std::size_t line = 0;
        const winsim::core::Result parsed = ParseRegistryText(c.text, false, keys, line);
        EXPECT_FALSE(parsed);
        // A refusal is not enough: the right line and a cause that is not empty are required too,
        // since they are what a person has to find the fault with.
        EXPECT_EQ(c.line, line);
        EXPECT_FALSE(parsed.cause().empty());
    }
}

TEST(RegistryTextTest, AHiveCutAtALineBoundaryIsToldWhereItCanBe) {
    const std::string whole = "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software]\n\"a\"=\"x\"\n\"b\"=\"y\"\n\n";
    std::vector<TextKey> keys;
    std::size_t line = 0;
    // The whole text has to parse first. Otherwise the refusals below would prove nothing about
    // the cuts.
    const winsim::core::Result parsed = ParseRegistryText(whole, true, keys, line);
    ASSERT_TRUE(parsed) << parsed.cause();
    // Every cut inside the last key: mid-line, at the end of a value, before the blank line.
    // (A cut just before a key line cannot be told from a whole file.)
    for (std::size_t cut = whole.find("[HKEY") + 1; cut + 1 < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_FALSE(ParseRegistryText(whole.substr(0, cut), true, keys, line));
    }
}

TEST(RegistryTextTest, NamesTheTextCannotHoldAreRefusedNamingTheKey) {
    // A line feed or carriage return in a name would split its line in the text form. The first
    // two rows have it in the key's name, the third in the value's name under an ordinary key.
    for (const auto& [key, value] : {std::pair<std::wstring, std::wstring>{L"a\nb", L"v"},
                                     {L"a\rb", L"v"},
                                     {L"ok", L"line\nbreak"}}) {
        std::vector<TextKey> keys(1);
        keys[0].path = {L"HKEY_CURRENT_USER", L"Software", key};
        // The data is a plain dword of 1, so the names are the single cause for a refusal.
        keys[0].values.push_back({value, false, 4, {1, 0, 0, 0}});
        std::string text;
        const winsim::core::Result written = FormatRegistryText(keys, "\r\n", text);
        EXPECT_FALSE(written);
        // The path is matched up to the last backslash, which leaves open how the message shows a
        // key name with a line break in it. For the bad value name, too, the message must name the
        // key.
        EXPECT_NE(std::string::npos, written.cause().find("HKEY_CURRENT_USER\\Software\\"))
            << written.cause();
    }
}

TEST(RegistryStoreTest, ADamagedDatabaseFailsEveryCallOnItsRootAndIsKept) {
    TemporaryMachine machine;
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Value", L"x"));
    const auto database = machine.Directory() / "registry" / "HKCU.db";
    // Two kinds of damage: a text shorter than a database header, and 4096 bytes of filler, as
    // large as a usual SQLite page. The second is put in place after the first has already failed,
    // so the store has to cope with both in one run.
    for (const std::string& damage :
         {std::string("not a database at all"), std::string(4096, '\xA5')}) {
        // Damaged between two uses: the file at the path is another one now.
        std::filesystem::remove(database);
        // The log and its index belong to the old database. Left in place, they would hold pages
        // of it beside a file they do not fit.
        std::filesystem::remove(database.string() + "-wal");
        std::filesystem::remove(database.string() + "-shm");
        WriteFile(database, damage);

        HKEY key = nullptr;
        DWORD size = 0;
        // The store was in use when the file was swapped and is not closed by the test, so it must
        // notice the change by itself. Opening, creating, setting, reading and deleting all have
        // to give the same code, and none may start a new empty database.
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
                  RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
                  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SetString(HKEY_CURRENT_USER, L"Value", L"y"));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
                  RegQueryValueExW(HKEY_CURRENT_USER, L"Value", nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegDeleteValueW(HKEY_CURRENT_USER, L"Value"));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SHDeleteKeyW(HKEY_CURRENT_USER, L"Software"));
        // Position 0 means that the description begins with the path of the damaged file.
        EXPECT_EQ(0u,
                  winsim::registry::DescribeStoreProblem(winsim::registry::HiveRoot::CurrentUser)
                      .find(database.string()));
        // The damaged file is left as it is, byte for byte, so whatever can still be recovered
        // from it is not lost.
        EXPECT_EQ(damage, ReadFile(database));
        // The damage stays with one root: the other has its own database and still takes writes.
        EXPECT_EQ(ERROR_SUCCESS, SetString(HKEY_LOCAL_MACHINE, L"Value", L"x"));
    }
}

TEST(RegistryStoreTest, ChangesByOtherConnectionsAreSeen) {
    TemporaryMachine machine;
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Value", L"old"));
    // Reads the old value once before the change, so a copy kept in memory would be out of date
    // and show up below.
    ASSERT_EQ(L"old", QueryString(HKEY_CURRENT_USER, L"", L"Value"));
    HKEY key = nullptr;
    // This handle stays open across the change, so the later listing goes through a handle older
    // than the new key.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key));
    const std::vector<std::wstring> before = SubkeyNames(key); // the new machine's
    // Another process changes the database, as every writer does.
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK,
              sqlite3_open((machine.Directory() / "registry" / "HKCU.db").c_str(), &other));
    // Writes to the tables directly, in the form the store keeps: text data as UTF-16 bytes with
    // its NUL, and a key's name both folded and as spelled. The insert gives a subkey to every key
    // whose parent is 1, and Software is one of them.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other,
                                      "UPDATE vals SET data = x'6e00650077000000' "
                                      "WHERE data = x'6f006c0064000000';"
                                      "INSERT INTO keys(parent, folded, name) SELECT id, "
                                      "x'4e', x'4e00' FROM keys WHERE parent = 1",
                                      nullptr, nullptr, nullptr));
    sqlite3_close(other);
    EXPECT_EQ(L"new", QueryString(HKEY_CURRENT_USER, L"", L"Value"));
    const std::vector<std::wstring> after = SubkeyNames(key);
    // One more subkey than before, and the check below makes sure that it is the inserted one.
    EXPECT_EQ(before.size() + 1, after.size());
    EXPECT_NE(after.end(), std::find(after.begin(), after.end(), L"N"));
    RegCloseKey(key);
}

TEST(RegistryStoreTest, LinksPlantedAtTheStoresFilesWriteNothingOutsideTheMachine) {
    // The folder of the databases, one database, and the three side files that SQLite may open
    // next to it, each of which could lead a write elsewhere.
    const std::vector<std::string> planted = {"registry", "registry/HKCU.db",
                                              "registry/HKCU.db-wal", "registry/HKCU.db-shm",
                                              "registry/HKCU.db-journal"};
    for (const std::string& place : planted) {
        SCOPED_TRACE(place);
        TemporaryMachine machine;
        // The folder lies beside the machine's own and takes its name from it, so it is outside
        // the machine but does not clash with another test's.
        const auto outside = machine.Directory().parent_path() /
                             (machine.Directory().filename().string() + "-outside");
        std::filesystem::create_directories(outside);
        const std::string kept = "outside the machine";
        WriteFile(outside / "file", kept);
        // The store lets go of its files before one of them is replaced. The next registry call
        // then has to open them again and meets the link.
        winsim::registry::CloseStore();
        // A folder needs a link to a folder, so this place is handled apart: the databases would
        // then be looked for directly in the outside folder.
        if (place == "registry") {
            std::filesystem::remove_all(machine.Directory() / "registry");
            std::filesystem::create_directory_symlink(outside, machine.Directory() / place);
        } else {
            // Removing a file that is not there is no error, which matters for side files that may
            // not exist at the moment.
            std::filesystem::remove(machine.Directory() / place);
            std::filesystem::create_symlink(outside / "file", machine.Directory() / place);
        }

        SetString(HKEY_CURRENT_USER, L"Value", L"x"); // may fail; must write nothing outside
        QueryString(HKEY_CURRENT_USER, L"Software\\Game", L"Path");
        EXPECT_EQ(kept, ReadFile(outside / "file"));
        // The content check above catches a write through a link to the file. This one catches new
        // files, such as a database made in the outside folder when the registry folder is the
        // link.
        EXPECT_EQ(std::set<std::string>{"file"}, EntriesBelow(outside));
        std::filesystem::remove_all(outside);
    }
}

// Names at and over the platform's limits, and characters that text formats trip on: each
// is kept exactly or refused cleanly, and the store stays readable.
TEST(RegistryStoreTest, HostileNamesAreKeptExactlyOrRefusedCleanly) {
    TemporaryMachine machine;
    // A name is tried both as a key and as a value, since their limits differ: 255 for keys and
    // 16383 for values.
    struct Case {
        std::wstring name;
        bool keyAllowed;
        bool valueAllowed;
    };
    // The pairs at 255 and 256 and at 16383 and 16384 stand on both sides of a limit. With 256
    // characters a name is too long for a key but still fine for a value.
    const Case cases[] = {
        {L"line\nfeed", true, true},
        {L"carriage\rreturn", true, true},
        {L"\"quoted\"", true, true},
        {L"equals=sign", true, true},
        {L"[bracket]", true, true},
        {L"non-BMP \U0001F600 \U00010400", true, true},
        {std::wstring(255, L'k'), true, true},
        {std::wstring(256, L'k'), false, true},
        {std::wstring(127, L'k') + L"\U0001F600", true, true}, // 129 UTF-16 code units
        {std::wstring(16383, L'v'), false, true},
        {std::wstring(16384, L'v'), false, false},
    };
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Hostile", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &parent, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        // Starts as null in every pass, so the check below closes a handle only if the call gave
        // one.
        HKEY key = nullptr;
        EXPECT_EQ(c.keyAllowed ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER,
                  RegCreateKeyExW(parent, c.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr));
        if (key != nullptr) {
            RegCloseKey(key);
        }
        // The name also serves as the value's text, so the same difficult characters are tried as
        // data.
        EXPECT_EQ(c.valueAllowed ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER,
                  SetString(parent, c.name.c_str(), c.name));
        if (c.valueAllowed) {
            // Room for the text and its NUL and nothing more, so data that grew in the store would
            // fail the read.
            std::vector<wchar_t> data(c.name.size() + 1);
            DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(parent, c.name.c_str(), nullptr, nullptr,
                                                      reinterpret_cast<BYTE*>(data.data()), &size));
            EXPECT_EQ(c.name, std::wstring(data.data()));
        }
    }
    // The subkeys read back exactly, in the order of their upper-case names.
    std::vector<std::wstring> expected;
    for (const Case& c : cases) {
        if (c.keyAllowed) {
            expected.push_back(c.name);
        }
    }
    // Both lists are sorted by plain character values before they are compared. The check is
    // therefore about which names came back and how they are spelled, and does not depend on the
    // order in which they are listed.
    std::sort(expected.begin(), expected.end());
    std::vector<std::wstring> listed = SubkeyNames(parent);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(expected, listed);
    RegCloseKey(parent);

    // 512 levels below the root at most, made 32 levels a call as the platform allows.
    std::wstring path = L"Software";
    HKEY deep = nullptr;
    // Software is level 1, so 511 more are needed. Fifteen passes add 32 levels each and reach
    // 481; in the sixteenth the second condition stops at 31, which gives 512.
    for (int level = 1; level < 512; level += 32) {
        std::wstring more;
        for (int i = 0; i < 32 && level + i < 512; ++i) {
            more += L"\\d";
        }
        path += more;
        // The path is given from the root every time, so each call opens what the earlier ones
        // made and adds its own levels below.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &deep, nullptr));
        RegCloseKey(deep);
    }
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &deep));
    RegCloseKey(deep);
    // One level more would be the 513th.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegCreateKeyExW(HKEY_CURRENT_USER, (path + L"\\d").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &deep, nullptr));
    // Removes the chain from its second level down, so deleting a tree has to work at the greatest
    // depth as well.
    EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\d"));
    EXPECT_EQ(L"<no key>", QueryString(HKEY_CURRENT_USER, L"Software\\d", nullptr));
}

// The key is deleted by path while a handle to it is still open. A write through that handle must
// fail with a code of its own, and must not bring the key back.
TEST(RegistryStoreTest, AHandleWhoseKeyWasDeletedSaysSo) {
    TemporaryMachine machine;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Gone", 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Gone"));
    EXPECT_EQ(ERROR_KEY_DELETED, SetString(key, L"Value", L"x"));
    RegCloseKey(key);
}

TEST(StandardUserTest, NothingIsWrittenUnderLocalMachine) {
    TemporaryMachine machine;
    // Written before the user loses the rights, so the machine's database exists and has content
    // to compare.
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_LOCAL_MACHINE, L"Before", L"x"));
    const auto database = machine.Directory() / "registry" / "HKLM.db";
    // The log is read together with the database, because SQLite in its write-ahead mode puts
    // changes there first. The main file alone could look unchanged after a write.
    const std::string before = ReadFile(database) + ReadFile(database.string() + "-wal");
    // Declared after the machine, so the rights come back before the machine is taken down.
    StandardUser user;

    HKEY key = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\New", 0, nullptr,
                                                   0, KEY_WRITE, nullptr, &key, nullptr));
    // Software exists, so the refusal is about the access asked for. The same key opens for
    // reading further down.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_WRITE, &key));
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetString(HKEY_LOCAL_MACHINE, L"Value", L"x"));
    // Both keys to be deleted are part of a new machine's layout, so the answer has to be a
    // refusal and not that they are missing.
    EXPECT_EQ(ERROR_ACCESS_DENIED, SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegDeleteKeyW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                            L"FirewallPolicy\\FirewallRules"));
    // The codes alone would not show a change made before the refusal; the bytes on disk do.
    EXPECT_EQ(before, ReadFile(database) + ReadFile(database.string() + "-wal"));

    // Reading is allowed, and so is everything under the user's own root.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Value", L"x"));
}

} // namespace
