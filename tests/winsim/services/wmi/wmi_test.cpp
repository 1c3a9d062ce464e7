// The simulated WMI: which namespaces it connects to, which queries it takes, and the games
// it lists from the Game Explorer's store, with every object and string given back.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "core/windows_codes.h"
#include "services/games/game_store.h"
#include "temporary_machine.h"
#include "winsim/testing.h"
#include "winsim/windows.h"

namespace {

// Registers two games, one per install scope, and reads them back through the COM calls a WMI
// client makes. WmiTest writes both games in SetUp; Connect gets the services from a locator, and
// Query runs one WQL text on a fresh connection and collects one property of each object as text.
// The tests go from namespaces through properties and types to a table of queries, each of which
// becomes a test of its own. The live object and string counts taken in SetUp must be back in
// TearDown, so each pointer and BSTR a test obtains has to be released.
const wchar_t kGamesNamespace[] = L"\\\\.\\root\\cimv2\\Applications\\Games";

// The id is spelled as a GUID structure here and as text in the results: the first two of the last
// eight bytes, 9A and 1E, form the fourth group of {8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}.
const winsim::services::RegisteredGame kAllUsersGame = {
    {0x8D3A61F2, 0x5C0B, 0x4E47, {0x9A, 0x1E, 0x2F, 0x6C, 0x3B, 0x7D, 0x9E, 0x41}},
    L"C:\\Games\\Quest\\quest.exe",
    L"C:\\Games\\Quest",
    winsim::services::kScopeAllUsers,
    L"Quest",
    L"{6B1F3A52-9D4C-4E8A-B7F0-2C5D8E1A4F93}",
    L""};
// The path holds an apostrophe and a non-ASCII letter, so that the query table can test an escaped
// quote and a comparison ignoring case beyond ASCII.
const winsim::services::RegisteredGame kCurrentUserGame = {
    {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
    L"C:\\Users\\Player\\Games\\It's \u00fcber.exe",
    L"C:\\Users\\Player\\Games",
    winsim::services::kScopeCurrentUser,
    L"\u00dcber",
    L"{7C2A4E19-3B5D-4F60-8A91-D2E3F4A5B6C7}",
    L"A game"};

// Holds the apartment, the services and the live counts for one test, and checks on leaving
// that nothing was left behind.
class WmiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before CoInitialize and compared after CoUninitialize, so whatever is made in
        // between has to be gone, including anything COM itself keeps.
        objects_ = winsim::LiveObjectCount();
        strings_ = winsim::LiveStringCount();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(winsim::core::Win32CodeOf(winsim::services::WriteRegisteredGame(kAllUsersGame)),
                  ERROR_SUCCESS);
        ASSERT_EQ(
            winsim::core::Win32CodeOf(winsim::services::WriteRegisteredGame(kCurrentUserGame)),
            ERROR_SUCCESS);
    }
    void TearDown() override {
        CoUninitialize();
        EXPECT_EQ(winsim::LiveObjectCount(), objects_);
        EXPECT_EQ(winsim::LiveStringCount(), strings_);
    }

