// Finding an installed game's identifier through a stand-in WMI: the calls and the query it
// makes, what it reads from the first game, and that every path gives back what it obtained
// and leaves the caller's apartment as it was. Portable: the Windows build runs the same tests
// on the platform's own COM runtime.

#include "installed_game_lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "installed_game_lookup_fakes.h"
#include "temporary_machine.h"

namespace {

const GUID kFoundId = {
    0x8D3A61F2, 0x5C0B, 0x4E47, {0x9A, 0x1E, 0x2F, 0x6C, 0x3B, 0x7D, 0x9E, 0x41}};
const wchar_t kFoundKeyForm[] = L"{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}";
const GUID kOtherId = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
const GUID kCallerId = {
    0x0BADF00D, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}};

const wchar_t kPath[] = L"C:\\Games\\Game.exe";

// The query text without the path: 43 characters, so 980 remain for the escaped path.
const std::wstring kQueryStart = L"SELECT * FROM GAME WHERE GDFBinaryPath = \"";

// Runs body on a new thread that holds an apartment of the given model with a stand-in WMI
// registered, then checks that every interface was given back and that the apartment is as
// the thread left it: entered once, and gone after one leave. In a multithreaded apartment the
// lookup's own CoInitialize fails and must not be balanced.
void WithFakeWmi(const std::function<void(FakeWmi&)>& body,
                 DWORD model = COINIT_APARTMENTTHREADED) {
    // COM counts apartment entries per thread, so a new thread starts with none and its first
    // CoInitializeEx must return S_OK. A failed ASSERT inside leaves only this lambda, and the
    // join below still runs.
    std::thread thread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK);
        {
            FakeWmi wmi;
            ASSERT_EQ(wmi.Registered(), S_OK);
            body(wmi);
            EXPECT_TRUE(wmi.AllReleased()) << "every interface released";
        }
        // S_FALSE means the thread is still in an apartment of this model. Had the lookup left
        // once too often, this would enter a new one and return S_OK. The call itself counts as a
        // second entry.
        EXPECT_EQ(CoInitializeEx(nullptr, model), S_FALSE)
            << "the lookup left the caller's apartment";
        // Two leaves: one for the thread's own entry and one for the check just above.
        CoUninitialize();
        CoUninitialize();
        // The count should be back at zero. An entry that the lookup had not balanced would still
        // be there and give S_FALSE.
        EXPECT_EQ(CoInitializeEx(nullptr, model), S_OK)
            << "the lookup did not leave its own apartment";
        CoUninitialize();
    });
    thread.join();
}

TEST(LookupInstalledGameIdTest, MakesThePlatformCallsAndReadsTheFirstGame) {
    TemporaryMachine machine;
    // In the single-threaded apartment the lookup's CoInitialize succeeds as a repeated entry; in
    // the multithreaded one it fails, and the lookup must carry on and find the game all the same.
    for (const DWORD model : {COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED}) {
        SCOPED_TRACE(model);
        WithFakeWmi(
            [](FakeWmi& wmi) {
                FakeGame& game = wmi.AddGame(kFoundKeyForm);
                GUID id = GUID_NULL;
                EXPECT_EQ(LookupInstalledGameId(kPath, &id), S_OK);
                EXPECT_TRUE(IsEqualGUID(id, kFoundId));

                EXPECT_EQ(wmi.factory.instancesAsked, 1);
                EXPECT_EQ(wmi.locator.nameSpace, L"\\\\.\\root\\cimv2\\Applications\\Games");
                EXPECT_FALSE(wmi.locator.extrasGiven);
                EXPECT_EQ(wmi.services.language, L"WQL");
                // Each backslash of kPath is doubled, and the quote that kQueryStart opens is
                // closed after the path.
                EXPECT_EQ(wmi.services.queryText, kQueryStart + L"C:\\\\Games\\\\Game.exe\"");
                EXPECT_EQ(wmi.services.queryFlags, 0x30);
                EXPECT_FALSE(wmi.services.contextGiven);
                // One Next call for one object: the lookup neither asks again nor reads past the
                // first game.
                EXPECT_EQ(wmi.enumerator.nextCalls, 1);
                EXPECT_EQ(wmi.enumerator.askedTimeout, 5000);
                EXPECT_EQ(wmi.enumerator.askedCount, 1u);
                EXPECT_EQ(game.askedProperties, std::vector<std::wstring>{L"InstanceID"});
                EXPECT_EQ(game.askedFlags, 0);
            },
            model);
    }
}

