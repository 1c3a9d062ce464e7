// The simulated Game Explorer: its rules for adding, removing and checking games, where it
// keeps them, and game registration on the simulated machine from end to end (Linux only).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "com_ptr.h"
#include "com_test_helpers.h"
#include "core/windows_codes.h"
#include "game_binaries.h"
#include "game_explorer_registration.h"
#include "gdf_binary_writer.h"
#include "missing_windows_declarations.h"
#include "platform.h"
#include "registry/registry_store.h"
#include "registry_reading.h"
#include "services/accounts/user_account.h"
#include "services/games/game_store.h"
#include "temporary_machine.h"
#include "winsim/testing.h"

namespace {

// The registered games; the store must be readable.
std::vector<winsim::services::RegisteredGame> ListedGames() {
    // The check is an EXPECT because an ASSERT can only be used in a function that returns void.
    // After a failed read the caller still gets whatever the vector holds, and the test goes on,
    // already marked as failed.
    std::vector<winsim::services::RegisteredGame> games;
    EXPECT_TRUE(winsim::services::ListRegisteredGames(games));
    return games;
}

// SetUp of both fixtures places a game binary at this path, so an add that uses it fails only for
// the reason its test sets up.
const wchar_t kBinaryPath[] = L"C:\\Games\\Tallow\\tallow.exe";
const wchar_t kInstallDirectory[] = L"C:\\Games\\Tallow";
// Not zero, so an add keeps this identifier instead of making one. Tests that must name the same
// game twice start from it.
const GUID kGivenId = {
    0x3F2E1D0C, 0x4B5A, 0x4968, {0x87, 0x76, 0x65, 0x54, 0x43, 0x32, 0x21, 0x10}};
const std::wstring kGameUxKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX";
const std::wstring kAllUsersGames = kGameUxKey + L"\\Games";
const wchar_t kLegacyGamesKey[] = L"Software\\Winsim\\GameExplorer\\Games";
// A block is a value under this key whose name is the full path of the binary. The tests put it
// under HKEY_CURRENT_USER to block a game for the current user.
const wchar_t kBlockedGamesKey[] = L"Software\\Winsim\\ParentalControls\\BlockedGames";
// The list that takes a game when the machine has no Game Explorer. The current user's list lies
// under HKEY_CURRENT_USER, and the one for all users, below, under HKEY_LOCAL_MACHINE.
const wchar_t kCurrentUserList[] =
    L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    L"GamesToFindOnWindowsUpgrade";
const wchar_t kAllUsersList[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";

// Any failure to open the key counts as absence, not only a missing key. A test that expects false
// therefore cannot tell a refused read from a deleted key.
bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Counts direct subkeys only. The key itself must exist: if it cannot be opened the expectations
// fail, so a passing count of 0 means a key that is there and empty.
DWORD SubkeyCount(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    DWORD subkeys = 0;
    EXPECT_EQ(RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    return subkeys;
}

// The value's name carries the meaning and its data is only a DWORD of 1. An ASSERT that fails
// here leaves this helper, not the calling test, which then runs on without the key.
void CreateKeyWithValue(HKEY root, const std::wstring& path, const wchar_t* valueName) {
    HKEY key = nullptr;
    // RegCreateKeyExW also makes the missing keys along the path and opens a key that already
    // exists, so callers need not prepare the parents.
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                             sizeof(one)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// Makes the process a standard user for as long as the object lives. Declared in a test body, it
// covers the statements after it and ends before TearDown runs, so whatever needs an administrator
// has to come before the declaration.
class ScopedStandardUser {
public:
    ScopedStandardUser() { setenv("WINSIM_ELEVATED", "0", 1); }
    // Removes the variable instead of restoring an earlier value, so of two nested objects the
    // inner one would already end the effect of the outer.
    ~ScopedStandardUser() { unsetenv("WINSIM_ELEVATED"); }
};

// A fresh machine with the Game Explorer and the game binaries the tests add, COM entered on
// this thread, and a check that nothing made through COM outlives the test's own references.
class SimulatedGameExplorerTest : public ::testing::Test {
protected:
    // The binaries must be in place before a test adds a game, since AddGame reads the game
    // definition from the file and answers a missing file with ERROR_FILE_NOT_FOUND.
    void SetUp() override {
        for (const char* binary : {"C:\\Games\\Tallow\\tallow.exe", "C:\\g.exe", "D:\\Other\\o.exe",
                                   "E:\\Moved\\tallow.exe"}) {
            PlaceFile(machine_.Directory(), binary, GameBinary());
        }
        // The counts are taken before the Game Explorer is created. The object held in explorer_
        // is thus above the baseline and has to be gone again when TearDown compares.
        liveObjects_ = winsim::LiveObjectCount();
        liveStrings_ = winsim::LiveStringCount();
        ASSERT_EQ(CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGameExplorer, explorer_.ReceiveVoid()),
                  S_OK);
        ASSERT_TRUE(explorer_);
    }
    void TearDown() override {
        // Fixture members are destroyed only after TearDown, so without this Reset the fixture's
        // own reference would still be counted and each test would report a leak.
        explorer_.Reset();
        EXPECT_EQ(winsim::LiveObjectCount(), liveObjects_);
        EXPECT_EQ(winsim::LiveStringCount(), liveStrings_);
    }

    // Adds through the object, with the paths as BSTRs.
    HRESULT Add(const wchar_t* binaryPath, const wchar_t* installDirectory, int scope, GUID* id) {
        // Both strings are freed when the helper returns, which keeps the BSTR count level across
        // calls. They also live until AddGame has returned, as the caller of a COM method must see
        // to.
        Bstr binary(binaryPath);
        Bstr folder(installDirectory);
        // The scope comes in as an int so that a test can pass numbers that are no install scope,
        // such as 7 or -1.
        return explorer_->AddGame(binary.Get(), folder.Get(),
                                  static_cast<GAME_INSTALL_SCOPE>(scope), id);
    }
    HRESULT Verify(const wchar_t* binaryPath, BOOL* hasAccess) {
        Bstr binary(binaryPath);
        return explorer_->VerifyAccess(binary.Get(), hasAccess);
    }

    // Members are destroyed in reverse order of declaration: the object first, then the COM
    // apartment, then the machine. Moving machine_ below the others would take the registry and
    // files away while COM is still in use.
    TemporaryMachine machine_{WindowsVersion::Seven};
    ComApartment apartment_;
    ComPtr<IGameExplorer> explorer_;
    long liveObjects_ = 0;
    long liveStrings_ = 0;
};

TEST_F(SimulatedGameExplorerTest, AddRefusesIncompletePathsAndScopes) {
    struct Case {
        const wchar_t* binaryPath;
        const wchar_t* installDirectory;
        int scope;
        HRESULT expected;
    };
    // Of these rows only the first two register a game. The second names the binary placed as
    // C:\g.exe in lower case and uses a drive's root as the install folder, so both are accepted
    // forms.
    const Case cases[] = {
        {kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, S_OK},
        {L"c:\\g.exe", L"c:\\", GIS_ALL_USERS, S_OK},
        // The machine has no network: a share's file is missing.
        {L"\\\\server\\share\\g.exe", L"\\\\server\\share", GIS_ALL_USERS,
         HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {nullptr, kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {kBinaryPath, nullptr, GIS_ALL_USERS, E_INVALIDARG},
        {kBinaryPath, L"", GIS_ALL_USERS, E_INVALIDARG},
        {L"g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"Games\\g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"C:g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"\\Games\\g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"1:\\g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"\\\\server\\g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"\\\\server\\share", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"\\\\\\share\\g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"\\\\.\\C:\\g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        {L"\\\\?\\C:\\g.exe", kInstallDirectory, GIS_ALL_USERS, E_INVALIDARG},
        // Only the two install scopes register a game.
        {kBinaryPath, kInstallDirectory, GIS_NOT_INSTALLED, E_INVALIDARG},
        {kBinaryPath, kInstallDirectory, 0, E_INVALIDARG},
        {kBinaryPath, kInstallDirectory, 4, E_INVALIDARG},
        {kBinaryPath, kInstallDirectory, 7, E_INVALIDARG},
        {kBinaryPath, kInstallDirectory, -1, E_INVALIDARG},
        {kBinaryPath, kInstallDirectory, 0x7FFFFFFF, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.binaryPath == nullptr ? L"(null)" : c.binaryPath) +
                     " scope " + std::to_string(c.scope));
        // A zero identifier in each row asks for a fresh one, so the second accepted game cannot
        // replace the first. After a refusal it must still be zero.
        GUID id = {};
        EXPECT_EQ(Add(c.binaryPath, c.installDirectory, c.scope, &id), c.expected);
        if (FAILED(c.expected)) {
            EXPECT_TRUE(IsZero(id));
        }
    }
    // Two rows expect S_OK, so a third entry would mean that a refused add had still written
    // something.
    EXPECT_EQ(ListedGames().size(), 2u);
    // The other arguments are good, so the missing identifier pointer is the only thing left to
    // refuse.
    EXPECT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, nullptr), E_POINTER);
}

// ASCII text as UTF-16LE with a byte-order mark.
std::string Utf16LeWithBom(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    // Each character gets a zero high byte, which is right for ASCII only. For example "<x"
    // becomes FF FE 3C 00 78 00.
    for (char c : ascii) {
        bytes += c;
        // Appended as a single char, because a string literal of one zero would add nothing.
        bytes += '\0';
    }
    return bytes;
}

// AddGame reads the game definition out of the binary's resources and refuses a binary without
// a readable one, registering nothing.
TEST_F(SimulatedGameExplorerTest, AddReadsTheGdfAndRefusesBinariesWithoutOne) {
    // The five errors tell apart how far the reading got: no file, a file that is no readable
    // executable, no DATA resources, no resource of the wanted name, and contents that are no
    // usable game definition.
    const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT notPe = HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
    const HRESULT noType = HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND);
    const HRESULT noName = HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
    const HRESULT malformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    const std::string valid = GameBinary();
    struct Case {
        // Serves as the trace text and as the file's name, so each row needs a name of its own.
        // With a repeated one, a later row would overwrite the earlier file.
        const char* name;
        std::string bytes; // empty: no file at the path
        HRESULT expected;
    };
    // The writer puts the resource tree at 0x200. "cut" ends 16 bytes before it and
    // "CutInTheResources" 16 bytes into it, just after the root directory's header. Both count as
    // a bad executable, not as one without the resource.
    const Case cases[] = {
        {"valid", valid, S_OK},
        {"NamedInAnyCase", PeWithNamedResource(u"data", u"__gdf_xml", GdfXml()), S_OK},
        {"Utf16Gdf", GameBinary(Utf16LeWithBom(GdfXml())), S_OK},
        {"missing", "", missing},
        {"text", "just some text, no executable", notPe},
        {"MzOnly", "MZ", notPe},
        {"cut", valid.substr(0, 0x1F0), notPe},
        {"CutInTheResources", valid.substr(0, 0x210), notPe},
        {"NoResources", PeWithoutResources(), noType},
        {"OtherType", PeWithNamedResource(u"RCDATA", u"__GDF_XML", GdfXml()), noType},
        {"OtherName", PeWithNamedResource(u"DATA", u"__GDF_THUMBNAIL", GdfXml()), noName},
        {"NotXml", GameBinary("not xml at all"), malformed},
        {"Unclosed", GameBinary("<GameDefinitionFile><GameDefinition>"), malformed},
        {"OtherRoot",
         GameBinary("<Game><GameDefinition gameID=\"{7C2A4E19-3B5D-4F60-8A91-"
                    "D2E3F4A5B6C7}\"><Name>T</Name></GameDefinition></Game>"),
         malformed},
        {"NoGameId",
         GameBinary("<GameDefinitionFile><GameDefinition><Name>T</Name>"
                    "</GameDefinition></GameDefinitionFile>"),
         malformed},
        {"GameIdNoGuid", GameBinary(GdfXml("Tallow", "tallow")), malformed},
        {"NoName",
         GameBinary("<GameDefinitionFile><GameDefinition gameID=\"{7C2A4E19-3B5D-4F60-"
                    "8A91-D2E3F4A5B6C7}\"/></GameDefinitionFile>"),
         malformed},
        {"EmptyName", GameBinary(GdfXml("  ")), malformed},
        {"TwoRoots", GameBinary(GdfXml() + "<GameDefinitionFile/>"), malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("C:\\Games\\Cases\\") + c.name + ".exe";
        if (!c.bytes.empty()) {
            PlaceFile(machine_.Directory(), path, c.bytes);
        }
        // Widens byte by byte, which works because the folder and the case names are plain ASCII.
        const std::wstring widePath(path.begin(), path.end());
        GUID id = {};
        EXPECT_EQ(Add(widePath.c_str(), L"C:\\Games\\Cases", GIS_CURRENT_USER, &id), c.expected);
        // The identifier must be zero exactly when the add fails, so this one line checks both
        // directions.
        EXPECT_EQ(IsZero(id), FAILED(c.expected));
    }
    // The plain, the differently cased and the UTF-16 rows each got a fresh identifier, which
    // makes three games. None of the refused rows left an entry.
    EXPECT_EQ(ListedGames().size(), 3u);
    // A folder at the path is no game binary either.
    GUID id = {};
    // The directory exists by now, since the files above were placed in it, yet the answer is the
    // same as for a path with nothing there.
    EXPECT_EQ(Add(L"C:\\Games\\Cases", L"C:\\Games", GIS_CURRENT_USER, &id), missing);
}

// The game takes the GDF's name, and so does the WMI object that offers it.
TEST_F(SimulatedGameExplorerTest, TheGameKeepsTheGdfsName) {
    // The name holds what the parser has to deal with: outer spaces, a two-byte UTF-8 letter, an
    // XML entity and a four-byte character outside the Basic Multilingual Plane.
    PlaceFile(machine_.Directory(), "C:\\Games\\Name\\n.exe",
              GameBinary(GdfXml("  Caf\xC3\xA9 &amp; \xF0\x9F\x98\x80 ")));
    GUID id = {};
    ASSERT_EQ(Add(L"C:\\Games\\Name\\n.exe", L"C:\\Games\\Name", GIS_ALL_USERS, &id), S_OK);
    winsim::services::RegisteredGame game{};
    ASSERT_TRUE(winsim::services::FindRegisteredGame(id, game));
    // The outer spaces are gone, the inner ones stay, the entity has become a plain ampersand and
    // both characters have survived the conversion to wide text.
    EXPECT_EQ(game.name, L"Caf\u00e9 & \U0001F600");
}

TEST_F(SimulatedGameExplorerTest, ZeroIdentifierGetsAFreshOneAndTheGameIsStoredInItsScope) {
    GUID currentUser = {};
    GUID allUsers = {};
    ASSERT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &currentUser), S_OK);
    ASSERT_EQ(Add(L"D:\\Other\\o.exe", L"D:\\Other", GIS_ALL_USERS, &allUsers), S_OK);
    EXPECT_FALSE(IsZero(currentUser));
    EXPECT_FALSE(IsZero(allUsers));
    // Two adds that both started from a zero identifier must not share one, or the second game
    // would replace the first.
    EXPECT_FALSE(IsEqualGUID(currentUser, allUsers));

    // Both in HKEY_LOCAL_MACHINE: the user's under the user's SID.
    std::wstring sid;
    ASSERT_TRUE(winsim::services::UserSid(sid));
    // A user's game lies at GameUX, then the SID, then the identifier. A game for all users lies
    // under Games in place of the SID.
    const std::wstring userGame = kGameUxKey + L"\\" + sid + L"\\" + KeyForm(currentUser);
    const std::wstring allUsersGame = kAllUsersGames + L"\\" + KeyForm(allUsers);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, userGame));
    // A game of one user must not show up among those for all users, where other accounts would
    // see it too.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAllUsersGames + L"\\" + KeyForm(currentUser)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, allUsersGame));
    EXPECT_EQ(SubkeyCount(HKEY_CURRENT_USER, L"Software"), 2u); // Classes, Microsoft

    // The values Windows 7 keeps, from the paths and the GDF.
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, allUsersGame, L"ConfigApplicationPath"),
              L"D:\\Other");
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, allUsersGame, L"ConfigGDFBinaryPath"),
              L"D:\\Other\\o.exe");
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, allUsersGame, L"Title"), L"Tallow");
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, allUsersGame, L"ApplicationId"),
              L"{7C2A4E19-3B5D-4F60-8A91-D2E3F4A5B6C7}");
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, allUsersGame, L"Description"), L"");
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, userGame, L"ConfigGDFBinaryPath"), kBinaryPath);

    const std::vector<winsim::services::RegisteredGame> games = ListedGames();
    ASSERT_EQ(games.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(games[0].id, currentUser)); // the current user's games come first
    EXPECT_EQ(games[0].gdfBinaryPath, kBinaryPath);
    EXPECT_EQ(games[0].installDirectory, kInstallDirectory);
    EXPECT_EQ(games[0].scope, GIS_CURRENT_USER);
    EXPECT_TRUE(IsEqualGUID(games[1].id, allUsers));
    EXPECT_EQ(games[1].gdfBinaryPath, L"D:\\Other\\o.exe");
    EXPECT_EQ(games[1].scope, GIS_ALL_USERS);
}

TEST_F(SimulatedGameExplorerTest, RegisteringAnIdentifierAgainReplacesItsEntryInEitherScope) {
    GUID id = kGivenId;
    ASSERT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &id), S_OK);
    EXPECT_TRUE(IsEqualGUID(id, kGivenId));
    // Here the path, the folder and the scope all change while the identifier stays, so the store
    // has to delete the entry under the user's SID as well as write the new one.
    ASSERT_EQ(Add(L"E:\\Moved\\tallow.exe", L"E:\\Moved", GIS_ALL_USERS, &id), S_OK);
    EXPECT_TRUE(IsEqualGUID(id, kGivenId));

    const std::vector<winsim::services::RegisteredGame> games = ListedGames();
    // Listing covers both scopes, so an entry left behind in the first one would make this 2.
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(games[0].id, kGivenId));
    EXPECT_EQ(games[0].gdfBinaryPath, L"E:\\Moved\\tallow.exe");
    EXPECT_EQ(games[0].installDirectory, L"E:\\Moved");
    EXPECT_EQ(games[0].scope, GIS_ALL_USERS);
}

TEST_F(SimulatedGameExplorerTest, AllUsersNeedAnAdministrator) {
    ScopedStandardUser standardUser;
    GUID id = {};
    EXPECT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &id), E_ACCESSDENIED);
    EXPECT_TRUE(IsZero(id));
    EXPECT_TRUE(ListedGames().empty());
    // The key itself is still there, and the refused add left no partly written entry under it.
    EXPECT_EQ(SubkeyCount(HKEY_LOCAL_MACHINE, kAllUsersGames), 0u);

    // The user's own games are the user's to write, in HKEY_LOCAL_MACHINE too.
    EXPECT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &id), S_OK);
    std::wstring sid;
    ASSERT_TRUE(winsim::services::UserSid(sid));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kGameUxKey + L"\\" + sid + L"\\" + KeyForm(id)));
    // The same standard user may also remove what is the user's own, so administrator rights are
    // asked for by scope and not by registry root.
    EXPECT_EQ(explorer_->RemoveGame(id), S_OK);
    EXPECT_TRUE(ListedGames().empty());
}

// A user the profile list does not name has no SID: the store fails with that, never "no
// games" or "not found", and the entry of a game of the user's stays where it is.
TEST_F(SimulatedGameExplorerTest, AUserTheProfileListDoesNotNameIsAFailureNotAMissingGame) {
    using winsim::core::Fault;
    GUID id = {};
    ASSERT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &id), S_OK);
    std::wstring sid;
    // Read while it still can be: the SID builds the path of the profile entry to delete, and
    // later the path at which the game must still be found.
    ASSERT_TRUE(winsim::services::UserSid(sid));
    const std::wstring entry =
        L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str()), ERROR_SUCCESS);

    std::wstring unknown;
    EXPECT_TRUE(winsim::services::UserSid(unknown) == Fault::UnknownAccount);
    std::vector<winsim::services::RegisteredGame> games;
    EXPECT_TRUE(winsim::services::ListRegisteredGames(games) == Fault::UnknownAccount);
    winsim::services::RegisteredGame game{};
    EXPECT_TRUE(winsim::services::FindRegisteredGame(id, game) == Fault::UnknownAccount);
    // The fault reaches the COM caller as an HRESULT of its own. ERROR_NOT_FOUND here would tell
    // an uninstaller that the game was already gone.
    EXPECT_EQ(explorer_->RemoveGame(id), winsim::core::HresultOf(Fault::UnknownAccount));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kGameUxKey + L"\\" + sid + L"\\" + KeyForm(id)));
}