    // On success the caller owns the services and must release them. The locator does not outlive
    // the call, so the services have to work without it.
    static HRESULT Connect(const wchar_t* nameSpace, IWbemServices** services) {
        IWbemLocator* locator = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWbemLocator, reinterpret_cast<void**>(&locator));
        if (FAILED(hr)) {
            return hr;
        }
        // ConnectServer takes a BSTR, which carries its length in front of the text, so a plain
        // wide string cannot stand in for it. It is freed before the result is looked at, which
        // covers the failing case too.
        BSTR name = SysAllocString(nameSpace);
        hr = locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services);
        SysFreeString(name);
        locator->Release();
        return hr;
    }

    // Runs a query and reads one property of every object it gives, as text.
    static HRESULT Query(const wchar_t* language, const wchar_t* query, const wchar_t* property,
                         std::vector<std::wstring>& values) {
        // Emptied first, so after a refused query the caller finds no values left from an earlier
        // one.
        values.clear();
        IWbemServices* services = nullptr;
        HRESULT hr = Connect(kGamesNamespace, &services);
        if (FAILED(hr)) {
            return hr;
        }
        BSTR languageText = SysAllocString(language);
        BSTR queryText = SysAllocString(query);
        IEnumWbemClassObject* games = nullptr;
        hr = services->ExecQuery(languageText, queryText, 0x30, nullptr, &games);
        SysFreeString(languageText);
        SysFreeString(queryText);
        // Released before the first Next: the enumerator must hold what it needs by itself.
        services->Release();
        if (FAILED(hr)) {
            // A refused query must not hand out an enumerator, as nobody would release it.
            EXPECT_EQ(games, nullptr);
            return hr;
        }
        for (;;) {
            IWbemClassObject* game = nullptr;
            ULONG returned = 0;
            const HRESULT next = games->Next(WBEM_INFINITE, 1, &game, &returned);
            // The loop ends on the count and not on the HRESULT, because WBEM_S_FALSE is a success
            // code and SUCCEEDED would not stop it.
            if (returned == 0) {
                EXPECT_EQ(next, WBEM_S_FALSE);
                break;
            }
            EXPECT_EQ(next, S_OK);
            VARIANT value;
            // Makes the value empty, so that VariantClear below is valid even if Get fails without
            // touching it.
            VariantInit(&value);
            if (SUCCEEDED(game->Get(property, 0, &value, nullptr, nullptr))) {
                // A value that is not a string is taken as a 32-bit integer, the type of
                // InstallScope.
                values.push_back(value.vt == VT_BSTR ? std::wstring(value.bstrVal)
                                                     : std::to_wstring(value.lVal));
            } else {
                // A marker and not an empty string, so that a missing property differs from one
                // with empty text.
                values.push_back(L"<none>");
            }
            // Frees the string Get handed out; without it the string count in TearDown would not
            // match.
            VariantClear(&value);
            game->Release();
        }
        games->Release();
        return S_OK;
    }

    TemporaryMachine machine_{WindowsVersion::Seven};

private:
    long objects_ = 0;
    long strings_ = 0;
};

TEST_F(WmiTest, ConnectsToTheGamesNamespaceOnly) {
    struct Case {
        const wchar_t* nameSpace;
        HRESULT expected;
    };
    // The local server prefix may be left out and case does not matter, but a parent namespace,
    // another server name or a trailing backslash is refused.
    const Case cases[] = {
        {L"\\\\.\\root\\cimv2\\Applications\\Games", S_OK},
        {L"root\\cimv2\\Applications\\Games", S_OK},
        {L"\\\\.\\ROOT\\CIMV2\\applications\\games", S_OK},
        {L"root\\cimv2", WBEM_E_INVALID_NAMESPACE},
        {L"\\\\server\\root\\cimv2\\Applications\\Games", WBEM_E_INVALID_NAMESPACE},
        {L"root\\cimv2\\Applications\\Games\\", WBEM_E_INVALID_NAMESPACE},
        {L"", WBEM_E_INVALID_NAMESPACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.nameSpace)));
        // A non-null start value, never followed, shows that a failing connection really writes
        // null and does not just leave the pointer alone.
        IWbemServices* services = reinterpret_cast<IWbemServices*>(1);
        EXPECT_EQ(Connect(c.nameSpace, &services), c.expected);
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(services, nullptr);
            services->Release();
        } else {
            EXPECT_EQ(services, nullptr);
        }
    }
}

