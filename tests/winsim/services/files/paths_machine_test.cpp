// Windows paths on the simulated machine: the name rules, where each path lives in the
// machine directory, and what a path may never reach.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/utf.h"
#include "core/windows_codes.h"
#include "host_tree_reading.h"
#include "outside_folder.h"
#include "platform.h"
#include "services/files/windows_paths.h"
#include "temporary_machine.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for a test's lifetime.
class ScopedEnvironment {
public:
    // Copies the old value into a std::string before calling setenv, because the pointer getenv
    // returns may stop being valid once the variable is changed. Only the pointer to the name is
    // kept, so the name must outlive this object, as a string literal does.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* previous = std::getenv(name)) {
            previous_ = previous;
            // Tells a variable that was unset from one that was set to an empty string; previous_
            // is empty in both cases, but the first must be unset again and the second set back.
            hadPrevious_ = true;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (hadPrevious_) {
            setenv(name_, previous_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Changes the process's current directory for a test's lifetime.
class ScopedCurrentDirectory {
public:
    // The member initialiser reads the current directory before the body changes it, so previous_
    // holds the folder to go back to.
    explicit ScopedCurrentDirectory(const fs::path& directory) : previous_(fs::current_path()) {
        fs::current_path(directory);
    }
    // Declare this object after the folder it enters: locals are destroyed in reverse order, so
    // the process has left the folder before the folder's own object goes away.
    ~ScopedCurrentDirectory() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// The separators stay forward slashes, so paths built from this mix both kinds, as in
// Z:/tmp/a\made, and the code under test has to accept them.
std::wstring Wide(const fs::path& path) {
    return path.wstring();
}

// The host path of a Windows path, or the Win32 error that refused it.
struct Located {
    LONG error = ERROR_SUCCESS;
    fs::path path;
};
// Runs the two steps in order, parsing the Windows path and then placing it on the host, and turns
// either result into a Win32 code. A path that fails to parse never reaches the second step and
// leaves the host path empty. Some tests compare just the path, so there an unexpected refusal
// shows up as a path mismatch.
Located Locate(const std::wstring& windowsPath,
               winsim::services::Access access = winsim::services::Access::Read) {
    Located located;
    winsim::services::WindowsPath parsed;
    located.error =
        winsim::core::Win32CodeOf(winsim::services::ParseWindowsPath(windowsPath, parsed));
    if (located.error == ERROR_SUCCESS) {
        winsim::services::HostLocation location;
        located.error =
            winsim::core::Win32CodeOf(winsim::services::LocateOnHost(parsed, access, location));
        located.path = location.path;
    }
    return located;
}

// Deletes one path through the shell call and returns its result, 0 meaning success. pFrom is a
// list of names, each ended by a null, with one more null ending the list: C:\Games is passed as
// C:\Games, null, null. Without the second null the call could read on past the name. The flags
// keep it from asking for confirmation or showing errors.
int Delete(const std::wstring& path) {
    std::wstring list = path;
    list.push_back(L'\0');
    list.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&operation);
}

TEST(FileNameRulesTest, Table) {
    struct Case {
        std::wstring name;
        bool valid;
    };
    // The lengths 255 and 256 sit on either side of the limit. Device names are refused in any
    // letter case, with an extension or with a trailing space, while CONSOLE, COM0 and nul_ merely
    // resemble them. The control character cases are split into two literals because a hex escape
    // takes in all the hex digits that follow: \x01b would be the single character 0x1B, not 0x01
    // and then b.
    const Case cases[] = {
        {L"Play.lnk", true},
        {L"My Game", true},
        {L"name.", true}, // valid; normalisation drops the dot
        {L"CONSOLE", true},
        {L"COM0", true},
        {L"nul_", true},
        {std::wstring(255, L'n'), true},
        {L"", false},
        {L".", false},
        {L"..", false},
        {L"...", false},
        {L"  ", false},
        {L"..\\..\\x", false},
        {L"a\\b", false},
        {L"a/b", false},
        {L"CON", false},
        {L"con", false},
        {L"nul.txt", false},
        {L"Aux.tar.gz", false},
        {L"COM1", false},
        {L"lpt9.log", false},
        {L"PRN ", false},
        {L"a<b", false},
        {L"a>b", false},
        {L"a:b", false},
        {L"a\"b", false},
        {L"a|b", false},
        {L"a?b", false},
        {L"a*b", false},
        {std::wstring(L"a\x01"
                      L"b"),
         false},
        {std::wstring(L"a\x1F"
                      L"b"),
         false},
        {std::wstring(256, L'n'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(winsim::services::IsValidFileName(c.name), c.valid)
            << winsim::core::EncodeUtf8(c.name);
    }
}

TEST(MachinePathTest, DrivesMapIntoTheMachineDirectory) {
    TemporaryMachine machine;
    const fs::path driveC = machine.Directory() / "drive_c";
    // D: resolves because this folder is made here; no drive_e is made, so E: is expected to give
    // ERROR_PATH_NOT_FOUND.
    fs::create_directories(machine.Directory() / "drive_d");
    struct Case {
        std::wstring path;
        LONG error;
        fs::path host;
    };
    // In C:\a\..\..\..\..\etc\passwd the first .. leaves a, the other three stay at the root, and
    // etc\passwd then lands below drive_c. Trailing dots and spaces are dropped from each part, so
    // "G. . " becomes G and "g.exe " becomes g.exe. A device name is refused in the middle of a
    // path too, as nul.txt\x shows.
    const Case cases[] = {
        {L"C:\\Games\\G\\g.exe", ERROR_SUCCESS, driveC / "Games" / "G" / "g.exe"},
        {L"c:/games", ERROR_SUCCESS, driveC / "games"},
        {L"C:\\", ERROR_SUCCESS, driveC},
        {L"D:\\Data", ERROR_SUCCESS, machine.Directory() / "drive_d" / "Data"},
        {L"Z:\\tmp\\x", ERROR_SUCCESS, fs::path("/tmp/x")},
        // .. stops at the drive's root, whatever the path tries.
        {L"C:\\..\\..\\x", ERROR_SUCCESS, driveC / "x"},
        {L"C:\\a\\..\\..\\..\\..\\etc\\passwd", ERROR_SUCCESS, driveC / "etc" / "passwd"},
        {L"C:\\Games\\G. . \\g.exe ", ERROR_SUCCESS, driveC / "Games" / "G" / "g.exe"},
        {L"E:\\x", ERROR_PATH_NOT_FOUND, {}},
        {L"C:\\Games\\CON", ERROR_INVALID_NAME, {}},
        {L"C:\\Games\\nul.txt\\x", ERROR_INVALID_NAME, {}},
        {L"C:\\Games\\a<b", ERROR_INVALID_NAME, {}},
        {L"C:\\Games\\a:b", ERROR_INVALID_NAME, {}},
        {L"\\\\server\\share\\x", ERROR_BAD_PATHNAME, {}},
    };
    for (const Case& c : cases) {
        const Located located = Locate(c.path);
        EXPECT_EQ(located.error, c.error) << winsim::core::EncodeUtf8(c.path);
        // Refused paths have an empty host in the table, and what the location holds after an
        // error is not checked.
        if (c.error == ERROR_SUCCESS) {
            EXPECT_EQ(located.path, c.host) << winsim::core::EncodeUtf8(c.path);
        }
    }
}

TEST(MachinePathTest, ExistingEntriesAreFoundWhateverTheirCase) {
    TemporaryMachine machine;
    const fs::path driveC = machine.Directory() / "drive_c";
    fs::create_directories(driveC / "Games" / "MyGame");
    std::ofstream(driveC / "Games" / "MyGame" / "Game.EXE") << "MZ";

    // Relies on a host file system that tells letter cases apart: Game.EXE is found there under
    // game.exe only if the code searches the folder for a matching name.
    EXPECT_EQ(Locate(L"c:\\GAMES\\mygame\\game.exe").path,
              driveC / "Games" / "MyGame" / "Game.EXE");
    // New names keep the case given, below the existing ones.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\games\\MYGAME\\PlayTasks\\0", nullptr),
              ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(driveC / "Games" / "MyGame" / "PlayTasks" / "0"));
    // A second folder named games beside Games would be one that Windows paths cannot tell from
    // the first. On a host that ignores letter case this check would fail, as games would find
    // Games.
    EXPECT_FALSE(fs::exists(driveC / "games"));
    EXPECT_EQ(Delete(L"C:\\GAMES\\MYGAME\\GAME.exe"), 0);
    EXPECT_FALSE(fs::exists(driveC / "Games" / "MyGame" / "Game.EXE"));
}

// Folders are made and trees deleted through the folders one walk opened, finding existing
// names whatever their case, never through a link inside the machine. Each case starts from
// the same tree: C:\Games\MyGame with Game.EXE, PlayTasks\0\Play.lnk, an empty PlayTasks\1
// and Outside, a link to a folder outside the machine; C:\Linked is such a link too.
TEST(MachinePathTest, FoldersAreMadeAndTreesDeletedThroughOneWalk) {
    enum class Call { Create, Delete };
    struct Case {
        const char* name;
        Call call;
        std::wstring path;
        // Holds a Win32 code for Create and the shell call's result for Delete; both report
        // success as 0.
        int result;
        std::vector<std::string> present; // below drive_c afterwards
        std::vector<std::string> absent;
    };
    // Links are treated in three ways. Creating or deleting something below one is denied, even
    // when it is spelled in other letter cases, and so is deleting a link that is named itself. A
    // link met while its parent tree is deleted goes with the tree, but its target must keep its
    // contents.
    const Case cases[] = {
        {"an existing folder in other letter cases",
         Call::Create,
         L"C:\\games\\MYGAME",
         ERROR_ALREADY_EXISTS,
         {"Games/MyGame/Game.EXE"},
         {"games"}},
        {"an existing file in other letter cases",
         Call::Create,
         L"C:\\GAMES\\mygame\\game.exe",
         ERROR_ALREADY_EXISTS,
         {"Games/MyGame/Game.EXE"},
         {"Games/MyGame/game.exe"}},
        {"a new folder below mixed-case ones",
         Call::Create,
         L"C:\\GAMES\\mygame\\playtasks\\2",
         ERROR_SUCCESS,
         {"Games/MyGame/PlayTasks/2"},
         {"Games/MyGame/playtasks"}},
        {"new folders below a missing one",
         Call::Create,
         L"C:\\Games\\New\\PlayTasks\\0",
         ERROR_SUCCESS,
         {"Games/New/PlayTasks/0"},
         {}},
        {"a folder below a file",
         Call::Create,
         L"C:\\Games\\MyGame\\Game.exe\\Sub",
         ERROR_PATH_NOT_FOUND,
         {"Games/MyGame/Game.EXE"},
         {}},
        {"a folder below a link found in other letter cases",
         Call::Create,
         L"C:\\LINKED\\Made",
         ERROR_ACCESS_DENIED,
         {},
         {}},
        {"a folder below a link inside a tree",
         Call::Create,
         L"C:\\Games\\MyGame\\outside\\x",
         ERROR_ACCESS_DENIED,
         {},
         {}},
        {"a folder tree with files, empty folders and a link",
         Call::Delete,
         L"C:\\GAMES\\mygame",
         0,
         {"Games"},
         {"Games/MyGame"}},
        {"a file in other letter cases",
         Call::Delete,
         L"C:\\games\\MyGame\\PlayTasks\\0\\PLAY.LNK",
         0,
         {"Games/MyGame/PlayTasks/0"},
         {"Games/MyGame/PlayTasks/0/Play.lnk"}},
        {"an empty folder",
         Call::Delete,
         L"C:\\Games\\MyGame\\PlayTasks\\1",
         0,
         {"Games/MyGame/PlayTasks/0/Play.lnk"},
         {"Games/MyGame/PlayTasks/1"}},
        {"a link named itself",
         Call::Delete,
         L"C:\\Games\\MyGame\\outside",
         ERROR_ACCESS_DENIED,
         {"Games/MyGame/Outside"},
         {}},
        {"a file below a link",
         Call::Delete,
         L"C:\\Linked\\keep.txt",
         ERROR_ACCESS_DENIED,
         {"Linked"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine and outside folder for each case keep one case's deletions from changing
        // what the next one finds.
        TemporaryMachine machine;
        OutsideFolder outside;
        std::ofstream(outside.Path() / "keep.txt") << "keep";
        const fs::path driveC = machine.Directory() / "drive_c";
        const fs::path game = driveC / "Games" / "MyGame";
        fs::create_directories(game / "PlayTasks" / "0");
        fs::create_directories(game / "PlayTasks" / "1");
        std::ofstream(game / "Game.EXE") << "MZ";
        std::ofstream(game / "PlayTasks" / "0" / "Play.lnk") << "L";
        // Stored as Outside but named outside in the table, so a link has to be recognised after
        // the search that ignores case, not by its exact spelling.
        fs::create_directory_symlink(outside.Path(), game / "Outside");
        fs::create_directory_symlink(outside.Path(), driveC / "Linked");

        const int result = c.call == Call::Create
                               ? SHCreateDirectoryExW(nullptr, c.path.c_str(), nullptr)
                               : Delete(c.path);
        EXPECT_EQ(result, c.result);
        for (const std::string& present : c.present) {
            // symlink_status looks at the entry itself. Plain fs::exists on a path follows links,
            // so a link left behind with a missing target would wrongly count as absent.
            EXPECT_TRUE(fs::exists(fs::symlink_status(driveC / present))) << present;
        }
        for (const std::string& absent : c.absent) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(driveC / absent))) << absent;
        }
        // Comparing the whole set catches both a file deleted through a link and a folder made
        // through one, whichever case is running.
        EXPECT_EQ(EntriesBelow(outside.Path()), std::set<std::string>{"keep.txt"});
    }
}

TEST(MachinePathTest, HostileNamesCreateAndDeleteNothingOutsideTheMachine) {
    TemporaryMachine machine;
    OutsideFolder outside;
    std::ofstream(outside.Path() / "keep.txt") << "keep";
    // relative_path drops the leading slash, so for an outside folder /tmp/a the result is C:\,
    // eight .. steps and then tmp/a. As .. stops at the drive's root, this means tmp/a below
    // drive_c.
    const std::wstring escape =
        L"C:\\..\\..\\..\\..\\..\\..\\..\\..\\" + Wide(outside.Path().relative_path());
    for (const std::wstring& path :
         {escape + L"\\made", std::wstring(L"C:\\Games\\..\\..\\x"),
          std::wstring(L"C:\\Games\\a\\b\\CON"), std::wstring(L"C:\\Games\\nul.txt")}) {
        // The results are ignored on purpose: some of these paths are valid once normalised, such
        // as C:\Games\..\..\x, which is C:\x. What counts is what the host tree looks like
        // afterwards.
        SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    }
    EXPECT_FALSE(fs::exists(outside.Path() / "made"));
    // The escape attempt landed inside drive C:.
    EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c" / outside.Path().relative_path() /
                                 "made"));
    // Inside drive C: this path leads to the folder where made was just created, which has no
    // keep.txt, so the delete has to fail rather than reach the real file.
    EXPECT_NE(Delete(escape + L"\\keep.txt"), 0);
    EXPECT_TRUE(fs::exists(outside.Path() / "keep.txt"));
}

// Changes through a link are refused, but the last check locates with the default Read access,
// which may pass through it. The result keeps the link in the path, Linked/keep.txt, and the
// search that ignores case goes on behind the link.
TEST(MachinePathTest, ChangesNeverFollowALinkOutOfTheMachine) {
    TemporaryMachine machine;
    OutsideFolder outside;
    std::ofstream(outside.Path() / "keep.txt") << "keep";
    const fs::path driveC = machine.Directory() / "drive_c";
    fs::create_directories(driveC);
    fs::create_directory_symlink(outside.Path(), driveC / "Linked");

    EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\Linked\\made", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(outside.Path() / "made"));
    EXPECT_NE(Delete(L"C:\\Linked\\keep.txt"), 0);
    // The link is refused as a target as well, not just the entries below it.
    EXPECT_NE(Delete(L"C:\\Linked"), 0);
    EXPECT_TRUE(fs::exists(outside.Path() / "keep.txt"));
    // Reading through the link is fine.
    EXPECT_EQ(Locate(L"C:\\linked\\KEEP.TXT").path, driveC / "Linked" / "keep.txt");
}

// The machine directory's own host path may pass through a link (a home folder that is one,
// say): only links inside the machine are refused.
TEST(MachinePathTest, AMachineReachedThroughALinkIsChangedAsUsual) {
    TemporaryMachine machine;
    OutsideFolder outside;
    const fs::path link = outside.Path() / "machine";
    fs::create_directory_symlink(machine.Directory(), link);
    // Declared after the machine and the link's folder, so the variable is put back before either
    // of them is destroyed.
    ScopedEnvironment through("WINSIM_DIR", link.c_str());
    // Built from the real directory rather than the link, so the checks confirm that changes made
    // by way of the link arrive in the machine itself.
    const fs::path games = machine.Directory() / "drive_c" / "Games";

    // ASSERT rather than EXPECT, since the later lookups and the delete mean nothing unless this
    // tree exists.
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\Games\\Deep\\Deeper", nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(games / "Deep" / "Deeper"));
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\games\\DEEP", nullptr), ERROR_ALREADY_EXISTS);
    // The machine directory is used by its real path, the link above it resolved once.
    EXPECT_EQ(Locate(L"C:\\GAMES\\deep\\deeper", winsim::services::Access::Change).path,
              fs::canonical(machine.Directory()) / "drive_c" / "Games" / "Deep" / "Deeper");
    EXPECT_EQ(Delete(L"C:\\Games\\Deep"), 0);
    EXPECT_FALSE(fs::exists(games / "Deep"));
}

TEST(MachinePathTest, DriveZIsTheHostByExplicitPath) {
    TemporaryMachine machine;
    OutsideFolder outside;
    // The host path already starts with a slash, so putting Z: in front gives an absolute path on
    // that drive, such as Z:/tmp/a.
    const std::wstring folder = L"Z:" + Wide(outside.Path());
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, (folder + L"\\Made\\Deeper").c_str(), nullptr),
              ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_directory(outside.Path() / "Made" / "Deeper"));
    // Made is found as made, so ignoring letter case holds on the host drive as well, and the
    // folder goes together with Deeper inside it.
    EXPECT_EQ(Delete(folder + L"\\made"), 0);
    EXPECT_FALSE(fs::exists(outside.Path() / "Made"));
    EXPECT_NE(Delete(L"Z:\\"), 0);
}

