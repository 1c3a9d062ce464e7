// Registering a game: through a stand-in Game Explorer, and through the upgrade list on a
// machine without one. Portable: the Windows build runs the same tests, with the test prefix's
// own Game Explorer class unregistered where a test needs none.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "com_test_helpers.h"
#include "game_explorer_fakes.h"
#include "game_explorer_registration.h"
#include "missing_windows_declarations.h"
#include "platform.h"
#include "temporary_machine.h"

namespace {

// Contains a blank, so a path cut at white space on its way to the Game Explorer or the registry
// would show up in every test that uses it.
const wchar_t kBinaryPath[] = L"C:\\Games\\Velmora Quest\\quest.exe";
const wchar_t kInstallDirectory[] = L"C:\\Games\\Velmora Quest";

// Neither zero nor the fake's assignedId. That lets a test tell the three outcomes apart: an
// identifier kept, replaced by the Game Explorer, or freshly made.
const GUID kGivenId = {
    0x5E1A7C3D, 0x0B2F, 0x4A6E, {0x9D, 0x18, 0x27, 0x3C, 0x4B, 0x5A, 0x69, 0x78}};

// The two lists are not mirror images: the one for the current user lies below an extra
// Software\Classes, the one for all users does not. Each path belongs to its own root key.
const wchar_t kCurrentUserList[] =
    L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
    L"GamesToFindOnWindowsUpgrade";
const wchar_t kAllUsersList[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\GamesToFindOnWindowsUpgrade";
const wchar_t kGameExplorerClassKey[] =
    L"Software\\Classes\\CLSID\\{9A5EA990-3034-4D6F-9128-01F3C61022BC}";

// ---------------------------------------------------------------------------------------------
// With a Game Explorer

TEST(GameExplorerAddTest, MissingArgumentsAreInvalidAndTouchNothing) {
    TemporaryMachine machine;
    GUID id = kGivenId;
    // One argument is null in each call, so each check is proved by itself. The identifier is
    // compared afterwards to show that a refused call leaves the caller's variable alone.
    EXPECT_EQ(GameExplorerAdd(nullptr, kInstallDirectory, GIS_ALL_USERS, &id), E_INVALIDARG);
    EXPECT_EQ(GameExplorerAdd(kBinaryPath, nullptr, GIS_ALL_USERS, &id), E_INVALIDARG);
    EXPECT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, nullptr),
              E_INVALIDARG);
    EXPECT_TRUE(IsEqualGUID(id, kGivenId));
    EXPECT_EQ(GameExplorerRemove(nullptr), E_INVALIDARG);
}

// One set of answers from the fake and what GameExplorerAdd must make of it. The answers are given
// in the order they are asked for: access first, then the registration.
struct FakeAddCase {
    const char* name;
    HRESULT verifyResult;
    BOOL grantAccess;
    HRESULT addResult;
    // Chooses what the caller's variable holds before the call: kGivenId or zero. On failure that
    // same value must still be there.
    bool startWithGivenId;
    HRESULT expected;
    bool addCalled;
    bool idAssigned; // the fake's identifier is left in the caller's variable
};

class GameExplorerAddWithFakeTest : public ::testing::TestWithParam<FakeAddCase> {};

// Any int passes through the scope, as the platform's interface takes it: the declaration's
// underlying type must hold them all, or holding 7 is undefined.
static_assert(std::is_same_v<std::underlying_type_t<GAME_INSTALL_SCOPE>, int>);

