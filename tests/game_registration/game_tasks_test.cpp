// Task shortcuts through the platform interface only, so that the Windows build checks them
// against the platform's own shell: where they land, what they hold, which names are refused,
// and removal in both scopes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "game_tasks.h"
#include "game_tasks_test_support.h"
#include "guid_text.h"
#include "missing_windows_declarations.h"
#include "platform.h"

namespace {

// No test here puts a file at this path, so making a task must not depend on the target existing.
const wchar_t kTarget[] = L"C:\\Games\\G\\g.exe";

// Gives each test a fresh game id, so its game folder is absent in both scopes at the start and
// tests cannot see each other's shortcuts.
class GameTasksTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test body works with the
    // all-zero id.
    void SetUp() override { ASSERT_EQ(CoCreateGuid(&id_), S_OK); }
    // The platform's folders outlive the test: leave no game behind.
    void TearDown() override { RemoveGameTasks(&id_); }

    // A support of 0 lands below PlayTasks and 1 below SupportTasks, and index names the numbered
    // folder there. The defaults make the plainest task: the usual target and null arguments.
    HRESULT Create(int scope, int support, int index, const wchar_t* name,
                   const wchar_t* target = kTarget, const wchar_t* arguments = nullptr) {
        // Destroyed only after the return expression has been evaluated, so its comparison covers
        // the whole call.
        LiveCountsUnchanged counts;
        return CreateGameTask(scope, &id_, support, index, name, target, arguments);
    }
    HRESULT Remove() {
        LiveCountsUnchanged counts;
        return RemoveGameTasks(&id_);
    }
    // The shortcut's path below the game's folder of the scope.
    std::wstring Shortcut(int csidl, const std::wstring& below) const {
        // The folder comes back without a trailing backslash, so below must not begin with one.
        return GameFolder(csidl, id_) + L"\\" + below;
    }
    // True for a folder as well as a file. An error while looking counts as absent.
    bool Exists(const std::wstring& path) const { return ExistsOnHost(machine_, path); }

    // As a member it is built before SetUp and destroyed after TearDown, so the removal there
    // still finds its machine.
    TemporaryMachine machine_;
    GUID id_ = {};
};

// The expected working directory is the target's folder with its trailing backslash kept:
// C:\Games\G\Docs\manual.pdf gives C:\Games\G\Docs\.
TEST_F(GameTasksTest, TasksLieInNumberedFoldersOfTheirKindAndHoldTheirFields) {
    ASSERT_EQ(Create(GIS_ALL_USERS, 0, 0, L"Play"), S_OK);
    // The space and the inner quotes must come back unchanged, as the arguments are one string and
    // not a list.
    ASSERT_EQ(Create(GIS_ALL_USERS, 0, 1, L"Play Online", kTarget, L"-online \"eu west\""), S_OK);
    ASSERT_EQ(Create(GIS_ALL_USERS, 1, 0, L"Manual", L"C:\\Games\\G\\Docs\\manual.pdf"), S_OK);

    const ShortcutFields play =
        ReadShortcut(Shortcut(CSIDL_COMMON_APPDATA, L"PlayTasks\\0\\Play.lnk"));
    // Asserted before the fields are compared, since they mean nothing when the shortcut could not
    // be loaded.
    ASSERT_EQ(play.loaded, S_OK);
    EXPECT_EQ(play.target, kTarget);
    // Null arguments read back as an empty string.
    EXPECT_EQ(play.arguments, L"");
    EXPECT_EQ(play.workingDirectory, L"C:\\Games\\G\\");

    const ShortcutFields online =
        ReadShortcut(Shortcut(CSIDL_COMMON_APPDATA, L"PlayTasks\\1\\Play Online.lnk"));
    ASSERT_EQ(online.loaded, S_OK);
    EXPECT_EQ(online.arguments, L"-online \"eu west\"");

    const ShortcutFields manual =
        ReadShortcut(Shortcut(CSIDL_COMMON_APPDATA, L"SupportTasks\\0\\Manual.lnk"));
    ASSERT_EQ(manual.loaded, S_OK);
    EXPECT_EQ(manual.target, L"C:\\Games\\G\\Docs\\manual.pdf");
    EXPECT_EQ(manual.workingDirectory, L"C:\\Games\\G\\Docs\\");
}