TEST_F(SimulatedGameExplorerTest, RemoveUpdateAndUnknownGames) {
    GUID id = kGivenId;
    const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    // Both calls are tried before the add and again after the removal, so an unknown game gets the
    // same answer whether it was once registered or not.
    EXPECT_EQ(explorer_->RemoveGame(kGivenId), notFound);
    EXPECT_EQ(explorer_->UpdateGame(kGivenId), notFound);

    ASSERT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &id), S_OK);
    EXPECT_EQ(explorer_->UpdateGame(kGivenId), S_OK);
    EXPECT_EQ(explorer_->RemoveGame(kGivenId), S_OK);
    EXPECT_TRUE(ListedGames().empty());
    EXPECT_EQ(explorer_->RemoveGame(kGivenId), notFound);
    EXPECT_EQ(explorer_->UpdateGame(kGivenId), notFound);
}

TEST_F(SimulatedGameExplorerTest, StandardUserCannotRemoveAnAllUsersGame) {
    GUID id = kGivenId;
    ASSERT_EQ(Add(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &id), S_OK);
    // Takes effect only after the add above, which needs an administrator to register a game for
    // all users.
    ScopedStandardUser standardUser;
    EXPECT_EQ(explorer_->RemoveGame(kGivenId), E_ACCESSDENIED);
    // A standard user can still list the game, and the refused removal has left its entry whole.
    EXPECT_EQ(ListedGames().size(), 1u);
}

TEST_F(SimulatedGameExplorerTest, VerifyAccessDeniesTheCurrentUsersBlockedGames) {
    // The block is written with TALLOW in capitals while the rows below use other spellings, so
    // the comparison has to ignore case on both sides.
    CreateKeyWithValue(HKEY_CURRENT_USER, kBlockedGamesKey, L"C:\\Games\\Tallow\\TALLOW.exe");
    // Another user's block does not count.
    CreateKeyWithValue(HKEY_LOCAL_MACHINE, kBlockedGamesKey, L"C:\\Games\\Other\\other.exe");
    struct Case {
        const wchar_t* binaryPath;
        BOOL hasAccess;
    };
    // The path ending in tallow2.exe shows that the whole path counts and not just its start. No
    // file is placed there or at other.exe, so the access check does not need the binary to exist.
    for (const Case c : {Case{kBinaryPath, FALSE}, Case{L"c:\\games\\tallow\\tallow.EXE", FALSE},
                         Case{L"C:\\Games\\Tallow\\tallow2.exe", TRUE},
                         Case{L"C:\\Games\\Other\\other.exe", TRUE}}) {
        // A value that is neither TRUE nor FALSE, so a call that returned S_OK without writing an
        // answer would be caught.
        BOOL hasAccess = -7;
        EXPECT_EQ(Verify(c.binaryPath, &hasAccess), S_OK);
        EXPECT_EQ(hasAccess, c.hasAccess) << testing::PrintToString(c.binaryPath);
    }
    // Starts as TRUE so that the refused call must itself set it to FALSE. A caller that ignores
    // the error then reads no access.
    BOOL hasAccess = TRUE;
    EXPECT_EQ(Verify(L"", &hasAccess), E_INVALIDARG);
    EXPECT_EQ(hasAccess, FALSE);
    EXPECT_EQ(Verify(kBinaryPath, nullptr), E_POINTER);
}

TEST_F(SimulatedGameExplorerTest, AccessIsGrantedWhereNothingIsBlocked) {
    // Starts as the opposite of the expected answer, so the grant must come from the call.
    BOOL hasAccess = FALSE;
    EXPECT_EQ(Verify(kBinaryPath, &hasAccess), S_OK);
    EXPECT_EQ(hasAccess, TRUE);
}