// Walks the two steps of an addition. VerifyAccess is asked exactly once in every case, and
// AddGame is reached when that call succeeded and access was granted.
TEST_P(GameExplorerAddWithFakeTest, ResultAndIdentifierFollowTheGameExplorer) {
    TemporaryMachine machine;
    const FakeAddCase& c = GetParam();
    // Apartments belong to threads, so each case enters COM on a thread of its own and leaves the
    // test's main thread untouched.
    OnNewThread([&] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        {
            // The inner block destroys the registration and the fake before CoUninitialize, while
            // the thread is still in its apartment.
            FakeGameExplorer fake;
            fake.verifyResult = c.verifyResult;
            fake.grantAccess = c.grantAccess;
            fake.addResult = c.addResult;
            FakeGameExplorerRegistration registration(fake);
            ASSERT_EQ(registration.Result(), S_OK);

            const GUID before = c.startWithGivenId ? kGivenId : GUID{};
            GUID id = before;
            // 7 is none of the named scopes. If the function replaced or checked the value, the
            // comparison with addedScope below would show it.
            EXPECT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, 7, &id), c.expected);

            EXPECT_EQ(fake.verifyCalls, 1);
            EXPECT_EQ(fake.verifiedPath, kBinaryPath);
            EXPECT_EQ(fake.addCalls, c.addCalled ? 1 : 0);
            if (c.addCalled) {
                EXPECT_EQ(fake.addedBinaryPath, kBinaryPath);
                EXPECT_EQ(fake.addedInstallDirectory, kInstallDirectory);
                EXPECT_EQ(fake.addedScope, 7); // passed on unchanged
            }
            // A success overwrites even a given identifier with the one the Game Explorer
            // assigned. After a failure the variable must equal its starting value.
            EXPECT_TRUE(IsEqualGUID(id, c.idAssigned ? fake.assignedId : before));
            EXPECT_EQ(fake.references, 1u) << "every reference to the Game Explorer released";
        }
        CoUninitialize();
    });
}

// In "AccessDeniedGivenId" the check answers S_FALSE, which is a success code, so the access flag
// decides and the result is E_ACCESSDENIED. In "VerifyFails" the flag says TRUE but the call
// itself failed, so its own E_FAIL is returned and AddGame is not called.
INSTANTIATE_TEST_SUITE_P(
    Answers, GameExplorerAddWithFakeTest,
    ::testing::Values(
        FakeAddCase{"Added", S_OK, TRUE, S_OK, false, S_OK, true, true},
        FakeAddCase{"AddedUnderGivenId", S_OK, TRUE, S_OK, true, S_OK, true, true},
        FakeAddCase{"VerifyFails", E_FAIL, TRUE, S_OK, false, E_FAIL, false, false},
        FakeAddCase{"VerifyFailsGivenId", E_OUTOFMEMORY, TRUE, S_OK, true, E_OUTOFMEMORY, false,
                    false},
        // No access is a failure: nothing was registered.
        FakeAddCase{"AccessDenied", S_OK, FALSE, S_OK, false, E_ACCESSDENIED, false, false},
        FakeAddCase{"AccessDeniedGivenId", S_FALSE, FALSE, S_OK, true, E_ACCESSDENIED, false,
                    false},
        FakeAddCase{"AddFails", S_OK, TRUE, E_INVALIDARG, false, E_INVALIDARG, true, false},
        FakeAddCase{"AddFailsGivenId", S_OK, TRUE, E_ACCESSDENIED, true, E_ACCESSDENIED, true,
                    false}),
    [](const ::testing::TestParamInfo<FakeAddCase>& info) { return info.param.name; });

TEST(GameExplorerRemoveTest, RemovesThroughTheGameExplorerAndReturnsItsResult) {
    TemporaryMachine machine;
    // A success, a "not found" and a general failure must each come back unchanged. "Not found" in
    // particular is not turned into success here, although removal through the upgrade list treats
    // a missing entry as one.
    for (const HRESULT answer : {S_OK, HRESULT_FROM_WIN32(ERROR_NOT_FOUND), E_FAIL}) {
        OnNewThread([&] {
            ASSERT_EQ(CoInitialize(nullptr), S_OK);
            {
                FakeGameExplorer fake;
                fake.removeResult = answer;
                FakeGameExplorerRegistration registration(fake);
                ASSERT_EQ(registration.Result(), S_OK);
                GUID id = kGivenId;
                EXPECT_EQ(GameExplorerRemove(&id), answer);
                EXPECT_EQ(fake.removeCalls, 1);
                EXPECT_TRUE(IsEqualGUID(fake.removedId, kGivenId));
                // Removal leaves the caller's identifier as it was, so it can be used again for
                // another call.
                EXPECT_TRUE(IsEqualGUID(id, kGivenId));
                EXPECT_EQ(fake.references, 1u);
            }
            CoUninitialize();
        });
    }
}

