// The winsim command's reg subcommand, and the hive files under several processes at once:
// concurrent writers lose nothing, and a writer killed mid-write leaves a hive that parses.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_files.h"
#include "platform.h"
#include "process.h"
#include "temporary_machine.h"
#include "winsim_internal/hive_file.h"
#include "winsim_internal/hive_text.h"

// Runs the built command in child processes and checks the exit codes, the text on both output
// streams and the hives left on disk. Each test first sets up its own TemporaryMachine, then
// issues commands against it. Reg covers commands that are run to completion, while Spawn and Wait
// serve the concurrency tests, which must act while a child is still running. Each command is a
// new process, so nothing one step holds in memory can reach the next.
extern char** environ;

namespace {

const std::string kWinsim = WINSIM_COMMAND_PATH;
const std::string kSuccess = "The operation completed successfully.\n";
const std::string kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// Takes the arguments by value so the program and subcommand can be put in front: {"query"} runs
// as kWinsim, "reg", "query", and an empty list runs a bare "reg".
ProcessResult Reg(std::vector<std::string> args) {
    args.insert(args.begin(), {kWinsim, "reg"});
    return RunProcess(args);
}

// Parses in the test's own process, so a hive can be checked without going through the command.
// The root name is the long form that belongs to the file, as HKEY_CURRENT_USER for HKCU.reg.
bool HiveParses(const std::filesystem::path& path, const wchar_t* rootName,
                winsim::registry::Key& root) {
    winsim::registry::HiveParseError error;
    return winsim::registry::ParseHiveText(ReadFile(path), rootName, root, error);
}

// Returns while the child is still running, or -1 if it could not be started; the caller must reap
// the pid. The first element must be a path to the program, because posix_spawn does not search
// PATH. The child gets a copy of the current environment, so a setenv made just before the call
// reaches it.
pid_t Spawn(const std::vector<std::string>& command, int standardInput = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardInput >= 0) {
        // The duplicate on descriptor 0 does not inherit close-on-exec, so the child keeps its
        // input even when the original was opened with O_CLOEXEC.
        posix_spawn_file_actions_adddup2(&actions, standardInput, 0);
    }
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        // These pointers borrow the strings in command, which outlive the posix_spawn call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Gives the raw wait status, not an exit code: test WIFEXITED before reading WEXITSTATUS, since a
// child ended by a signal has no exit code.
int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(RegCommandTest, AddQueryAndDeletePrintThePlatformsLines) {
    TemporaryMachine machine;
    struct Step {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int exitCode;
    };
    // The steps share one machine and depend on their order. Count is stored as 0x2a and then
    // replaced by 5, so the query prints 0x5, still in second place. Querying hkcu\software\game
    // for PATH prints the key as typed after the expanded root, but the value name as stored.
    // Deleting Path or the key a second time must fail, which shows that the first delete took
    // effect.
    const Step steps[] = {
        {{"add", "HKCU\\Software\\Game", "/v", "Path", "/d", "C:\\Games\\g.exe"}, kSuccess, "", 0},
        {{"add", "HKCU\\Software\\Game", "/v", "Count", "/t", "REG_DWORD", "/d", "0x2a", "/f"},
         kSuccess,
         "",
         0},
        {{"add", "HKCU\\Software\\Game", "/v", "Flags", "/t", "REG_BINARY", "/d", "00ff10"},
         kSuccess,
         "",
         0},
        {{"add", "HKCU\\Software\\Game", "/v", "Names", "/t", "REG_MULTI_SZ", "/d", "a\\0b"},
         kSuccess,
         "",
         0},
        {{"add", "HKCU\\Software\\Game\\Sub", "/ve", "/d", "inner"}, kSuccess, "", 0},
        {{"add", "HKCU\\Software\\Game", "/v", "Count", "/t", "REG_DWORD", "/d", "5", "/f"},
         kSuccess,
         "",
         0},
        {{"query", "HKCU\\Software\\Game"},
         "\nHKEY_CURRENT_USER\\Software\\Game\n"
         "    Path    REG_SZ    C:\\Games\\g.exe\n"
         "    Count    REG_DWORD    0x5\n"
         "    Flags    REG_BINARY    00FF10\n"
         "    Names    REG_MULTI_SZ    a\\0b\n"
         "\n"
         "HKEY_CURRENT_USER\\Software\\Game\\Sub\n",
         "",
         0},
        {{"query", "hkcu\\software\\game", "/v", "PATH"},
         "\nHKEY_CURRENT_USER\\software\\game\n    Path    REG_SZ    C:\\Games\\g.exe\n\n",
         "",
         0},
        {{"query", "HKCU\\Software\\Game\\Sub", "/s"},
         "\nHKEY_CURRENT_USER\\Software\\Game\\Sub\n    (Default)    REG_SZ    inner\n\n",
         "",
         0},
        {{"query", "HKCU\\Software\\Game", "/v", "Missing"}, "", kNotFound, 1},
        {{"query", "HKCU\\Software\\Missing"}, "", kNotFound, 1},
        {{"delete", "HKCU\\Software\\Game", "/v", "Path", "/f"}, kSuccess, "", 0},
        {{"delete", "HKCU\\Software\\Game", "/v", "Path", "/f"}, "", kNotFound, 1},
        {{"delete", "HKCU\\Software\\Game", "/f"}, kSuccess, "", 0},
        {{"query", "HKCU\\Software\\Game"}, "", kNotFound, 1},
        {{"delete", "HKCU\\Software\\Game", "/f"}, "", kNotFound, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args[0] + " " + step.args[1]);
        const ProcessResult result = Reg(step.args);
        EXPECT_EQ(step.out, result.standardOutput);
        EXPECT_EQ(step.err, result.standardError);
        EXPECT_EQ(step.exitCode, result.exitCode);
    }
}

TEST(RegCommandTest, WithoutForceAnExistingValueIsKeptUnlessTheUserAgrees) {
    TemporaryMachine machine;
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Game", "/v", "Path", "/d", "old"}).exitCode);
    // Standard input is empty: the question goes unanswered.
    const ProcessResult result = Reg({"add", "HKCU\\Software\\Game", "/v", "Path", "/d", "new"});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.standardOutput.find("Value Path exists, overwrite"));
    // The word "old" occurs nowhere in the key path or value name, so finding it means the data
    // itself survived.
    EXPECT_NE(std::string::npos,
              Reg({"query", "HKCU\\Software\\Game", "/v", "Path"}).standardOutput.find("old"));
}