TEST(GameStoreTest, ListingSkipsKeysThatNameNoGame) {
    TemporaryMachine machine;
    CreateKeyWithValue(HKEY_LOCAL_MACHINE, kAllUsersGames + L"\\not an identifier",
                       L"ConfigGDFBinaryPath");
    // This is the given identifier without its last two digits: ten in the final group where a
    // GUID has twelve. A nearly right key name must be skipped just like plain text.
    CreateKeyWithValue(HKEY_LOCAL_MACHINE,
                       kAllUsersGames + L"\\{3F2E1D0C-4B5A-4968-8776-6554433221}",
                       L"ConfigGDFBinaryPath");
    winsim::services::RegisteredGame game{kGivenId, kBinaryPath, kInstallDirectory, GIS_ALL_USERS,
                                          L"T"};
    ASSERT_EQ(winsim::core::Win32CodeOf(winsim::services::WriteRegisteredGame(game)),
              ERROR_SUCCESS);

    const std::vector<winsim::services::RegisteredGame> games = ListedGames();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(games[0].id, kGivenId));
    EXPECT_EQ(games[0].gdfBinaryPath, kBinaryPath);

    winsim::services::RegisteredGame found{};
    EXPECT_TRUE(winsim::services::FindRegisteredGame(kGivenId, found));
    EXPECT_EQ(found.installDirectory, kInstallDirectory);
    EXPECT_EQ(winsim::core::Win32CodeOf(winsim::services::DeleteRegisteredGame(kGivenId)),
              ERROR_SUCCESS);
    // The same look-up succeeded a moment ago, so the deletion is what changes the answer.
    EXPECT_FALSE(winsim::services::FindRegisteredGame(kGivenId, found));
    EXPECT_EQ(winsim::core::Win32CodeOf(winsim::services::DeleteRegisteredGame(kGivenId)),
              ERROR_NOT_FOUND);
}

// A store that cannot be read is a failure for every reader, never "no games" or "not found".
TEST(GameStoreTest, ABrokenStoreIsAFailureNeverNoGames) {
    TemporaryMachine machine(WindowsVersion::Seven);
    winsim::services::RegisteredGame game{kGivenId, kBinaryPath, kInstallDirectory, GIS_ALL_USERS,
                                          L"T"};
    // A game is really stored first. An empty answer from the damaged store would therefore be
    // false, not merely incomplete.
    ASSERT_TRUE(winsim::services::WriteRegisteredGame(game));
    // Closed before the file is changed, so the reads below have to open the damaged database
    // again instead of using a connection and pages they already hold.
    winsim::registry::CloseStore();
    const auto database = machine.Directory() / "registry" / "HKLM.db";
    // SQLite keeps recent changes in these side files. One left behind could supply good pages in
    // place of the overwritten ones. Removing a file that is not there does no harm, as the call
    // then just returns false.
    std::filesystem::remove(database.string() + "-wal");
    std::filesystem::remove(database.string() + "-shm");
    // Every byte is 0xA5, so the file lacks the header text of an SQLite database and cannot pass
    // for an empty one either.
    std::ofstream(database, std::ios::binary | std::ios::trunc) << std::string(4096, '\xA5');

    std::vector<winsim::services::RegisteredGame> games;
    EXPECT_FALSE(winsim::services::ListRegisteredGames(games));
    EXPECT_FALSE(winsim::services::FindRegisteredGamesByPath(kBinaryPath, games));
    const winsim::core::Result found = winsim::services::FindRegisteredGame(kGivenId, game);
    EXPECT_FALSE(found);
    // Failing is not enough here: NotFound would also be a failure, but one that callers may take
    // to mean that there is no such game.
    EXPECT_NE(found, winsim::core::Fault::NotFound);
    EXPECT_FALSE(winsim::services::DeleteRegisteredGame(kGivenId));
}