// Each operation leaves the thread's COM as it found it, whether the thread was outside any
// apartment, already in one of the same model (CoInitialize gives S_FALSE), or in the
// multithreaded one (CoInitialize fails with RPC_E_CHANGED_MODE).
struct Operation {
    const char* name;
    // Lets the three tests below run adding and removing alike. It takes no arguments, so each
    // operation brings its own identifier and paths.
    std::function<HRESULT()> run;
};

class ComBalanceTest : public ::testing::TestWithParam<Operation> {};

TEST_P(ComBalanceTest, OutsideAnyApartment) {
    TemporaryMachine machine;
    OnNewThread([&] {
        // The result is not checked. The fake is registered for a thread inside an apartment, and
        // entering one here would defeat the test, so what counts is the state the thread is left
        // in.
        GetParam().run();
        EXPECT_TRUE(ThreadHasNoApartment());
    });
}

// The operation's own CoInitialize gives S_FALSE here, which still counts as an entry and needs
// its own CoUninitialize. One too few or one too many would both be noticed below.
TEST_P(ComBalanceTest, InsideAnApartmentOfTheSameModel) {
    TemporaryMachine machine;
    OnNewThread([&] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        {
            FakeGameExplorer fake;
            FakeGameExplorerRegistration registration(fake);
            ASSERT_EQ(registration.Result(), S_OK);
            EXPECT_TRUE(SUCCEEDED(GetParam().run()));
            EXPECT_EQ(fake.references, 1u);
            // Still inside the apartment the test entered: a further entry is a nested one.
            EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
            // Pairs with the nested entry made by the check just above, not with the one that
            // opened the test.
            CoUninitialize();
        }
        // Leaves the test's own entry, the last one expected. Had the operation left an entry
        // behind, the thread would still be in an apartment at the next line.
        CoUninitialize();
        EXPECT_TRUE(ThreadHasNoApartment()) << "the operation left an apartment entered";
    });
}

// CoInitialize fails for a thread in this apartment, and a failed call must not be paired with
// CoUninitialize. That pairing would take the thread out of the apartment the test entered.
TEST_P(ComBalanceTest, InsideTheMultithreadedApartment) {
    TemporaryMachine machine;
    OnNewThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            FakeGameExplorer fake;
            FakeGameExplorerRegistration registration(fake);
            ASSERT_EQ(registration.Result(), S_OK);
            // CoInitialize fails here, and the operation goes on in the thread's apartment.
            EXPECT_TRUE(SUCCEEDED(GetParam().run()));
            EXPECT_EQ(fake.references, 1u);
            // S_FALSE says that the thread was still in the apartment. After one CoUninitialize
            // too many this call would enter it anew and return S_OK.
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE)
                << "the operation left the test's apartment";
            CoUninitialize();
        }
        CoUninitialize();
        EXPECT_TRUE(ThreadHasNoApartment());
    });
}