TEST(MachinePathTest, ARelativePathNeverChangesTheHostOutsideTheMachine) {
    TemporaryMachine machine;
    OutsideFolder outside;
    std::ofstream(outside.Path() / "keep.txt") << "keep";
    // Moves the process outside the machine, so that paths without a drive resolve to drive Z:
    // although they do not name it.
    ScopedCurrentDirectory there(outside.Path());
    // The current directory reads as drive Z:, but only a path naming Z: may change it.
    EXPECT_NE(Delete(L"keep.txt"), 0);
    // Goes up and back down into the same folder: from /tmp/a it is ..\a. The whole current folder
    // would be lost if the .. form were let through.
    EXPECT_NE(Delete(L"..\\" + Wide(outside.Path().filename())), 0);
    EXPECT_TRUE(fs::exists(outside.Path() / "keep.txt"));
    // Starts with a slash but names no drive, so it takes the drive of the current directory, Z:.
    // Being rooted is not enough; the letter has to be written out.
    const std::wstring rootRelative = Wide(outside.Path()) + L"\\made";
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, rootRelative.c_str(), nullptr), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(outside.Path() / "made"));
    // This one really deletes keep.txt, so it must stay after the check that the file survived the
    // refused calls.
    EXPECT_EQ(Delete(L"Z:keep.txt"), 0) << "drive Z: named, relative to its current folder";
}