TEST_F(WmiTest, NoGamesNamespaceWithoutTheGameExplorer) {
    HKEY classes = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0, KEY_WRITE, &classes),
        ERROR_SUCCESS);
    // SHDeleteKeyW removes the key with its subkeys. SetUp has already registered both games, so
    // this one class key decides whether the namespace exists.
    ASSERT_EQ(SHDeleteKeyW(classes, L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}"), ERROR_SUCCESS);
    RegCloseKey(classes);
    IWbemServices* services = nullptr;
    EXPECT_EQ(Connect(kGamesNamespace, &services), WBEM_E_INVALID_NAMESPACE);
    EXPECT_EQ(services, nullptr);
}

TEST_F(WmiTest, GamesOfBothScopesWithTheirProperties) {
    std::vector<std::wstring> values;
    ASSERT_EQ(Query(L"WQL", L"SELECT * FROM GAME", L"InstanceID", values), S_OK);
    // The current user's game comes first although SetUp wrote it second; the later lists and the
    // query table rely on the same order.
    EXPECT_EQ(values, (std::vector<std::wstring>{L"{11111111-2222-3333-4444-555555555555}",
                                                 L"{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}"}));
    ASSERT_EQ(Query(L"WQL", L"SELECT * FROM GAME", L"GDFBinaryPath", values), S_OK);
    EXPECT_EQ(values, (std::vector<std::wstring>{kCurrentUserGame.gdfBinaryPath,
                                                 kAllUsersGame.gdfBinaryPath}));
    // The property name is in lower case here, so Get must ignore case.
    ASSERT_EQ(Query(L"WQL", L"SELECT * FROM GAME", L"gameinstallpath", values), S_OK);
    EXPECT_EQ(values, (std::vector<std::wstring>{kCurrentUserGame.installDirectory,
                                                 kAllUsersGame.installDirectory}));
    ASSERT_EQ(Query(L"WQL", L"SELECT * FROM GAME", L"Name", values), S_OK);
    EXPECT_EQ(values, (std::vector<std::wstring>{L"\u00dcber", L"Quest"}));
    // The GDF's gameID, which the store keeps as ApplicationId.
    ASSERT_EQ(Query(L"WQL", L"SELECT * FROM GAME", L"GameID", values), S_OK);
    EXPECT_EQ(values, (std::vector<std::wstring>{kCurrentUserGame.applicationId,
                                                 kAllUsersGame.applicationId}));
    // The query names no property, so it succeeds and only Get fails, once per game. An unknown
    // name inside the query text is refused as a whole, as the query table shows.
    ASSERT_EQ(Query(L"WQL", L"SELECT * FROM GAME", L"NoSuchProperty", values), S_OK);
    EXPECT_EQ(values, (std::vector<std::wstring>{L"<none>", L"<none>"}));
}

TEST_F(WmiTest, GetGivesStringsAsBstrAndTheScopeAsI4) {
    IWbemServices* services = nullptr;
    ASSERT_EQ(Connect(kGamesNamespace, &services), S_OK);
    BSTR language = SysAllocString(L"WQL");
    BSTR query = SysAllocString(L"SELECT * FROM GAME WHERE InstallScope = 3");
    IEnumWbemClassObject* games = nullptr;
    ASSERT_EQ(services->ExecQuery(language, query, 0, nullptr, &games), S_OK);
    IWbemClassObject* objects[2] = {};
    // Starts at a value that no call here can return, so Next has to write the count.
    ULONG returned = 7;
    // Two objects are asked for and only the all-users game matches, so one is returned together
    // with WBEM_S_FALSE. That code alone therefore does not mean that nothing came.
    EXPECT_EQ(games->Next(0, 2, objects, &returned), WBEM_S_FALSE);
    ASSERT_EQ(returned, 1u);

    VARIANT value;
    CIMTYPE type = 0;
    EXPECT_EQ(objects[0]->Get(L"InstallScope", 0, &value, &type, nullptr), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 3);
    EXPECT_EQ(type, CIM_SINT32);
    // The same variant can be reused without clearing because the integer before it owns no
    // memory. The string it receives now does, hence the VariantClear before the next call.
    EXPECT_EQ(objects[0]->Get(L"InstanceID", 0, &value, &type, nullptr), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(value.bstrVal), L"{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}");
    EXPECT_EQ(type, CIM_STRING);
    VariantClear(&value);
    EXPECT_EQ(objects[0]->Get(L"Nothing", 0, &value, nullptr, nullptr), WBEM_E_NOT_FOUND);
    EXPECT_EQ(objects[0]->Get(nullptr, 0, &value, nullptr, nullptr), WBEM_E_INVALID_PARAMETER);

    // At the end: no object, and WBEM_S_FALSE every time.
    EXPECT_EQ(games->Next(5000, 1, objects + 1, &returned), WBEM_S_FALSE);
    EXPECT_EQ(returned, 0u);
    // WBEM_INFINITE is -1; any other negative timeout is invalid, even at the end of the list.
    EXPECT_EQ(games->Next(-2, 1, objects + 1, &returned), WBEM_E_INVALID_PARAMETER);

    // Only the first slot ever received an object, so this is the one to release. The remaining
    // releases and frees bring the counts back for TearDown.
    objects[0]->Release();
    games->Release();
    services->Release();
    SysFreeString(language);
    SysFreeString(query);
}