TEST_F(GameTasksTest, CurrentUserTasksGoToLocalAppDataAndEveryOtherScopeToTheCommonOne) {
    struct Case {
        int scope;
        int expectedIn;
        int expectedNotIn;
    };
    // The 0 stands for scope values other than the two named ones, which are treated like all
    // users.
    const Case cases[] = {
        {GIS_CURRENT_USER, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA},
        {GIS_ALL_USERS, CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA},
        {0, CSIDL_COMMON_APPDATA, CSIDL_LOCAL_APPDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        ASSERT_EQ(Create(c.scope, 0, 0, L"Play"), S_OK);
        EXPECT_TRUE(Exists(Shortcut(c.expectedIn, L"PlayTasks\\0\\Play.lnk")));
        // Looks for the whole game folder and not just the shortcut, so even an empty folder in
        // the wrong scope fails.
        EXPECT_FALSE(Exists(GameFolder(c.expectedNotIn, id_)));
        // Needed between the cases: the local folder left by the first would break the second
        // one's check that nothing lies there.
        ASSERT_EQ(Remove(), S_OK);
    }
}

TEST_F(GameTasksTest, ARelativeTargetWorksFromTheCurrentDirectory) {
    wchar_t full[512] = {};
    wchar_t* filePart = nullptr;
    ASSERT_GT(GetFullPathNameW(L"game.exe", 512, full, &filePart), 0u);
    // filePart points at the file name inside full, so ending the string there leaves the
    // directory with its backslash: C:\Work\game.exe becomes C:\Work\.
    ASSERT_NE(filePart, nullptr);
    *filePart = L'\0';

    ASSERT_EQ(Create(GIS_ALL_USERS, 0, 0, L"Play", L"game.exe"), S_OK);
    const ShortcutFields play =
        ReadShortcut(Shortcut(CSIDL_COMMON_APPDATA, L"PlayTasks\\0\\Play.lnk"));
    ASSERT_EQ(play.loaded, S_OK);
    EXPECT_EQ(play.workingDirectory, full);
}

TEST_F(GameTasksTest, TheSameTaskAgainRewritesItsShortcut) {
    ASSERT_EQ(Create(GIS_ALL_USERS, 0, 0, L"Play", L"C:\\Games\\G\\old.exe"), S_OK);
    // Scope, kind, index and name are the same, so both calls address one file. Target and
    // arguments both differ, so anything kept from the first call would show.
    ASSERT_EQ(Create(GIS_ALL_USERS, 0, 0, L"Play", L"C:\\Games\\G\\new.exe", L"-new"), S_OK);
    const ShortcutFields play =
        ReadShortcut(Shortcut(CSIDL_COMMON_APPDATA, L"PlayTasks\\0\\Play.lnk"));
    ASSERT_EQ(play.loaded, S_OK);
    EXPECT_EQ(play.target, L"C:\\Games\\G\\new.exe");
    EXPECT_EQ(play.arguments, L"-new");
}

TEST_F(GameTasksTest, ANameThatIsNotOneFileNameIsRefusedBeforeAnythingIsMade) {
    const std::wstring tooLong(252, L'n'); // with ".lnk" one more than a name may have
    // Covers path separators, names of dots alone, the empty name, device names in either case and
    // with an extension, and characters a file name may not hold, a tab among them.
    const std::wstring names[] = {L"..\\..\\x", L"a\\b", L"a/b",     L"..",   L".",        L"",
                                  L"CON",       L"con",  L"Nul.txt", L"COM1", L"lpt9.lnk", L"a:b",
                                  L"a*b",       L"a?b",  L"a|b",     L"a<b>", L"a\"b",     L"a\tb",
                                  L"...",       L"C:",   tooLong};
    // The name is checked before the scope is looked at: the scopes take turns.
    int turn = 0;
    for (const std::wstring& name : names) {
        // The first name goes to the current user, the second to all users, and so on.
        const int scope = turn++ % 2 == 0 ? GIS_CURRENT_USER : GIS_ALL_USERS;
        SCOPED_TRACE(::testing::Message() << "name of " << name.size() << " characters");
        EXPECT_EQ(Create(scope, 0, 0, name.c_str()), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    }
    // The id is new, so a folder in either scope could only come from a refused call.
    EXPECT_FALSE(Exists(GameFolder(CSIDL_COMMON_APPDATA, id_)));
    EXPECT_FALSE(Exists(GameFolder(CSIDL_LOCAL_APPDATA, id_)));
}

TEST_F(GameTasksTest, AnEmptyTargetIsRefusedBeforeAnythingIsMade) {
    // Scope and kind both differ between the two calls, so the refusal is seen to depend on
    // neither.
    EXPECT_EQ(Create(GIS_ALL_USERS, 0, 0, L"Play", L""), E_INVALIDARG);
    EXPECT_EQ(Create(GIS_CURRENT_USER, 1, 0, L"Manual", L""), E_INVALIDARG);
    EXPECT_FALSE(Exists(GameFolder(CSIDL_COMMON_APPDATA, id_)));
    EXPECT_FALSE(Exists(GameFolder(CSIDL_LOCAL_APPDATA, id_)));
}

TEST_F(GameTasksTest, NoShortcutSavedIsAFailure) {
    // A folder where the shortcut file should be.
    const std::wstring blocked = Shortcut(CSIDL_COMMON_APPDATA, L"PlayTasks\\0\\Play.lnk");
    // Makes the missing parent folders too, so the task's own folder is in place and only saving
    // the shortcut can fail. It also creates the game folder that the file written below needs.
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, blocked.c_str(), nullptr), ERROR_SUCCESS);
    // Any failure code will do, as the exact one is left to the shell.
    EXPECT_LT(Create(GIS_ALL_USERS, 0, 0, L"Play"), 0);

    // A file where the task's folder should be.
    std::ofstream(HostPath(machine_, GameFolder(CSIDL_COMMON_APPDATA, id_) + L"\\SupportTasks"))
        << "x";
    // SupportTasks is now a plain file, so the folder SupportTasks\0 cannot be made below it. The
    // stream was a temporary, so the file is already closed here.
    EXPECT_LT(Create(GIS_ALL_USERS, 1, 0, L"Manual"), 0);
    EXPECT_FALSE(Exists(Shortcut(CSIDL_COMMON_APPDATA, L"SupportTasks\\0\\Manual.lnk")));
}