// The store finds a game by its path through a hash of the value's name and text: a value of
// another text under the same hash is never taken for the game.
TEST(GameStoreTest, AGameIsFoundByItsPathNeverByAnotherPathOfTheSameHash) {
    TemporaryMachine machine(WindowsVersion::Seven);
    const GUID otherId = {
        0x5a6b7c8d, 0x1e2f, 0x4a3b, {0x9c, 0x8d, 0x7e, 0x6f, 0x5a, 0x4b, 0x3c, 0x2d}};
    const std::wstring otherPath = L"C:\\Games\\Other\\other.exe";
    for (const auto& [id, path] : {std::pair<GUID, std::wstring>{kGivenId, kBinaryPath},
                                   std::pair<GUID, std::wstring>{otherId, otherPath}}) {
        winsim::services::RegisteredGame game{id, path, kInstallDirectory, GIS_ALL_USERS, L"T"};
        ASSERT_TRUE(winsim::services::WriteRegisteredGame(game));
    }
    std::vector<winsim::services::RegisteredGame> games;
    // The path is spelled in another case than the stored one, so neither the hash nor the
    // comparison of the text may depend on case.
    ASSERT_TRUE(
        winsim::services::FindRegisteredGamesByPath(L"c:\\games\\TALLOW\\tallow.EXE", games));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(games[0].id, kGivenId));

    // The other game's path takes the hash of this one's.
    const auto hexOfString = [](const std::wstring& text) {
        std::string hex;
        // The terminating zero is part of the stored string and has to be in the pattern, or the
        // data would not match. For example "C:" gives 43003a000000, low byte first.
        for (const wchar_t c : text + L'\0') {
            // Room for the four hex digits of one unit and the terminator that snprintf writes.
            char unit[5];
            std::snprintf(unit, sizeof unit, "%02x%02x", c & 0xFF, (c >> 8) & 0xFF);
            hex += unit;
        }
        return hex;
    };
    sqlite3* store = nullptr;
    // A second connection to the store's own database file, because the registry functions offer
    // no way to set a hash by hand.
    ASSERT_EQ(sqlite3_open(
                  winsim::registry::DatabasePath(winsim::registry::HiveRoot::LocalMachine).c_str(),
                  &store),
              SQLITE_OK);
    // The inner SELECT reads the hash of the first game's path and the UPDATE gives it to the
    // value that holds the other path. Each is picked out by its stored bytes.
    const std::string sameHash =
        "UPDATE vals SET lookup = (SELECT lookup FROM vals WHERE data = x'" +
        hexOfString(kBinaryPath) + "') WHERE data = x'" + hexOfString(otherPath) + "'";
    ASSERT_EQ(sqlite3_exec(store, sameHash.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // If the hex text did not match the stored bytes, no row would change and the last look-up
    // would pass without any collision.
    ASSERT_EQ(sqlite3_changes(store), 1);
    sqlite3_close(store);
    // Both values now share one hash, so only comparing the text can tell them apart. The vector
    // still holds the earlier hit, so a size of 1 also shows that results replace its contents.
    ASSERT_TRUE(winsim::services::FindRegisteredGamesByPath(kBinaryPath, games));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(games[0].id, kGivenId));
}

// ---------------------------------------------------------------------------------------------
// GameExplorerAdd and GameExplorerRemove on the simulated machine

class RegistrationTest : public ::testing::Test {
protected:
    // Unlike the fixture above, this one neither enters COM nor holds a Game Explorer.
    // GameExplorerAdd and GameExplorerRemove have to do without both and leave no object or string
    // behind.
    void SetUp() override {
        PlaceFile(machine_.Directory(), "C:\\Games\\Tallow\\tallow.exe", GameBinary());
        liveObjects_ = winsim::LiveObjectCount();
        liveStrings_ = winsim::LiveStringCount();
    }
    void TearDown() override {
        EXPECT_EQ(winsim::LiveObjectCount(), liveObjects_) << "a COM object outlived its call";
        EXPECT_EQ(winsim::LiveStringCount(), liveStrings_) << "a BSTR outlived its call";
    }

    // Deletes the COM class registration, so the class can no longer be created and the functions
    // turn to the upgrade lists. The first check makes sure that a key was there, as otherwise a
    // wrong path would go unnoticed.
    static void RemoveGameExplorer() {
        const std::wstring classKey = L"Software\\Classes\\CLSID\\" + KeyForm(CLSID_GameExplorer);
        ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classKey));
        ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, classKey.c_str()), ERROR_SUCCESS);
    }

    TemporaryMachine machine_{WindowsVersion::Seven};
    long liveObjects_ = 0;
    long liveStrings_ = 0;
};

TEST_F(RegistrationTest, AddAndRemoveRoundTripInEachScope) {
    for (const int scope : {GIS_CURRENT_USER, GIS_ALL_USERS}) {
        SCOPED_TRACE("scope " + std::to_string(scope));
        GUID id = {};
        ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, scope, &id), S_OK);
        ASSERT_FALSE(IsZero(id));
        std::vector<winsim::services::RegisteredGame> games = ListedGames();
        // One game in the second pass as well, which shows that the removal in the first pass was
        // complete.
        ASSERT_EQ(games.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(games[0].id, id));
        EXPECT_EQ(games[0].gdfBinaryPath, kBinaryPath);
        EXPECT_EQ(games[0].installDirectory, kInstallDirectory);
        EXPECT_EQ(games[0].scope, scope);
        // With a Game Explorer the upgrade list stays untouched.
        EXPECT_EQ(SubkeyCount(HKEY_CURRENT_USER, kCurrentUserList), 0u);
        EXPECT_EQ(SubkeyCount(HKEY_LOCAL_MACHINE, kAllUsersList), 0u);

        // Removal gets only the identifier and no scope, so it has to find the game in whichever
        // scope holds it.
        EXPECT_EQ(GameExplorerRemove(&id), S_OK);
        EXPECT_TRUE(ListedGames().empty());
        EXPECT_EQ(GameExplorerRemove(&id), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    }
}

TEST_F(RegistrationTest, BlockedGameIsNotRegistered) {
    // The block is in place before the add, and GameExplorerAdd must ask about access before it
    // registers anything.
    CreateKeyWithValue(HKEY_CURRENT_USER, kBlockedGamesKey, kBinaryPath);
    GUID id = {};
    EXPECT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &id),
              E_ACCESSDENIED);
    EXPECT_TRUE(IsZero(id));
    EXPECT_TRUE(ListedGames().empty());
}