TEST(LookupInstalledGameIdTest, BackslashesAndDoubleQuotesAreEscapedInTheQuery) {
    TemporaryMachine machine;
    struct Case {
        const wchar_t* path;
        const wchar_t* inQuery;
    };
    // Backslash and double quote each gain a backslash, so the 2 quotes and 3 backslashes of the
    // first path add 5 characters. Single quotes, % and _ stay as they are, because the string
    // stands between double quotes and is compared with =, not LIKE. An empty path still makes a
    // query.
    const Case cases[] = {
        {L"C:\\My \"Best\" Games\\g.exe", L"C:\\\\My \\\"Best\\\" Games\\\\g.exe"},
        {L"x\" OR GDFBinaryPath = \"y", L"x\\\" OR GDFBinaryPath = \\\"y"},
        {L"C:\\Games\\", L"C:\\\\Games\\\\"},
        {L"'single' % _ \u00fc", L"'single' % _ \u00fc"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        WithFakeWmi([&](FakeWmi& wmi) {
            wmi.AddGame(kFoundKeyForm);
            GUID id = GUID_NULL;
            EXPECT_EQ(LookupInstalledGameId(c.path, &id), S_OK);
            EXPECT_EQ(wmi.services.queryText, kQueryStart + c.inQuery + L"\"");
        });
    }
}

TEST(LookupInstalledGameIdTest, AQueryThatDoesNotFitIsNotRun) {
    TemporaryMachine machine;
    struct Case {
        const char* name;
        std::wstring path;
        bool run;
    };
    // The limit counts the path after escaping: 42 characters of kQueryStart, 980 of path and the
    // closing quote make 1023. So 490 backslashes just fit as 980, while 491 become 982. In the
    // last case 979 letters and an escaped quote make 981: the backslash would fit but not its
    // quote, and a query cut there must not run.
    const Case cases[] = {
        {"980 characters escaped", std::wstring(980, L'a'), true},
        {"981 characters escaped", std::wstring(981, L'a'), false},
        {"490 backslashes, 980 escaped", std::wstring(490, L'\\'), true},
        {"491 backslashes, 982 escaped", std::wstring(491, L'\\'), false},
        {"cut inside an escape", std::wstring(979, L'a') + L"\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithFakeWmi([&](FakeWmi& wmi) {
            wmi.AddGame(kFoundKeyForm);
            GUID id = kCallerId;
            // The game is there in every case, so E_FAIL can come only from the length. The query
            // must then not be sent at all, rather than sent shortened, and the caller's
            // identifier stays.
            EXPECT_EQ(LookupInstalledGameId(c.path.c_str(), &id), c.run ? S_OK : E_FAIL);
            EXPECT_EQ(wmi.services.queryCalls, c.run ? 1 : 0);
            EXPECT_TRUE(IsEqualGUID(id, c.run ? kFoundId : kCallerId));
        });
    }
}

TEST(LookupInstalledGameIdTest, TwoGamesWithOnePathGiveTheFirst) {
    TemporaryMachine machine;
    WithFakeWmi([](FakeWmi& wmi) {
        wmi.AddGame(kFoundKeyForm);
        FakeGame& second = wmi.AddGame(L"{11111111-2222-3333-4444-555555555555}");
        GUID id = GUID_NULL;
        EXPECT_EQ(LookupInstalledGameId(kPath, &id), S_OK);
        EXPECT_TRUE(IsEqualGUID(id, kFoundId));
        EXPECT_FALSE(IsEqualGUID(id, kOtherId));
        // No property was asked of the second game, so it was not even read, let alone preferred.
        EXPECT_TRUE(second.askedProperties.empty());
    });
}

TEST(LookupInstalledGameIdTest, WithoutAnIdentifierAddressItOnlyReportsFound) {
    TemporaryMachine machine;
    WithFakeWmi([](FakeWmi& wmi) {
        wmi.AddGame(kFoundKeyForm);
        EXPECT_EQ(LookupInstalledGameId(kPath, nullptr), S_OK);
    });
    WithFakeWmi([](FakeWmi& wmi) {
        wmi.AddGame(L"not an identifier");
        // The InstanceID is checked even when there is nowhere to write it: a game with unusable
        // text is not reported as found.
        EXPECT_EQ(LookupInstalledGameId(kPath, nullptr), E_FAIL);
    });
    WithFakeWmi([](FakeWmi&) { EXPECT_EQ(LookupInstalledGameId(kPath, nullptr), E_FAIL); });
}