TEST_F(GameTasksTest, TheApartmentIsLeftAsItWasFound) {
    // The checks below mean something only if the thread starts without an apartment.
    ASSERT_TRUE(ThreadHasNoApartment());
    ASSERT_EQ(Create(GIS_ALL_USERS, 0, 0, L"Play"), S_OK);
    EXPECT_TRUE(ThreadHasNoApartment());

    // Inside the caller's apartment the task is made as well, and the apartment stays.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // Index 1 gives this task a folder of its own, so it is newly made and not a rewrite of the
    // first.
    EXPECT_EQ(Create(GIS_ALL_USERS, 0, 1, L"Play"), S_OK);
    // S_FALSE means that the thread was already initialized, so the caller's apartment survived
    // the call. This call counts as well and needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // One for each of the two CoInitialize calls above. An apartment still present afterwards
    // would be one that Create left behind.
    CoUninitialize();
    CoUninitialize();
    EXPECT_TRUE(ThreadHasNoApartment());
}

TEST_F(GameTasksTest, RemovalDeletesTheGameFolderInBothScopesAndNothingElse) {
    GUID other = {};
    ASSERT_EQ(CoCreateGuid(&other), S_OK);
    // Called directly because Create works with the fixture's id only.
    ASSERT_EQ(CreateGameTask(GIS_ALL_USERS, &other, 0, 0, L"Play", kTarget, nullptr), S_OK);
    ASSERT_EQ(Create(GIS_CURRENT_USER, 0, 0, L"Play"), S_OK);
    // Index 3 is used with no tasks at 0 to 2: the numbers need not be contiguous.
    ASSERT_EQ(Create(GIS_ALL_USERS, 1, 3, L"Manual"), S_OK);

    EXPECT_EQ(Remove(), S_OK);
    EXPECT_FALSE(Exists(GameFolder(CSIDL_LOCAL_APPDATA, id_)));
    EXPECT_FALSE(Exists(GameFolder(CSIDL_COMMON_APPDATA, id_)));
    EXPECT_TRUE(Exists(GameFolder(CSIDL_COMMON_APPDATA, other) + L"\\PlayTasks\\0\\Play.lnk"));

    // Nothing left to delete is no failure.
    EXPECT_EQ(Remove(), S_OK);
    // TearDown knows only id_, so this second game has to be removed here.
    EXPECT_EQ(RemoveGameTasks(&other), S_OK);
    EXPECT_FALSE(Exists(GameFolder(CSIDL_COMMON_APPDATA, other)));
}