INSTANTIATE_TEST_SUITE_P(Operations, ComBalanceTest,
                         ::testing::Values(Operation{"Add",
                                                     [] {
                                                         // Zero, as for a caller that has no identifier yet.
                                                         // The lambda owns the variable, so each run starts
                                                         // from the same state.
                                                         GUID id = {};
                                                         return GameExplorerAdd(
                                                             kBinaryPath, kInstallDirectory,
                                                             GIS_CURRENT_USER, &id);
                                                     }},
                                           Operation{"Remove",
                                                     [] {
                                                         // A copy, because GameExplorerRemove takes a pointer
                                                         // to a GUID that is not const.
                                                         GUID id = kGivenId;
                                                         return GameExplorerRemove(&id);
                                                     }}),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// Without a Game Explorer: the upgrade list

struct StoredValue {
    // The status of the step that ended the read: opening the key if that failed, otherwise the
    // query.
    LONG status = ERROR_FILE_NOT_FOUND;
    DWORD type = REG_NONE;
    // The size in bytes as the registry reports it, including the terminating NUL when one was
    // stored. ExpectEntry relies on this to tell whether the NUL was written.
    DWORD size = 0;
    std::wstring text;
};

StoredValue ReadValue(HKEY root, const std::wstring& keyPath, const wchar_t* name) {
    StoredValue value;
    HKEY key = nullptr;
    value.status = RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key);
    if (value.status != ERROR_SUCCESS) {
        return value;
    }
    wchar_t data[1024] = {};
    // Offers the registry one wchar_t less than the zeroed buffer holds, 1023 of 1024. The last
    // one stays NUL, so the text is terminated even if the value was stored without its NUL.
    value.size = sizeof(data) - sizeof(wchar_t);
    value.status = RegQueryValueExW(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data),
                                    &value.size);
    value.text = data;
    RegCloseKey(key);
    return value;
}

// Any failure to open counts as absent, so a key that cannot be read looks the same as one that
// does not exist.
bool KeyExists(HKEY root, const std::wstring& keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The names RegEnumValueW or RegEnumKeyExW lists under a key; none when it is missing.
template <typename Enumerate>
std::vector<std::wstring> Names(HKEY root, const std::wstring& keyPath, Enumerate enumerate) {
    // The function is a template parameter because RegEnumValueW and RegEnumKeyExW have different
    // types. Both take eight arguments, and the nulls for the last four fit either of them.
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        // Set again on every turn, since the call replaces it with the length of the name it
        // found. Carried over, a short name would leave too little room for a longer one after it.
        DWORD length = 256;
        // Any error ends the listing, the expected one being the report that there are no more
        // items.
        if (enumerate(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

std::vector<std::wstring> ValueNames(HKEY root, const std::wstring& keyPath) {
    return Names(root, keyPath, RegEnumValueW);
}

std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& keyPath) {
    return Names(root, keyPath, RegEnumKeyExW);
}

// Every game has a subkey of its own in the list, named after its identifier. The values with its
// paths lie in that subkey and not in the list key.
std::wstring Entry(const wchar_t* list, const GUID& id) {
    return std::wstring(list) + L"\\" + KeyForm(id);
}

// Expects the game's entry under root with exactly its two paths, each a REG_SZ with its NUL.
void ExpectEntry(HKEY root, const wchar_t* list, const GUID& id, const std::wstring& binaryPath,
                 const std::wstring& installDirectory) {
    const std::wstring entry = Entry(list, id);
    // Returns from this helper alone when it fails: the calling test is marked as failed but goes
    // on with its next statement.
    ASSERT_TRUE(KeyExists(root, entry)) << "the game has no entry";
    struct Expected {
        const wchar_t* name;
        // Refers to the function's own parameters, which outlive the loop, so no text is copied.
        const std::wstring& text;
    };
    for (const Expected& expected :
         {Expected{L"GDFBinaryPath", binaryPath}, Expected{L"GameInstallPath", installDirectory}}) {
        const StoredValue value = ReadValue(root, entry, expected.name);
        EXPECT_EQ(value.status, ERROR_SUCCESS);
        EXPECT_EQ(value.type, REG_SZ);
        // Counts the NUL. The one-character folder "D" must be stored as two wchar_t, which is 4
        // bytes on Windows.
        EXPECT_EQ(value.size, (expected.text.size() + 1) * sizeof(wchar_t));
        EXPECT_EQ(value.text, expected.text);
    }
    // Both names were found in the loop, so a count of two rules out any further value.
    EXPECT_EQ(ValueNames(root, entry).size(), 2u) << "no values but the two paths";
}

// A machine without the Game Explorer, and clean upgrade lists: a Windows test prefix keeps
// its registry from one test to the next, so each test also clears up after itself.
class UpgradeListTest : public ::testing::Test {
protected:
    // Clears what an earlier run may have left, takes away the Game Explorer class where there is
    // one, and then proves that it cannot be created. Without that proof the tests could pass
    // through a real Game Explorer and never touch the lists.
    void SetUp() override {
        ClearUpgradeLists();
        // SHDeleteKeyW reports an error for a missing key, so the deletion is asserted where there
        // is something to delete.
        if (KeyExists(HKEY_LOCAL_MACHINE, kGameExplorerClassKey)) {
            ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, kGameExplorerClassKey), ERROR_SUCCESS);
        }
        // On a thread of its own, so that the test's thread enters no apartment on account of this
        // check.
        OnNewThread([] {
            ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
            void* object = nullptr;
            EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_GameExplorer, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IGameExplorer, &object)))
                << "the Game Explorer is still there";
            // Reached with an object if the creation succeeded against expectation. It is released
            // before CoUninitialize so that the failure does not leak it.
            if (object != nullptr) {
                static_cast<IUnknown*>(object)->Release();
            }
            CoUninitialize();
        });
    }
    void TearDown() override { ClearUpgradeLists(); }

    // Deletes each list with all its entries. It is static and uses no state of the fixture, and a
    // test may also call it between two cases.
    static void ClearUpgradeLists() {
        if (KeyExists(HKEY_CURRENT_USER, kCurrentUserList)) {
            SHDeleteKeyW(HKEY_CURRENT_USER, kCurrentUserList);
        }
        if (KeyExists(HKEY_LOCAL_MACHINE, kAllUsersList)) {
            SHDeleteKeyW(HKEY_LOCAL_MACHINE, kAllUsersList);
        }
    }

    TemporaryMachine machine_;
};

// The caller learns the new identifier through its own variable, so the entry is looked up under
// the value written back. The count then shows that no second entry was made under another
// identifier.
TEST_F(UpgradeListTest, ZeroIdentifierGetsAFreshOneWrittenBack) {
    GUID id = {};
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &id), S_OK);
    EXPECT_FALSE(IsZero(id));
    ExpectEntry(HKEY_CURRENT_USER, kCurrentUserList, id, kBinaryPath, kInstallDirectory);
    EXPECT_EQ(SubkeyNames(HKEY_CURRENT_USER, kCurrentUserList).size(), 1u);
}

TEST_F(UpgradeListTest, ScopeTwoGoesToTheCurrentUserAndEveryOtherToAllUsers) {
    struct Case {
        int scope;
        bool currentUser;
    };
    // Besides the named scopes, 0 and -1 stand for values outside the enumeration. They are not
    // refused but go to the list for all users, as GIS_NOT_INSTALLED does.
    for (const Case c : {Case{GIS_CURRENT_USER, true}, Case{GIS_ALL_USERS, false},
                         Case{GIS_NOT_INSTALLED, false}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE("scope " + std::to_string(c.scope));
        GUID id = kGivenId;
        ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, c.scope, &id), S_OK);
        EXPECT_TRUE(IsEqualGUID(id, kGivenId)) << "a given identifier is used as it is";
        const HKEY root = c.currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        const HKEY other = c.currentUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        ExpectEntry(root, c.currentUser ? kCurrentUserList : kAllUsersList, id, kBinaryPath,
                    kInstallDirectory);
        // The other root must not even have the list key, which is stricter than having no entry
        // for this game.
        EXPECT_FALSE(KeyExists(other, c.currentUser ? kAllUsersList : kCurrentUserList));
        // Needed between cases: the first leaves a list under the current user, and the second,
        // for all users, expects none there.
        ClearUpgradeLists();
    }
}