TEST_F(RegistrationTest, StandardUsersAllUsersAddWithoutGameExplorerWritesNothing) {
    // Comes before the switch to a standard user, because the class key it deletes lies in
    // HKEY_LOCAL_MACHINE.
    RemoveGameExplorer();
    ScopedStandardUser standardUser;
    GUID id = {};
    EXPECT_TRUE(FAILED(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &id)));
    EXPECT_TRUE(IsZero(id));
    EXPECT_EQ(SubkeyCount(HKEY_LOCAL_MACHINE, kAllUsersList), 0u);
    // The refused add must not fall back to the user's own list either, as that would quietly
    // narrow the scope the caller asked for.
    EXPECT_EQ(SubkeyCount(HKEY_CURRENT_USER, kCurrentUserList), 0u);
}

TEST_F(RegistrationTest, RemovalThatCannotDeleteAnEntryFailsButRemovesTheOther) {
    RemoveGameExplorer();
    GUID id = kGivenId;
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &id), S_OK);
    // The same identifier goes into both lists, one entry in each, so the removal below has two
    // entries to deal with.
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &id), S_OK);
    ScopedStandardUser standardUser;
    // The error of the entry that could not be deleted is reported even though the other one was
    // removed, and it does not stop the work on that other one.
    EXPECT_EQ(GameExplorerRemove(&id), E_ACCESSDENIED);
    EXPECT_FALSE(
        KeyExists(HKEY_CURRENT_USER, std::wstring(kCurrentUserList) + L"\\" + KeyForm(kGivenId)));
    EXPECT_TRUE(
        KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kAllUsersList) + L"\\" + KeyForm(kGivenId)));
}

TEST_F(RegistrationTest, UpgradeListWriteFailuresAreReported) {
    RemoveGameExplorer();
    GUID first = {};
    // Made before the triggers exist, so that there is an entry whose deletion can be refused
    // later.
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &first), S_OK);
    // From here on the current user's registry refuses every change: the list opens, but the
    // game's entry cannot be made, nor the first one deleted.
    sqlite3* store = nullptr;
    ASSERT_EQ(sqlite3_open(
                  winsim::registry::DatabasePath(winsim::registry::HiveRoot::CurrentUser).c_str(),
                  &store),
              SQLITE_OK);
    // Each trigger aborts its statement with an error, so inserts and deletes fail while reads go
    // on working. Triggers are part of the database, so they also bind the connection that the
    // simulated registry uses.
    const char* kRefuseChanges =
        "CREATE TRIGGER refuse_keys BEFORE INSERT ON keys BEGIN SELECT RAISE(ABORT, 'no'); END;"
        "CREATE TRIGGER refuse_deletes BEFORE DELETE ON keys BEGIN SELECT RAISE(ABORT, 'no'); END;"
        "CREATE TRIGGER refuse_values BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'no'); END;";
    ASSERT_EQ(sqlite3_exec(store, kRefuseChanges, nullptr, nullptr, nullptr), SQLITE_OK);

    GUID second = {};
    EXPECT_TRUE(FAILED(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &second)));
    EXPECT_FALSE(
        KeyExists(HKEY_CURRENT_USER, std::wstring(kCurrentUserList) + L"\\" + KeyForm(second)));
    // The entry is found but cannot be deleted, and the caller has to hear of it. The check below
    // confirms that it is still in the list.
    EXPECT_TRUE(FAILED(GameExplorerRemove(&first)));
    EXPECT_TRUE(
        KeyExists(HKEY_CURRENT_USER, std::wstring(kCurrentUserList) + L"\\" + KeyForm(first)));
    // Closing this connection would not undo the triggers, since they are stored in the file, so
    // they are dropped first.
    ASSERT_EQ(
        sqlite3_exec(
            store,
            "DROP TRIGGER refuse_keys; DROP TRIGGER refuse_deletes; DROP TRIGGER refuse_values;",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(store);
}

TEST_F(RegistrationTest, OverlongPathsAreRefusedWithoutGameExplorer) {
    RemoveGameExplorer();
    // 3 characters, then 260 for MAX_PATH, then 6 make 269, which is over the limit.
    const std::wstring longPath = L"C:\\" + std::wstring(MAX_PATH, L'x') + L"\\g.exe";
    GUID id = {};
    EXPECT_EQ(GameExplorerAdd(longPath.c_str(), kInstallDirectory, GIS_CURRENT_USER, &id),
              HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    // Each path is too long in turn while the other is good, so both are shown to be checked.
    EXPECT_EQ(GameExplorerAdd(kBinaryPath, longPath.c_str(), GIS_CURRENT_USER, &id),
              HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_TRUE(IsZero(id));
    EXPECT_EQ(SubkeyCount(HKEY_CURRENT_USER, kCurrentUserList), 0u);
}

} // namespace