TEST(MachinePathTest, ADriveRootCannotBeDeleted) {
    TemporaryMachine machine;
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\Games", nullptr), ERROR_SUCCESS);
    EXPECT_NE(Delete(L"C:\\"), 0);
    // Normalises to C:\, so the root has to be recognised after .. is resolved and not by
    // comparing the text that was passed in.
    EXPECT_NE(Delete(L"C:\\Games\\.."), 0);
    EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c" / "Games"));
}

TEST(MachinePathTest, TheCurrentDirectoryReadsAsItsDrive) {
    TemporaryMachine machine;
    const fs::path games = machine.Directory() / "drive_c" / "Games";
    fs::create_directories(games);
    wchar_t buffer[512];
    {
        // The inner block restores the old directory before the second half of the test enters a
        // folder outside the machine.
        ScopedCurrentDirectory inside(games);
        // A return of 0 means failure, and the buffer is not initialised, so the test must stop
        // here rather than compare it.
        ASSERT_GT(GetFullPathNameW(L"G\\g.exe", 512, buffer, nullptr), 0u);
        EXPECT_EQ(std::wstring(buffer), L"C:\\Games\\G\\g.exe");
        ASSERT_GT(GetFullPathNameW(L"..\\..\\..", 512, buffer, nullptr), 0u);
        EXPECT_EQ(std::wstring(buffer), L"C:\\");
    }
    OutsideFolder outside;
    ScopedCurrentDirectory there(outside.Path());
    ASSERT_GT(GetFullPathNameW(L"g.exe", 512, buffer, nullptr), 0u);
    // The system reports the current directory with links resolved, so the expected path is made
    // canonical too, in case the temporary folder is reached through one. g.exe is added
    // afterwards because canonical fails on a path that does not exist.
    std::wstring expected = L"Z:" + Wide(fs::canonical(outside.Path()) / "g.exe");
    for (wchar_t& c : expected) {
        c = c == L'/' ? L'\\' : c;
    }
    EXPECT_EQ(std::wstring(buffer), expected);
}

TEST(StandardUserTest, ChangesOnlyBelowItsOwnProfile) {
    TemporaryMachine machine;
    // Makes the simulated user a standard one for this test; the calls below are refused or
    // allowed on that basis.
    ScopedEnvironment standardUser("WINSIM_ELEVATED", "0");
    const std::wstring profile = L"C:\\Users\\" + winsim::core::UserName();
    wchar_t path[MAX_PATH];
    // The special folders are there for everyone.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(std::wstring(path), L"C:\\ProgramData");
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(std::wstring(path), profile + L"\\AppData\\Local");

    EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\ProgramData\\Microsoft", nullptr),
              ERROR_ACCESS_DENIED);
    // Another user's profile lies under C:\Users as well, so sharing that parent must not be
    // enough to allow the change.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\Users\\Someone Else\\x", nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(
        SHCreateDirectoryExW(nullptr, (profile + L"\\AppData\\Local\\Games").c_str(), nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(Delete(profile + L"\\AppData\\Local\\Games"), 0);
    // The profile folder itself is off limits; the right to change things starts with what lies
    // below it, as the Games folder just made and deleted shows.
    EXPECT_NE(Delete(profile), 0);
    EXPECT_NE(Delete(L"C:\\ProgramData"), 0);
    EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c" / "ProgramData"));
    // Something that is not there is missing for everyone, not forbidden.
    EXPECT_EQ(Delete(L"C:\\ProgramData\\Missing"), ERROR_FILE_NOT_FOUND);
    // Drive Z: is no exception.
    OutsideFolder outside;
    // Outside the machine a standard user is refused even when Z: is named, while
    // DriveZIsTheHostByExplicitPath expects the same kind of call to succeed without this setting.
    EXPECT_EQ(
        SHCreateDirectoryExW(nullptr, (L"Z:" + Wide(outside.Path()) + L"\\x").c_str(), nullptr),
        ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(outside.Path() / "x"));
}

