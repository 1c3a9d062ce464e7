// Task shortcuts on the simulated machine where the test changes the machine itself: the
// whole machine directory's files, a missing shell link class, and a standard user's rights.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "game_tasks.h"
#include "game_tasks_test_support.h"
#include "host_tree_reading.h"
#include "missing_windows_declarations.h"
#include "platform.h"

namespace {

namespace fs = std::filesystem;

const wchar_t kTarget[] = L"C:\\Games\\G\\g.exe";

// Acts as a standard user while it lives.
class StandardUser {
public:
    StandardUser() { setenv("WINSIM_ELEVATED", "0", 1); }
    ~StandardUser() { unsetenv("WINSIM_ELEVATED"); }
};

class GameTasksMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateGuid(&id_), S_OK);
        // The machine and its special folders are laid out before anything is compared.
        SpecialFolder(CSIDL_LOCAL_APPDATA);
        SpecialFolder(CSIDL_COMMON_APPDATA);
    }
    HRESULT Create(int scope, const wchar_t* name) {
        LiveCountsUnchanged counts;
        return CreateGameTask(scope, &id_, 0, 0, name, kTarget, nullptr);
    }
    bool Exists(const std::wstring& path) const { return ExistsOnHost(machine_, path); }

    TemporaryMachine machine_;
    GUID id_ = {};
};

TEST_F(GameTasksMachineTest, AHostileNameLeavesNoFileAnywhereOnTheMachine) {
    // A game folder with a task is there already: a name must not reach beside or above it.
    ASSERT_EQ(Create(GIS_ALL_USERS, L"Play"), S_OK);
    const std::set<std::string> before = EntriesBelow(machine_.Directory());
    for (const wchar_t* name : {L"..\\..\\x", L"..\\..\\..\\..\\..\\..\\..\\x", L"a\\b", L"a/b",
                                L"CON", L"..", L"\\x", L"C:\\x"}) {
        for (const int scope : {GIS_CURRENT_USER, GIS_ALL_USERS}) {
            EXPECT_LT(Create(scope, name), 0);
        }
    }
    EXPECT_EQ(EntriesBelow(machine_.Directory()), before);
}

TEST_F(GameTasksMachineTest, WithoutTheShellLinkClassNoTaskIsAdded) {
    ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE,
                           L"Software\\Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}"),
              ERROR_SUCCESS);
    EXPECT_EQ(Create(GIS_ALL_USERS, L"Play"), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(Exists(GameFolder(CSIDL_COMMON_APPDATA, id_) + L"\\PlayTasks\\0\\Play.lnk"));
    EXPECT_TRUE(ThreadHasNoApartment());
}

TEST_F(GameTasksMachineTest, AStandardUserAddsTasksForItselfOnly) {
    StandardUser user;
    EXPECT_EQ(Create(GIS_ALL_USERS, L"Play"), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Exists(GameFolder(CSIDL_COMMON_APPDATA, id_)));
    EXPECT_EQ(Create(GIS_CURRENT_USER, L"Play"), S_OK);
    EXPECT_TRUE(Exists(GameFolder(CSIDL_LOCAL_APPDATA, id_) + L"\\PlayTasks\\0\\Play.lnk"));
}

TEST_F(GameTasksMachineTest, AGameFolderThatCannotBeDeletedIsAFailure) {
    ASSERT_EQ(Create(GIS_ALL_USERS, L"Play"), S_OK);
    ASSERT_EQ(Create(GIS_CURRENT_USER, L"Play"), S_OK);
    {
        StandardUser user;
        LiveCountsUnchanged counts;
        EXPECT_EQ(RemoveGameTasks(&id_), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    }
    EXPECT_TRUE(Exists(GameFolder(CSIDL_COMMON_APPDATA, id_) + L"\\PlayTasks\\0\\Play.lnk"));
    // The user's own folder is deleted all the same.
    EXPECT_FALSE(Exists(GameFolder(CSIDL_LOCAL_APPDATA, id_)));

    EXPECT_EQ(RemoveGameTasks(&id_), S_OK);
    EXPECT_FALSE(Exists(GameFolder(CSIDL_COMMON_APPDATA, id_)));
}

} // namespace