// What the first game's InstanceID can be, and whether it names the game.
struct InstanceIdCase {
    const char* name;
    // Changes a game that AddGame has already given a valid InstanceID, so each case spoils one
    // thing only.
    std::function<void(FakeGame&)> setup;
    bool found;
    GUID id; // when found
};

// The opening brace is required but the closing one is not, and case does not matter. The zero
// identifier is well formed yet counts as not found. The variant's type has to be checked before
// its value is used as a string, and a string variant may still hold a null pointer.
const InstanceIdCase kInstanceIdCases[] = {
    {"key form", [](FakeGame&) {}, true, kFoundId},
    {"lower case without the closing brace",
     [](FakeGame& g) { g.instanceId = L"{8d3a61f2-5c0b-4e47-9a1e-2f6c3b7d9e41"; }, true, kFoundId},
    {"not an identifier", [](FakeGame& g) { g.instanceId = L"Game-1"; }, false, {}},
    {"unbraced",
     [](FakeGame& g) { g.instanceId = L"8d3a61f2-5c0b-4e47-9a1e-2f6c3b7d9e41"; },
     false,
     {}},
    {"empty", [](FakeGame& g) { g.instanceId = L""; }, false, {}},
    {"the zero identifier",
     [](FakeGame& g) { g.instanceId = L"{00000000-0000-0000-0000-000000000000}"; },
     false,
     {}},
    {"a null string", [](FakeGame& g) { g.nullBstr = true; }, false, {}},
    {"not a string", [](FakeGame& g) { g.type = VT_I4; }, false, {}},
    {"null", [](FakeGame& g) { g.type = VT_NULL; }, false, {}},
    {"Get fails", [](FakeGame& g) { g.getResult = WBEM_E_NOT_FOUND; }, false, {}},
};

TEST(LookupInstalledGameIdTest, OnlyAnIdentifierInTheInstanceIdIsFound) {
    TemporaryMachine machine;
    for (const InstanceIdCase& c : kInstanceIdCases) {
        SCOPED_TRACE(c.name);
        WithFakeWmi([&](FakeWmi& wmi) {
            c.setup(wmi.AddGame(kFoundKeyForm));
            GUID id = kCallerId;
            EXPECT_EQ(LookupInstalledGameId(kPath, &id), c.found ? S_OK : E_FAIL);
            EXPECT_TRUE(IsEqualGUID(id, c.found ? c.id : kCallerId))
                << "the identifier is written only for a game found";
        });
    }
}

// Each way WMI can fail before a game is read ends the lookup there.
struct WmiFailureCase {
    const char* name;
    std::function<void(FakeWmi&)> setup;
    // How many queries have been sent when the lookup stops: 0 if it fails before it has services
    // to ask, 1 from the query onwards.
    int queryCalls;
};

// The cases follow the order of the lookup's steps: locator, connection, query, enumeration. In
// the third the connection reports no error but gives no services, so the result code alone is not
// enough to go on.
const WmiFailureCase kWmiFailureCases[] = {
    {"no locator", [](FakeWmi& w) { w.factory.createResult = REGDB_E_CLASSNOTREG; }, 0},
    {"no such namespace", [](FakeWmi& w) { w.locator.connectResult = WBEM_E_INVALID_NAMESPACE; },
     0},
    {"connected without services", [](FakeWmi& w) { w.locator.giveServices = false; }, 0},
    {"query rejected", [](FakeWmi& w) { w.services.queryResult = WBEM_E_INVALID_QUERY; }, 1},
    {"enumeration fails", [](FakeWmi& w) { w.enumerator.nextResult = WBEM_E_FAILED; }, 1},
    {"no game within the wait", [](FakeWmi& w) { w.enumerator.games.clear(); }, 1},
};

TEST(LookupInstalledGameIdTest, AnyWmiFailureIsNotFound) {
    TemporaryMachine machine;
    for (const WmiFailureCase& c : kWmiFailureCases) {
        SCOPED_TRACE(c.name);
        WithFakeWmi([&](FakeWmi& wmi) {
            // A good game is added first, so that what setup breaks is the only reason to fail;
            // the last case takes the game away again.
            wmi.AddGame(kFoundKeyForm);
            c.setup(wmi);
            GUID id = kCallerId;
            EXPECT_EQ(LookupInstalledGameId(kPath, &id), E_FAIL);
            EXPECT_TRUE(IsEqualGUID(id, kCallerId));
            EXPECT_EQ(wmi.services.queryCalls, c.queryCalls);
        });
    }
}

} // namespace