TEST(RegCommandTest, BadArgumentsNameTheFaultAndShowTheUsage) {
    TemporaryMachine machine;
    // Several cases sit just past a limit: 4294967296 is 2^32, one more than a REG_DWORD can hold,
    // and "abc" has an odd number of hex digits, so it does not fill whole bytes. Others leave out
    // the name after /v, combine /v with /ve, or try to delete a root key.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"list", "HKCU\\Software"},
        {"query"},
        {"query", "HKXX\\Software"},
        {"query", "HKCU\\Software", "/x"},
        {"query", "HKCU\\Software", "/v"},
        {"add", "HKCU\\Software\\K", "/v", "A", "/t", "REG_WORD", "/d", "1"},
        {"add", "HKCU\\Software\\K", "/v", "A", "/t", "REG_DWORD", "/d", "4294967296"},
        {"add", "HKCU\\Software\\K", "/v", "A", "/t", "REG_DWORD", "/d", "-1"},
        {"add", "HKCU\\Software\\K", "/v", "A", "/t", "REG_BINARY", "/d", "abc"},
        {"add", "HKCU\\Software\\K", "/v", "A", "/ve"},
        {"delete", "HKCU"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? std::string("no arguments") : args[0]);
        const ProcessResult result = Reg(args);
        EXPECT_EQ(1, result.exitCode);
        // Position 0 means the message must open with the prefix, not merely contain it.
        EXPECT_EQ(0u, result.standardError.find("ERROR: "));
        EXPECT_NE(std::string::npos, result.standardError.find("Usage:"));
        EXPECT_EQ("", result.standardOutput);
    }
    // The add cases all aimed at this key, so its absence shows that bad arguments are rejected
    // before anything is created.
    EXPECT_EQ(kNotFound, Reg({"query", "HKCU\\Software\\K"}).standardError);

    const ProcessResult help = RunProcess({kWinsim, "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.standardOutput.find("winsim reg query"));
}

TEST(RegCommandTest, ADamagedHiveIsNamedWithItsLine) {
    TemporaryMachine machine;
    ASSERT_EQ(0, Reg({"add", "HKLM\\Software\\Game", "/f"}).exitCode);
    const auto hive = machine.Directory() / "registry" / "HKLM.reg";
    std::string damaged = ReadFile(hive);
    damaged.insert(damaged.find("[HKEY_LOCAL_MACHINE\\Software\\Game]"), "garbage\n");
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << damaged;
    std::size_t line = 1;
    for (char c : damaged.substr(0, damaged.find("garbage"))) {
        line += c == '\n';
    }

    // Covers a reader and a writer, since an add also has to load the existing hive before it can
    // change it.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"query", "HKLM\\Software"}, {"add", "HKLM\\Software\\Other", "/f"}}) {
        const ProcessResult result = Reg(args);
        EXPECT_EQ(1, result.exitCode);
        EXPECT_NE(std::string::npos,
                  result.standardError.find(hive.string() + ", line " + std::to_string(line) + ":"))
            << result.standardError;
    }
    // The failed add must leave the file byte for byte as it was; rewriting it would destroy
    // whatever could still be repaired by hand.
    EXPECT_EQ(damaged, ReadFile(hive));
}