TEST(SpecialFolderTest, FoldersLieOnDriveC) {
    TemporaryMachine machine;
    wchar_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                               SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(std::wstring(path), L"C:\\Users\\" + winsim::core::UserName() + L"\\AppData\\Local");
    // The host folder carries the user name in UTF-8, while the Windows path above has it as a
    // wide string.
    EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c" / "Users" /
                                 winsim::core::EncodeUtf8(winsim::core::UserName()) / "AppData" /
                                 "Local"));
    // Asked for without CSIDL_FLAG_CREATE, yet the folder is expected to be on the host
    // afterwards.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    EXPECT_EQ(std::wstring(path), L"C:\\ProgramData");
    EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c" / "ProgramData"));
}

TEST(SHCreateDirectoryExTest, PathsTooLongOrOnNoDriveFail) {
    TemporaryMachine machine;
    // The drive part takes 3 characters and the name 243. One more n gives 247, which is still
    // accepted, and two give 248, which is too long. The name itself is then 245 characters, under
    // the 255 allowed for a single name, so it is the length of the whole path that fails.
    const std::wstring longest = L"C:\\" + std::wstring(243, L'n'); // 246 characters
    struct Case {
        std::wstring path;
        int result;
    };
    const Case cases[] = {
        {longest + L"n", ERROR_SUCCESS},
        {longest + L"nn", ERROR_FILENAME_EXCED_RANGE},
        {L"Q:\\Games", ERROR_PATH_NOT_FOUND},
        {L"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
        {L"", ERROR_BAD_PATHNAME},
        {L"C:\\Games\\CON", ERROR_INVALID_NAME},
        {L"C:\\Games\\lpt1.txt\\x", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path.c_str(), nullptr), c.result)
            << winsim::core::EncodeUtf8(c.path);
    }
}

TEST(SHFileOperationTest, OnlyDeleteIsDoneAndABadListDeletesNothing) {
    TemporaryMachine machine;
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\Games\\Keep", nullptr), ERROR_SUCCESS);
    // The nulls are added as single characters because a literal with a null inside would be cut
    // off there when turned into a string. The list reads Keep, null, Missing, null, null.
    const std::wstring list =
        std::wstring(L"C:\\Games\\Keep") + L'\0' + L"C:\\Games\\Missing" + L'\0' + L'\0';
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    // Keep comes first and could be deleted before Missing is found not to exist. The next check
    // demands that it is still there, so the whole list has to be looked at before anything is
    // removed.
    EXPECT_NE(SHFileOperationW(&operation), 0);
    EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c" / "Games" / "Keep"));
    // Reuses the same list with another operation, so the refusal is owed to the operation asked
    // for or to the missing name, and in either case nothing may be reported as done.
    operation.wFunc = FO_COPY;
    EXPECT_NE(SHFileOperationW(&operation), 0);
    EXPECT_NE(SHFileOperationW(nullptr), 0);
}

} // namespace