TEST_F(UpgradeListTest, PathsAreStoredAsGiven) {
    // Blanks, non-ASCII letters, a UNC share and a one-character folder keep their text and
    // their exact sizes.
    struct Case {
        const wchar_t* binaryPath;
        const wchar_t* installDirectory;
    };
    // The letters are written as escapes so that the test does not depend on how the compiler
    // reads the encoding of this source.
    for (const Case c : {Case{L"\\\\fileserver\\games\\Sj\u00f6 \u00c5r\\sj\u00f6.exe",
                              L"\\\\fileserver\\games\\Sj\u00f6 \u00c5r"},
                         Case{L"D:\\g.exe", L"D"}}) {
        // Zero on every turn, so each pair of paths gets an entry of its own and the second does
        // not overwrite the first.
        GUID id = {};
        ASSERT_EQ(GameExplorerAdd(c.binaryPath, c.installDirectory, GIS_ALL_USERS, &id), S_OK);
        ExpectEntry(HKEY_LOCAL_MACHINE, kAllUsersList, id, c.binaryPath, c.installDirectory);
    }
}

// The second call meets an existing entry. Both paths must be replaced, with nothing left of the
// longer first ones, and the list must still hold a single subkey.
TEST_F(UpgradeListTest, AddingAgainUnderTheSameIdentifierRewritesItsEntry) {
    GUID id = kGivenId;
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &id), S_OK);
    ASSERT_EQ(GameExplorerAdd(L"E:\\Quest\\q.exe", L"E:\\Quest", GIS_ALL_USERS, &id), S_OK);
    ExpectEntry(HKEY_LOCAL_MACHINE, kAllUsersList, kGivenId, L"E:\\Quest\\q.exe", L"E:\\Quest");
    EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE, kAllUsersList).size(), 1u);
}

// The zero identifier means "make a new one", not a key that two games could share. The same paths
// therefore give two entries, and the same binary is not recognised as already listed.
TEST_F(UpgradeListTest, AddingTwiceWithZeroIdentifiersMakesTwoEntries) {
    GUID first = {};
    GUID second = {};
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &first), S_OK);
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &second), S_OK);
    EXPECT_FALSE(IsEqualGUID(first, second));
    EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE, kAllUsersList).size(), 2u);
    ExpectEntry(HKEY_LOCAL_MACHINE, kAllUsersList, first, kBinaryPath, kInstallDirectory);
    ExpectEntry(HKEY_LOCAL_MACHINE, kAllUsersList, second, kBinaryPath, kInstallDirectory);
}

// GameExplorerRemove takes no scope, so it has to look under both roots. The game is added to both
// lists under one identifier, with another game beside it to show that the rest of the list
// survives.
TEST_F(UpgradeListTest, RemovalDeletesTheEntryUnderBothRootsAndNothingElse) {
    GUID id = kGivenId;
    // Zero, so that the addition gives this second game its own identifier, which is then used to
    // find its entry after the removal.
    GUID otherGame = {};
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_CURRENT_USER, &id), S_OK);
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &id), S_OK);
    ASSERT_EQ(GameExplorerAdd(kBinaryPath, kInstallDirectory, GIS_ALL_USERS, &otherGame), S_OK);

    EXPECT_EQ(GameExplorerRemove(&id), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Entry(kCurrentUserList, kGivenId)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Entry(kAllUsersList, kGivenId)));
    ExpectEntry(HKEY_LOCAL_MACHINE, kAllUsersList, otherGame, kBinaryPath, kInstallDirectory);
    EXPECT_TRUE(IsEqualGUID(id, kGivenId));

    // Nothing left to remove is no failure.
    EXPECT_EQ(GameExplorerRemove(&id), S_OK);
}

} // namespace