TEST(RegCommandTest, AStandardUserIsDeniedWritesUnderLocalMachine) {
    TemporaryMachine machine;
    const ProcessResult result =
        RunProcess({kWinsim, "reg", "add", "HKLM\\Software\\Game", "/v", "A", "/d", "x", "/f"},
                   {{"WINSIM_ELEVATED", "0"}});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("ERROR: Access is denied.\n", result.standardError);
    // This query runs without the override, so not finding the key shows that the denied add did
    // not even create it.
    EXPECT_EQ(kNotFound, Reg({"query", "HKLM\\Software\\Game"}).standardError);
}

// Each writer makes three separate adds, so 48 updates compete for one hive. If two processes
// could load the same contents and then both save, the later save would drop the earlier one's key
// or value.
TEST(HiveConcurrencyTest, SixteenWritersAtOnceLoseNothing) {
    TemporaryMachine machine;
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Writers", "/f"}).exitCode);
    // Every writer waits on the same pipe and starts when it is closed.
    int start[2];
    ASSERT_EQ(0, pipe2(start, O_CLOEXEC)); // the writers must not hold the write end
    std::vector<pid_t> writers;
    for (int i = 0; i < 16; ++i) {
        const std::string key = "HKCU\\Software\\Writers\\W" + std::to_string(i);
        // The arguments after the script arrive as $0, $1 and $2: the command, the key and the
        // index. A semicolon follows read because it returns non-zero at end of file, and && would
        // then skip the adds. The adds are joined with && so that any failure shows in the shell's
        // exit status.
        const std::string script = "read go; w=\"$0\"; k=\"$1\"; "
                                   "\"$w\" reg add \"$k\" /v Name /d \"$2\" /f >/dev/null && "
                                   "\"$w\" reg add \"$k\" /v Index /t REG_DWORD /d \"$2\" /f "
                                   ">/dev/null && "
                                   "\"$w\" reg add \"$k\" /v Done /t REG_DWORD /d 1 /f >/dev/null";
        writers.push_back(
            Spawn({"/bin/sh", "-c", script, kWinsim, key, std::to_string(i)}, start[0]));
        ASSERT_GT(writers.back(), 0);
    }
    close(start[0]);
    // Closes the last write end, so every blocked read sees end of file at once; no data is ever
    // sent.
    close(start[1]);
    for (pid_t writer : writers) {
        const int status = Wait(writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        HKEY key = nullptr;
        const std::wstring path = L"Software\\Writers\\W" + std::to_wstring(i);
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key));
        // 99 lies outside the range 0 to 15 and done starts at 0, so a query that stores nothing
        // cannot pass the comparisons.
        DWORD index = 99;
        DWORD done = 0;
        DWORD size = sizeof index;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Index", nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(&index), &size));
        EXPECT_EQ(static_cast<DWORD>(i), index);
        // The size is both input and output: the previous call overwrote it with the number of
        // bytes stored.
        size = sizeof done;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Done", nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(&done), &size));
        EXPECT_EQ(1u, done);
        RegCloseKey(key);
    }
}

TEST(HiveConcurrencyTest, AWriterKilledBeforeTheRenameLeavesTheOldHive) {
    TemporaryMachine machine;
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Before", "/v", "A", "/d", "x", "/f"}).exitCode);
    const auto hive = machine.Directory() / "registry" / "HKCU.reg";
    const std::string before = ReadFile(hive);

    const auto marker = machine.Directory() / "paused";
    // The variable is set only around the spawn. The child keeps its own copy, while the later Reg
    // calls must run without it or they would pause too.
    setenv(winsim::registry::kPauseBeforeRenameVariable, marker.c_str(), 1);
    const pid_t writer = Spawn({kWinsim, "reg", "add", "HKCU\\Software\\After", "/f"});
    unsetenv(winsim::registry::kPauseBeforeRenameVariable);
    ASSERT_GT(writer, 0);
    // Wait until the writer has written and flushed its temporary hive.
    while (!std::filesystem::exists(marker)) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, so
        // an early exit fails the test instead of leaving the loop waiting for a marker that never
        // comes.
        ASSERT_EQ(0, waitpid(writer, &status, WNOHANG)) << "the writer ended without pausing";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL cannot be caught, so the writer gets no chance to clean up or finish the rename.
    kill(writer, SIGKILL);
    // Reaping makes sure the process is gone before the hive is read and the next writer starts.
    Wait(writer);

    EXPECT_EQ(before, ReadFile(hive));
    winsim::registry::Key root;
    EXPECT_TRUE(HiveParses(hive, L"HKEY_CURRENT_USER", root));
    // The lock died with the writer: the next writer goes ahead.
    EXPECT_EQ(kSuccess, Reg({"add", "HKCU\\Software\\After", "/f"}).standardOutput);
    // Finding both keys shows that the next writer built on the old hive and did not start from an
    // empty one.
    EXPECT_EQ(0, Reg({"query", "HKCU\\Software\\Before", "/v", "A"}).exitCode);
    EXPECT_EQ(0, Reg({"query", "HKCU\\Software\\After"}).exitCode);
}

} // namespace