// Queries of the subset and the games they find, or why they are refused.
struct QueryCase {
    // Also the source of the test's name, so it must stay unique after every character other than
    // a letter or digit has become an underscore.
    const char* name;
    const wchar_t* language;
    const wchar_t* query;
    HRESULT expected;
    std::vector<std::wstring> found; // GDFBinaryPath of each game
};

// Copies made at start-up. Within one file such objects are initialised in order of definition, so
// these must stay below the two games and above the table that uses them.
const std::wstring kQuest = kAllUsersGame.gdfBinaryPath;
const std::wstring kUber = kCurrentUserGame.gdfBinaryPath;

// Backslashes are escaped twice: four in the source are two in the query and one in the compared
// value. In "and before or", AND binds first: scope 3, or scope 2 with path x, finds Quest, while
// grouping from the left would find nothing. The quoted '2' shows that a number may be given as
// text. A wrong language and an unknown class have their own codes; the other refusals share
// WBEM_E_INVALID_QUERY.
const QueryCase kQueryCases[] = {
    {"all", L"WQL", L"SELECT * FROM GAME", S_OK, {kUber, kQuest}},
    {"keywords, names and language in any case",
     L"wql",
     L"select * from game where gdfbinarypath = 'c:\\\\games\\\\QUEST\\\\Quest.EXE'",
     S_OK,
     {kQuest}},
    {"double-quoted with escapes",
     L"WQL",
     L"SELECT * FROM GAME WHERE GDFBinaryPath = \"C:\\\\Games\\\\Quest\\\\quest.exe\"",
     S_OK,
     {kQuest}},
    {"an escaped quote inside single quotes",
     L"WQL",
     L"SELECT * FROM GAME WHERE GDFBinaryPath = 'C:\\\\Users\\\\Player\\\\Games\\\\It\\'s "
     L"\u00dcBER.exe'",
     S_OK,
     {kUber}},
    {"blanks, tabs and line ends",
     L"WQL",
     L"\tSELECT\r\n*\nFROM GAME WHERE InstallScope='2' ",
     S_OK,
     {kUber}},
    {"property list", L"WQL", L"SELECT InstanceID, GDFBinaryPath FROM GAME", S_OK, {kUber, kQuest}},
    {"and",
     L"WQL",
     L"SELECT * FROM GAME WHERE InstallScope = 3 AND GameInstallPath = 'x'",
     S_OK,
     {}},
    {"or",
     L"WQL",
     L"SELECT * FROM GAME WHERE InstallScope = 2 OR GDFBinaryPath = 'C:\\\\Games\\\\Quest\\\\"
     L"quest.exe'",
     S_OK,
     {kUber, kQuest}},
    {"and before or",
     L"WQL",
     L"SELECT * FROM GAME WHERE InstallScope = 3 OR InstallScope = 2 AND GameInstallPath = 'x'",
     S_OK,
     {kQuest}},
    {"no match", L"WQL", L"SELECT * FROM GAME WHERE GDFBinaryPath = ''", S_OK, {}},
    {"other language", L"SQL", L"SELECT * FROM GAME", WBEM_E_INVALID_QUERY_TYPE, {}},
    {"unknown class", L"WQL", L"SELECT * FROM Win32_Process", WBEM_E_INVALID_CLASS, {}},
    {"unknown property selected", L"WQL", L"SELECT Title FROM GAME", WBEM_E_INVALID_QUERY, {}},
    {"unknown property compared",
     L"WQL",
     L"SELECT * FROM GAME WHERE Title = 'x'",
     WBEM_E_INVALID_QUERY,
     {}},
    {"empty", L"WQL", L"", WBEM_E_INVALID_QUERY, {}},
    {"no class", L"WQL", L"SELECT * FROM", WBEM_E_INVALID_QUERY, {}},
    {"no select list", L"WQL", L"SELECT FROM GAME", WBEM_E_INVALID_QUERY, {}},
    {"trailing comma", L"WQL", L"SELECT InstanceID, FROM GAME", WBEM_E_INVALID_QUERY, {}},
    {"unterminated string",
     L"WQL",
     L"SELECT * FROM GAME WHERE GDFBinaryPath = \"C:\\",
     WBEM_E_INVALID_QUERY,
     {}},
    {"string ends in an escape",
     L"WQL",
     L"SELECT * FROM GAME WHERE GDFBinaryPath = 'x\\",
     WBEM_E_INVALID_QUERY,
     {}},
    {"a quote closes a string, the rest is left over",
     L"WQL",
     L"SELECT * FROM GAME WHERE GDFBinaryPath = \"x\" OR \"1\" = \"1\"",
     WBEM_E_INVALID_QUERY,
     {}},
    {"left-over words", L"WQL", L"SELECT * FROM GAME extra", WBEM_E_INVALID_QUERY, {}},
    {"dangling and",
     L"WQL",
     L"SELECT * FROM GAME WHERE InstallScope = 2 AND",
     WBEM_E_INVALID_QUERY,
     {}},
    {"other operator",
     L"WQL",
     L"SELECT * FROM GAME WHERE InstallScope <> 2",
     WBEM_E_INVALID_QUERY,
     {}},
    {"no value", L"WQL", L"SELECT * FROM GAME WHERE InstallScope =", WBEM_E_INVALID_QUERY, {}},
    {"keyword as a name", L"WQL", L"SELECT * FROM WHERE", WBEM_E_INVALID_QUERY, {}},
    {"statement separator",
     L"WQL",
     L"SELECT * FROM GAME; SELECT * FROM GAME",
     WBEM_E_INVALID_QUERY,
     {}},
};

// GoogleTest finds this overload by the argument's type and prints the case's name; otherwise a
// failure would show the raw bytes of the structure.
void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << c.name;
}

// Inherits the set-up and the leak checks, so each query, refused ones included, must also give
// back all it took.
class WmiQueryTest : public WmiTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(WmiQueryTest, FindsWhatTheQuerySaysOrRefusesIt) {
    const QueryCase& c = GetParam();
    std::vector<std::wstring> found;
    // Runs on into the next check in both cases: for a refused query the table holds an empty
    // list, and Query has cleared found.
    EXPECT_EQ(Query(c.language, c.query, L"GDFBinaryPath", found), c.expected);
    EXPECT_EQ(found, c.found);
}

INSTANTIATE_TEST_SUITE_P(Queries, WmiQueryTest, ::testing::ValuesIn(kQueryCases),
                         [](const ::testing::TestParamInfo<QueryCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so "no value" becomes no_value.
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 // The cast matters because isalnum is undefined for negative
                                 // values, which a plain char can hold.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace
