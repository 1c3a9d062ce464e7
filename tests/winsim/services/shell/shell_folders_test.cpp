// Special folders, folder creation and deletion through the platform interface only, so that
// the Windows build checks the same return codes against the real functions.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform.h"
#include "shell_test_folder.h"

namespace {

// Each test builds a ShellTestFolder, passes the Windows paths from Below to the shell functions,
// and then looks at the matching HostPath on disk, so return codes and real effects are checked
// separately. Deletion goes through SourceList, which packs the paths into one string, and Delete,
// which hands that string to SHFileOperationW. The tests share no state, but within a test the
// calls build on each other: what an earlier call made or removed decides the code expected from a
// later one.
void WriteFile(const std::filesystem::path& path) {
    std::ofstream(path) << "x";
}

// The source list of SHFileOperationW: each path ended by a NUL, the list by a second one.
std::wstring SourceList(std::initializer_list<std::wstring> paths) {
    std::wstring list;
    for (const std::wstring& path : paths) {
        list += path;
        // Pushed as a character, because appending the literal L"\0" would append an empty string
        // and leave two paths run together.
        list.push_back(L'\0');
    }
    // For the one path C:\A the string is now C:\A, NUL, NUL. The end mark is part of the string
    // itself and does not depend on the terminator c_str() adds.
    list.push_back(L'\0');
    return list;
}

// Returns the code of SHFileOperationW itself, where 0 is success. pFrom points into the caller's
// string, so the list must outlive the call; a temporary from SourceList does, as it lives to the
// end of the full expression.
int Delete(const std::wstring& list) {
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    // Keeps the shell from asking or reporting in a window, which would stall an unattended test
    // run.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&operation);
}

TEST(SHGetFolderPathTest, GivesTheApplicationDataFoldersAndMakesThem) {
    ShellTestFolder folder;
    wchar_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    // Copied at once, since the second lookup writes into the same buffer.
    const std::wstring local = path;
    EXPECT_EQ(local.substr(1, 2), L":\\");
    // The suffix has 14 characters. The size is tested first because size() - 14 would wrap around
    // for a shorter path and compare would throw.
    EXPECT_TRUE(local.size() > 14 && local.compare(local.size() - 14, 14, L"\\AppData\\Local") == 0)
        << local;
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
              S_OK);
    const std::wstring common = path;
    EXPECT_NE(common, local);
    // Both exist: a folder can be made right below each.
    for (const std::wstring& base : {local, common}) {
        const std::wstring probe = base + L"\\ShellFolderProbe";
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, probe.c_str(), nullptr), ERROR_SUCCESS) << base;
        // The probe lies outside the test folder, so it is removed here; left behind, it would
        // turn the next run's ERROR_SUCCESS into ERROR_ALREADY_EXISTS.
        EXPECT_EQ(Delete(SourceList({probe})), 0) << base;
    }
}

TEST(SHGetFolderPathTest, AnUnknownFolderIsAnInvalidArgument) {
    ShellTestFolder folder;
    wchar_t path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
}

TEST(SHCreateDirectoryExTest, ReturnCodes) {
    ShellTestFolder folder;
    WriteFile(folder.HostPath(L"file.txt"));
    struct Case {
        std::wstring path;
        int result;
        const wchar_t* created; // below the test folder, or null
    };
    // The rows run in order on one folder. The first makes all four levels, the second repeats it,
    // and the fourth adds only SupportTasks, which must land in the existing Games\G although it
    // was asked for as games\g.
    const Case cases[] = {
        {folder.Below(L"Games\\G\\PlayTasks\\0"), ERROR_SUCCESS, L"Games\\G\\PlayTasks\\0"},
        {folder.Below(L"Games\\G\\PlayTasks\\0"), ERROR_ALREADY_EXISTS, nullptr},
        // An existing folder is found whatever its case.
        {folder.Below(L"GAMES\\g"), ERROR_ALREADY_EXISTS, nullptr},
        {folder.Below(L"games\\g\\SupportTasks"), ERROR_SUCCESS, L"Games\\G\\SupportTasks"},
        {L"relative\\folder", ERROR_BAD_PATHNAME, nullptr},
        {folder.Below(L"bad|name"), ERROR_INVALID_NAME, nullptr},
        {folder.Below(L"what?\\x"), ERROR_INVALID_NAME, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path.c_str(), nullptr), c.result) << c.path;
        if (c.created != nullptr) {
            EXPECT_TRUE(std::filesystem::is_directory(folder.HostPath(c.created))) << c.path;
        }
    }
    // A file stands where the folder would be.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, folder.Below(L"file.txt").c_str(), nullptr),
              ERROR_ALREADY_EXISTS);
    // With a file as the parent the path cannot be walked, which gives another code than a file at
    // the final name.
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, folder.Below(L"file.txt\\sub").c_str(), nullptr),
              ERROR_PATH_NOT_FOUND);
#if !defined(_WIN32)
    // On the case-sensitive host, no second folder differing only in case appeared.
    EXPECT_FALSE(std::filesystem::exists(folder.HostPath(L"GAMES")));
    EXPECT_FALSE(std::filesystem::exists(folder.HostPath(L"Games\\g")));
#endif
}

TEST(SHFileOperationTest, DeletesFilesAndFolderTrees) {
    ShellTestFolder folder;
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, folder.Below(L"Game\\PlayTasks\\0").c_str(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, folder.Below(L"Other").c_str(), nullptr),
              ERROR_SUCCESS);
    WriteFile(folder.HostPath(L"Game\\PlayTasks\\0\\Play.lnk"));
    WriteFile(folder.HostPath(L"loose.txt"));
    WriteFile(folder.HostPath(L"second.txt"));

    EXPECT_EQ(Delete(SourceList({folder.Below(L"Game")})), 0);
    EXPECT_FALSE(folder.Exists(L"Game"));
    // The file was written as loose.txt, so this also shows that deletion ignores case.
    EXPECT_EQ(Delete(SourceList({folder.Below(L"LOOSE.TXT")})), 0);
    EXPECT_FALSE(folder.Exists(L"loose.txt"));
    // The second path is reached only if the list is read on past the first NUL.
    EXPECT_EQ(Delete(SourceList({folder.Below(L"Other"), folder.Below(L"second.txt")})), 0);
    EXPECT_FALSE(folder.Exists(L"Other"));
    EXPECT_FALSE(folder.Exists(L"second.txt"));
    // An empty name gives the test folder itself, which must outlast the deletions below it.
    EXPECT_TRUE(std::filesystem::is_directory(folder.HostPath(L"")));
}

TEST(SHFileOperationTest, AMissingSourceFails) {
    ShellTestFolder folder;
    EXPECT_NE(Delete(SourceList({folder.Below(L"Missing")})), 0);
    EXPECT_NE(Delete(SourceList({folder.Below(L"Missing\\Deeper")})), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder.HostPath(L"")));
}

} // namespace
