// winsim init as a process: a new machine of the version and code page asked for, never over
// an existing one, and its refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host_tree_reading.h"
#include "process.h"
#include "temporary_machine.h"

namespace {

namespace fs = std::filesystem;

const std::string kWinsim = WINSIM_COMMAND_PATH;

ProcessResult Winsim(std::vector<std::string> args) {
    args.insert(args.begin(), kWinsim);
    return RunProcess(args);
}

std::string Query(const std::string& key, const std::string& value) {
    return Winsim({"reg", "query", key, "/v", value}).standardOutput;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::string kCurrentVersion = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const std::string kCodePage = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
const std::string kGameExplorerClass =
    "HKLM\\Software\\Classes\\CLSID\\{9A5EA990-3034-4D6F-9128-01F3C61022BC}";

TEST(InitCommandTest, LaysOutTheVersionAndCodePageAskedFor) {
    struct Case {
        std::vector<std::string> options;
        std::string productName;
        std::string build;
        bool gameExplorer;
        std::string codePage;
    };
    const Case cases[] = {
        {{}, "Windows 10 Pro", "22631", false, "1252"},
        {{"--windows", "11"}, "Windows 10 Pro", "22631", false, "1252"},
        {{"--windows", "7"}, "Windows 7 Professional", "7601", true, "1252"},
        {{"--acp", "65001", "--windows", "7"}, "Windows 7 Professional", "7601", true, "65001"},
        {{"--acp", "1251"}, "Windows 10 Pro", "22631", false, "1251"},
    };
    for (const Case& c : cases) {
        TemporaryMachine machine(
            TemporaryMachine::Unopened{}); // an empty folder: init may lay out a machine there
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = {"init"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult init = Winsim(args);
        EXPECT_EQ(init.exitCode, 0) << init.standardError;
        EXPECT_EQ(init.standardError, "");
        EXPECT_TRUE(Contains(init.standardOutput, machine.Directory().string()));
        EXPECT_TRUE(Contains(Query(kCurrentVersion, "ProductName"), "REG_SZ    " + c.productName));
        EXPECT_TRUE(Contains(Query(kCurrentVersion, "CurrentBuild"), "REG_SZ    " + c.build));
        EXPECT_TRUE(Contains(Query(kCodePage, "ACP"), "REG_SZ    " + c.codePage));
        EXPECT_EQ(Winsim({"reg", "query", kGameExplorerClass}).exitCode, c.gameExplorer ? 0 : 1);
        EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c"));
    }
}

TEST(InitCommandTest, NeverTouchesAnExistingMachine) {
    TemporaryMachine machine(WindowsVersion::Seven);
    ASSERT_EQ(Winsim({"reg", "add", "HKCU\\Software\\Kept", "/v", "v", "/d", "yes", "/f"}).exitCode,
              0);
    const ProcessResult again = Winsim({"init", "--windows", "11"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.standardOutput, "");
    EXPECT_TRUE(Contains(again.standardError, machine.Directory().string()));
    EXPECT_TRUE(Contains(again.standardError, "already exists"));
    EXPECT_EQ(Winsim({"reg", "query", kGameExplorerClass}).exitCode, 0);
    EXPECT_TRUE(Contains(Query("HKCU\\Software\\Kept", "v"), "yes"));

    // Nor a folder that holds anything else.
    TemporaryMachine other(TemporaryMachine::Unopened{});
    std::ofstream(other.Directory() / "notes.txt") << "mine";
    const ProcessResult refused = Winsim({"init"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.standardError, other.Directory().string()));
    EXPECT_EQ(NamesIn(other.Directory()), std::set<std::string>{"notes.txt"});
}

TEST(InitCommandTest, RefusesWhatItCannotLayOut) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"init", "--windows", "10"}, "--windows is 7 or 11"},
        {{"init", "--windows"}, "winsim init takes"},
        {{"init", "--acp", "437"}, "code page 437 has no table"},
        {{"init", "--acp", "12x"}, "--acp is a code page number"},
        {{"init", "--acp", "99999999999"}, "--acp is a code page number"},
        {{"init", "--linux", "7"}, "winsim init takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        TemporaryMachine machine(TemporaryMachine::Unopened{});
        const ProcessResult run = Winsim(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Contains(run.standardError, c.message)) << run.standardError;
        EXPECT_TRUE(NamesIn(machine.Directory()).empty()); // nothing laid out
    }
}

} // namespace