TEST(GameTaskNameTest, OneFileNameByTheWindowsRules) {
    struct Case {
        std::wstring name;
        bool single;
    };
    // A device name is judged by the part before the first dot, without trailing spaces:
    // LPT1.tar.gz and "NUL .lnk" are refused. Only the digits 1 to 9 make a COM or LPT device, so
    // COM0 and COM10 pass. The limit is 255 characters for the name as given, with no ".lnk"
    // counted in.
    const Case cases[] = {
        {L"Play", true},
        {L"Play Online", true},
        {L"v1.2 patch notes", true},
        {L"CONSOLE", true},
        {L"COM0", true},
        {L"COM10", true},
        {L"LPT", true},
        {L"x..", true},
        {L".hidden", true},
        {L"Sp\u00e9l", true},
        {std::wstring(255, L'n'), true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L". .", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"..\\x", false},
        {L"C:x", false},
        {L"CON", false},
        {L"aux", false},
        {L"Prn.txt", false},
        {L"NUL .lnk", false},
        {L"com9", false},
        {L"LPT1.tar.gz", false},
        {L"a\x1f", false},
        {L"a>b", false},
        {std::wstring(256, L'n'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "name of " << c.name.size() << " characters, "
                                          << (c.single ? "accepted" : "refused"));
        EXPECT_EQ(IsSingleFileName(c.name.c_str()), c.single);
    }
    EXPECT_FALSE(IsSingleFileName(nullptr));
}

TEST(GameTaskPathsTest, PathsThatDoNotFitAreRefusedNotCut) {
    const wchar_t key[] = L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}";
    const std::wstring longBase = L"C:\\" + std::wstring(256, L'b'); // MAX_PATH - 1 characters
    // With ".lnk" this makes 255 characters, the longest file name allowed, so only the length of
    // the whole path is at fault below.
    const std::wstring longName(251, L'n');
    wchar_t folder[kTaskPathCapacity];
    wchar_t shortcut[kTaskPathCapacity];

    ASSERT_EQ(BuildTaskPaths(L"C:\\ProgramData", key, 1, 12, L"Manual", folder, shortcut), S_OK);
    EXPECT_EQ(std::wstring(folder),
              std::wstring(L"C:\\ProgramData\\Microsoft\\Windows\\GameExplorer\\") + key +
                  L"\\SupportTasks\\12");
    EXPECT_EQ(std::wstring(shortcut), std::wstring(folder) + L"\\Manual.lnk");

    // The shortcut's path has 350 characters here: 259 for the base, 32 for the fixed folders, 38
    // for the key, 12 for \PlayTasks\0 and 9 for \Play.lnk. The buffers must therefore hold more
    // than MAX_PATH.
    EXPECT_EQ(BuildTaskPaths(longBase.c_str(), key, 0, 0, L"Play", folder, shortcut), S_OK);
    // The lowest int has the longest text, 11 characters, which brings the shortcut's path to 607.
    // It is written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(BuildTaskPaths(longBase.c_str(), key, 0, -2147483647 - 1, longName.c_str(), folder,
                             shortcut),
              kTextDidNotFit);
    // Here the base alone, at 483 characters, pushes the path to 574 with a short name and index.
    const std::wstring hugeBase = L"C:\\" + std::wstring(480, L'b');
    EXPECT_EQ(BuildTaskPaths(hugeBase.c_str(), key, 0, 0, L"Play", folder, shortcut),
              kTextDidNotFit);
}

} // namespace
