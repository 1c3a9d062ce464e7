// The winsim command's reg subcommand, and the registry store under several processes at
// once: concurrent writers lose nothing, and a writer killed at any moment leaves each change
// whole or absent.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host_tree_reading.h"
#include "platform.h"
#include "process.h"
#include "temporary_machine.h"
#include <random>

#include "winsim/windows.h"

// The C library's environment of this process. Spawn hands it on, so a child started there gets
// the variables this process holds at that moment.
extern char** environ;

namespace {

const std::string kWinsim = WINSIM_COMMAND_PATH;
const std::string kSuccess = "The operation completed successfully.\n";
// One text serves for a missing key and a missing value. It is expected on standard error with
// exit code 1, while kSuccess is expected on standard output with exit code 0.
const std::string kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// Takes its arguments by value because it puts the program and the word reg in front of them:
// {"query", "HKCU"} becomes {kWinsim, "reg", "query", "HKCU"}. It blocks until the command has
// ended, so tests that need a command still running use Spawn instead.
ProcessResult Reg(std::vector<std::string> args) {
    args.insert(args.begin(), {kWinsim, "reg"});
    return RunProcess(args);
}

// Starts a command without waiting for it and returns its process id, or -1 when it could not be
// started. A caller that gets an id must pass it to Wait, or the ended child stays behind as a
// zombie. With the default of -1 the child keeps this process's standard input.
pid_t Spawn(const std::vector<std::string>& command, int standardInput = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardInput >= 0) {
        // The copy made as descriptor 0 does not carry the close-on-exec flag, so a pipe end
        // opened with O_CLOEXEC still reaches the program as its standard input, while the
        // original descriptor closes at the exec.
        posix_spawn_file_actions_adddup2(&actions, standardInput, 0);
    }
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        // posix_spawn wants pointers to non-const characters but does not write through them. The
        // pointers borrow the strings in command, which must stay unchanged until the call
        // returns.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // The argument list has no count, so the null pointer is what ends it.
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be the path of the program
    // itself.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Reaps the child and returns the raw wait status, not an exit code: read it with WIFEXITED and
// WEXITSTATUS. After it returns the process is gone, and the kernel has closed the files it held.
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
    // The steps share one machine and run in order, each building on those before it. Count is
    // first 0x2a and then forced to 5, so the query shows 0x5, still in second place. The query in
    // lower case echoes the key as it was typed (software\game) but prints the value's name as it
    // was stored (Path). The repeated deletes at the end find nothing and must say so.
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
        // Names the failing step by its verb and key, since the checks below are the same lines
        // for each step.
        SCOPED_TRACE(step.args[0] + " " + step.args[1]);
        const ProcessResult result = Reg(step.args);
        EXPECT_EQ(step.out, result.standardOutput);
        EXPECT_EQ(step.err, result.standardError);
        EXPECT_EQ(step.exitCode, result.exitCode);
    }
}

TEST(RegCommandTest, WithoutForceAnExistingValueIsKeptUnlessTheUserAgrees) {
    TemporaryMachine machine;
    // No /f is needed here because the value does not exist yet, so nothing is asked.
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Game", "/v", "Path", "/d", "old"}).exitCode);
    // Standard input is empty: the question goes unanswered.
    const ProcessResult result = Reg({"add", "HKCU\\Software\\Game", "/v", "Path", "/d", "new"});
    // An unanswered question counts as a refusal: the command ends with 1 instead of waiting, and
    // the query below still finds the old data.
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos, result.standardOutput.find("Value Path exists, overwrite"));
    EXPECT_NE(std::string::npos,
              Reg({"query", "HKCU\\Software\\Game", "/v", "Path"}).standardOutput.find("old"));
}

TEST(RegCommandTest, BadArgumentsNameTheFaultAndShowTheUsage) {
    TemporaryMachine machine;
    // Some of the cases sit right at a limit: 4294967296 is 2 to the power of 32, one more than a
    // REG_DWORD holds, and abc is an odd number of hex digits, which cannot make whole bytes.
    // Others leave out the name after /v, give /v together with /ve, or try to delete a root.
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
        // A result of 0 means that the text begins with the prefix, not merely that it contains it
        // somewhere.
        EXPECT_EQ(0u, result.standardError.find("ERROR: "));
        EXPECT_NE(std::string::npos, result.standardError.find("Usage:"));
        EXPECT_EQ("", result.standardOutput);
    }
    // The faulty add commands name this key with good syntax, so its absence shows that the
    // arguments are checked before the key is created.
    EXPECT_EQ(kNotFound, Reg({"query", "HKCU\\Software\\K"}).standardError);

    const ProcessResult help = RunProcess({kWinsim, "--help"});
    EXPECT_EQ(0, help.exitCode);
    EXPECT_NE(std::string::npos, help.standardOutput.find("winsim reg query"));

    const ProcessResult version = RunProcess({kWinsim, "--version"});
    EXPECT_EQ(0, version.exitCode);
    // PROJECT_VERSION is a string literal from the build, joined to its neighbours by the
    // compiler, so the expected line follows the project's version by itself.
    EXPECT_EQ("winsim " PROJECT_VERSION "\n", version.standardOutput);
    EXPECT_EQ("", version.standardError);
}

// A key 100,000 levels deep in a file to import is refused at the door with its file and
// line; nothing is made and no walk over it runs out of stack.
TEST(RegCommandTest, AKeyFarDeeperThanTheLimitIsRefusedWithItsLine) {
    TemporaryMachine machine;
    std::string deep = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER";
    for (int level = 0; level < 100000; ++level) {
        deep += "\\k";
    }
    deep += "]\n\"v\"=\"x\"\n\n";
    const auto imported = machine.Directory() / "deep.reg";
    std::ofstream(imported, std::ios::binary) << deep;
    const ProcessResult import = Reg({"import", imported.string()});
    EXPECT_EQ(1, import.exitCode);
    // The failure message is cut to 300 characters, so an unexpectedly long error cannot flood the
    // test's log.
    EXPECT_NE(std::string::npos, import.standardError.find(imported.string() + ", line 3:"))
        << import.standardError.substr(0, 300);
}

TEST(RegCommandTest, ADamagedDatabaseIsNamedAndKept) {
    TemporaryMachine machine;
    // This creates the database file that the rest of the test damages.
    ASSERT_EQ(0, Reg({"add", "HKLM\\Software\\Game", "/f"}).exitCode);
    const auto database = machine.Directory() / "registry" / "HKLM.db";
    std::string damaged = ReadFile(database);
    // Makes sure that there is a real database to damage; replacing the start of an empty or tiny
    // file would prove little.
    ASSERT_GT(damaged.size(), 100u);
    // Sixteen bytes replace sixteen, so the file keeps its size and only its start is wrong.
    damaged.replace(0, 16, "damaged header!!");
    std::ofstream(database, std::ios::binary | std::ios::trunc) << damaged;
    // Without its log, whose copy of the first page would stand in for the damaged one.
    std::filesystem::remove(database.string() + "-wal");
    std::filesystem::remove(database.string() + "-shm");

    // A reading and a writing command are both tried, as each must report the damage. The exit
    // code is 2 here, unlike the 1 expected for bad arguments or a missing key.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"query", "HKLM\\Software"}, {"add", "HKLM\\Software\\Other", "/f"}}) {
        const ProcessResult result = Reg(args);
        EXPECT_EQ(2, result.exitCode);
        EXPECT_NE(std::string::npos, result.standardError.find(database.string() + ": "))
            << result.standardError;
    }
    // Compares the whole file, so a command that repaired, emptied or recreated the database would
    // fail here.
    EXPECT_EQ(damaged, ReadFile(database));
}

// The log is kept between commands and copied into the database once it is long; it must
// not grow with every command, which each would then read back at its start.
TEST(RegCommandTest, TheRegistryLogStaysShortOverManyCommands) {
    TemporaryMachine machine;
    const auto log = machine.Directory() / "registry" / "HKLM.db-wal";
    // The greatest length seen after any command. The length at the end alone would miss a log
    // that had grown long and was then emptied.
    std::uintmax_t longest = 0;
    // One change a command: the command that copies the log has no later change to empty it.
    for (int i = 0; i < 100; ++i) {
        // The number in front makes each command's data differ from the last one's, so each
        // command has a real change to write.
        const std::string data = std::to_string(i) + std::string(3000, 'x');
        ASSERT_EQ(0, Reg({"add", "HKLM\\Software\\Game", "/v", "Path", "/d", data, "/f"}).exitCode);
        // file_size throws when the file is missing, so this also requires the log to be there
        // after each command. The limit below is 329,600 bytes, while 100 commands adding just one
        // page of 4,120 bytes each would reach 412,000, so a log that is never reused cannot pass.
        longest = std::max(longest, std::filesystem::file_size(log));
    }
    // 64 pages of 4 KiB and the pages of the command that went past them.
    EXPECT_LT(longest, 80u * 4120u);
    const ProcessResult query = Reg({"query", "HKLM\\Software\\Game", "/v", "Path"});
    EXPECT_NE(std::string::npos, query.standardOutput.find("99xxx")); // the last change is there
}

// Reads a file the export wrote: UTF-16LE with a byte-order mark, as UTF-8.
std::string ExportedText(const std::filesystem::path& path) {
    const std::string bytes = ReadFile(path);
    // Only records a failure and goes on, as the function has to return a string. The loop below
    // starts at 2 to step over this mark.
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
    std::wstring text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first: 0D 00 gives 0x000D. The casts to unsigned char keep a byte of
        // 0x80 or more from being widened as a negative number, which would set the high bits of
        // the result.
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    std::string narrow;
    for (wchar_t c : text) {
        // A unit outside ASCII comes out as a question mark, so callers can compare ASCII text
        // exactly but cannot tell other characters apart.
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

TEST(RegCommandTest, ExportWritesTheRegistryEditorsTextAndImportReadsItBack) {
    TemporaryMachine machine;
    ASSERT_EQ(
        0, Reg({"add", "HKCU\\Software\\Game", "/v", "Path", "/d", "C:\\G\\g.exe", "/f"}).exitCode);
    ASSERT_EQ(
        0, Reg({"add", "HKCU\\Software\\Game", "/v", "Count", "/t", "REG_DWORD", "/d", "42", "/f"})
               .exitCode);
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Game\\Sub", "/ve", "/d", "inner", "/f"}).exitCode);
    const auto file = machine.Directory() / "game.reg";
    const ProcessResult exported = Reg({"export", "HKCU\\Software\\Game", file.string()});
    EXPECT_EQ(kSuccess, exported.standardOutput);
    EXPECT_EQ(0, exported.exitCode);
    // The comparison is of the whole text, so line ends and blank lines count too. Backslashes in
    // data are doubled, 42 becomes eight hex digits as 0000002a, and the default value is written
    // as @.
    EXPECT_EQ("Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Game]\r\n"
              "\"Path\"=\"C:\\\\G\\\\g.exe\"\r\n"
              "\"Count\"=dword:0000002a\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Game\\Sub]\r\n"
              "@=\"inner\"\r\n\r\n",
              ExportedText(file));
    // An existing file is kept unless the user agrees, or /y is given.
    EXPECT_EQ(1, Reg({"export", "HKCU\\Software", file.string()}).exitCode);
    EXPECT_NE(std::string::npos, ExportedText(file).find("[HKEY_CURRENT_USER\\Software\\Game]"));
    EXPECT_EQ(0, Reg({"export", "HKCU\\Software\\Game\\Sub", file.string(), "/y"}).exitCode);
    // The closing bracket matters in this search: the heading of the exported subkey also begins
    // with the path of Game, but goes on with \Sub before its bracket.
    EXPECT_EQ(std::string::npos, ExportedText(file).find("[HKEY_CURRENT_USER\\Software\\Game]"));

    // The file holds only the subkey by now, so the full tree is exported again before it is
    // deleted. The import then has to rebuild both keys from the file alone.
    ASSERT_EQ(0, Reg({"export", "HKCU\\Software\\Game", file.string(), "/y"}).exitCode);
    ASSERT_EQ(0, Reg({"delete", "HKCU\\Software\\Game", "/f"}).exitCode);
    const ProcessResult imported = Reg({"import", file.string()});
    EXPECT_EQ(kSuccess, imported.standardOutput);
    EXPECT_EQ(0, imported.exitCode);
    EXPECT_EQ("\nHKEY_CURRENT_USER\\Software\\Game\n"
              "    Path    REG_SZ    C:\\G\\g.exe\n"
              "    Count    REG_DWORD    0x2a\n\n"
              "HKEY_CURRENT_USER\\Software\\Game\\Sub\n",
              Reg({"query", "HKCU\\Software\\Game"}).standardOutput);

    // UTF-8 text is read too; a fault names the file and line and changes nothing.
    const auto utf8 = machine.Directory() / "utf8.reg";
    // The fault is in the last line, the seventh: header, blank, key, Count, blank, key, then the
    // broken data. The lines before it are well formed and would set Count to 7 if they were
    // applied as they were read.
    std::ofstream(utf8, std::ios::binary)
        << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Game]\n"
           "\"Count\"=dword:00000007\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=dwor\n";
    const ProcessResult faulty = Reg({"import", utf8.string()});
    EXPECT_EQ(1, faulty.exitCode);
    EXPECT_NE(std::string::npos, faulty.standardError.find(utf8.string() + ", line 7:"))
        << faulty.standardError;
    // Count still has the 0x2a of the earlier import, so the good fourth line was not applied
    // either.
    EXPECT_NE(std::string::npos,
              Reg({"query", "HKCU\\Software\\Game", "/v", "Count"}).standardOutput.find("0x2a"));
}

// A name export could not write back (a carriage return inside it) is refused by import too,
// with its line, so that whatever import takes in exports again.
TEST(RegCommandTest, ImportRefusesANameThatExportCouldNotWrite) {
    const struct {
        const char* name;
        const char* lines;
        const char* where;
    } kCases[] = {
        {"key name", "[HKEY_CURRENT_USER\\Software\\\rKept]\n\"a\"=dword:00000001\n", ", line 3:"},
        {"value name", "[HKEY_CURRENT_USER\\Software\\Kept]\n\"a\rb\"=dword:00000001\n",
         ", line 4:"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that a key left by one case cannot decide the query of
        // the next.
        TemporaryMachine machine;
        const auto file = machine.Directory() / "cr.reg";
        std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\n\n"
                                              << c.lines;
        const ProcessResult imported = Reg({"import", file.string()});
        EXPECT_EQ(1, imported.exitCode);
        EXPECT_NE(std::string::npos, imported.standardError.find(file.string() + c.where))
            << imported.standardError;
        // In the value's case the key line itself is well formed, so this shows that a key is not
        // kept when a later line is refused.
        EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\Kept"}).exitCode);
    }
}

// Sets a REG_SZ value in this process (names the command line cannot carry).
// A line feed in a key's or a value's name is escaped in the query's lines, so that no name
// can forge a line.
TEST(RegCommandTest, QueryEscapesControlCharactersInNames) {
    TemporaryMachine machine;
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\T\\a\nHKEY_LOCAL_MACHINE", "/v", "v\r\n    x", "/d",
                      "kept", "/f"})
                     .exitCode);
    const ProcessResult query = Reg({"query", "HKCU\\Software\\T", "/s"});
    EXPECT_EQ(0, query.exitCode);
    // The line feed in the key's name is printed as \x0a and the pair in the value's name as
    // \x0d\x0a, while the four spaces after it stay as they are. T has no values of its own, so
    // only its heading and a blank line appear before the subkey.
    EXPECT_EQ(query.standardOutput, "\nHKEY_CURRENT_USER\\Software\\T\n\n"
                                    "HKEY_CURRENT_USER\\Software\\T\\a\\x0aHKEY_LOCAL_MACHINE\n"
                                    "    v\\x0d\\x0a    x    REG_SZ    kept\n\n");
}

// Characters that the text cannot carry into a name are refused with their line, and nothing
// is imported: a NUL (a name would end there) and a surrogate without its pair (in the UTF-16
// file, or in its three-byte form in a UTF-8 one).
TEST(RegCommandTest, ImportRefusesCharactersItCannotKeepNamingTheLine) {
    // Builds the bytes of a UTF-16LE file from its text: the mark first, then the low and the high
    // byte of each unit. It does not check surrogates, which is what lets a case hold half a pair.
    const auto utf16 = [](const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (const char16_t unit : text) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        return bytes;
    };
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::u16string header16 = u"Windows Registry Editor Version 5.00\n\n";
    // The NUL characters are added as strings of length one, because a literal turned into a
    // string ends at its first NUL and the rest would be lost. The bytes ED A0 80 are the
    // three-byte form of the unit 0xD800, the same half pair as in the UTF-16 case.
    const struct {
        const char* name;
        std::string bytes;
    } kCases[] = {
        {"NulInAValueNameUtf8", header + "[HKEY_CURRENT_USER\\Software\\Kept]\n\"a" +
                                    std::string(1, '\0') + "b\"=dword:00000001\n\n"},
        {"NulInAKeyNameUtf16", utf16(header16 +
                                     u"[HKEY_CURRENT_USER\\Software\\Kept]\n\"a\"=dword:1\n\n"
                                     u"[HKEY_CURRENT_USER\\Software\\Kept\\x" +
                                     std::u16string(1, u'\0') + u"y]\n\n")},
        {"LoneSurrogateUtf16",
         utf16(header16 + u"[HKEY_CURRENT_USER\\Software\\Kept]\n\"a\"=dword:1\n\"" +
               std::u16string(1, char16_t(0xD800)) + u"\"=dword:2\n\n")},
        {"LoneSurrogateUtf8",
         header +
             "[HKEY_CURRENT_USER\\Software\\Kept]\n\"a\"=dword:1\n\"\xED\xA0\x80\"=dword:2\n\n"},
    };
    const char* const kLines[] = {", line 4:", ", line 6:", ", line 5:", ", line 5:"};
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        TemporaryMachine machine;
        const auto file = machine.Directory() / "names.reg";
        std::ofstream(file, std::ios::binary) << kCases[i].bytes;
        const ProcessResult imported = Reg({"import", file.string()});
        EXPECT_EQ(1, imported.exitCode);
        EXPECT_NE(std::string::npos, imported.standardError.find(file.string() + kLines[i]))
            << imported.standardError;
        // Each file names this key in a well-formed line before its fault, so finding it would
        // mean that part of the file had been imported.
        EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\Kept"}).exitCode);
    }
}

// The size is in bytes and includes the terminating null, as REG_SZ data should: a text of 3
// characters is stored as 4. A failed assertion leaves only this helper, and the calling test goes
// on with its failure recorded.
void SetString(HKEY key, const std::wstring& name, const std::wstring& text) {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

// The size of the data of HKCU\Software\Imported's value, or 0 when it is not there.
DWORD ImportedDataSize(const wchar_t* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Imported", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    DWORD size = 0;
    // With no buffer for the data the call only reports its size in bytes, which spares reading
    // 128 MiB back. The result is kept until the key is closed, so the handle is released on both
    // outcomes.
    const LONG read = RegQueryValueExW(key, value, nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? size : 0;
}

// One line of a file to import takes at most the platform's names and 128 MiB of data; a
// longer one, or a file cut inside a line, is refused naming its line and nothing lands (not
// even the key before it). Read a block at a time, a line's data may span any number of
// continuation lines.
TEST(RegCommandTest, ImportBoundsEachLineAndRefusesALongerOneNamingItsLine) {
    constexpr std::size_t kBound = std::size_t{128} << 20;
    const std::string start = "Windows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Landed]\n\"first\"=dword:1\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Imported]\n";
    // 100,000 bytes with a continuation mark after each 25th make 4,000 continuations, and the
    // last 5a without a comma brings the data to 100,001 bytes.
    std::string hex = "\"bin\"=hex:";
    for (int i = 0; i < 100000; ++i) {
        hex += "5a,";
        if (i % 25 == 24) {
            hex += "\\\r\n  ";
        }
    }
    hex += "5a\n";
    // Each character gets a zero as its high byte, which is right only because the text is ASCII.
    std::string utf16 = "\xFF\xFE";
    for (const char c : start + "\"v\"=\"abc\"\n") {
        utf16 += c;
        utf16 += '\0';
    }
    utf16.pop_back(); // cut inside the last line feed's unit
    const struct {
        const char* name;
        std::string lines;  // after start
        std::wstring value; // the value that lands, empty when the import is refused
        DWORD size;         // its data's size, in the caller's characters for a string
        // What follows the file's name in the error, compared to the last character, so a change
        // to a message's wording has to be made here too.
        std::string refusal;
    } kCases[] = {
        {"a string of data at the bound", "\"v\"=\"" + std::string(kBound / 2 - 1, 'a') + "\"\n\n",
         L"v", static_cast<DWORD>(kBound / 2 * sizeof(wchar_t)), ""},
        {"a string of data one character over it",
         "\"v\"=\"" + std::string(kBound / 2, 'a') + "\"\n\n", L"", 0,
         ", line 7: the value's data is longer than 134,217,728 bytes, the most one value of an "
         "imported file may hold\n"},
        {"hex data on 4,000 continuation lines", hex + "\n", L"bin", 100001, ""},
        {"a value name of 16,383 characters", "\"" + std::string(16383, 'n') + "\"=dword:1\n\n",
         std::wstring(16383, L'n'), 4, ""},
        {"a value name of 16,384 characters", "\"" + std::string(16384, 'n') + "\"=dword:1\n\n",
         L"", 0, ", line 7: the value name is longer than 16,383 characters\n"},
        {"a key name of 256 characters",
         "\n[HKEY_CURRENT_USER\\Software\\" + std::string(256, 'k') + "]\n\n", L"", 0,
         ", line 8: a key name is longer than 255 characters\n"},
        {"a file that ends inside a quoted text", "\"v\"=\"abc", L"", 0,
         ", line 7: a quoted text has no closing quote\n"},
        {"a file that ends after a continuation mark", "\"bin\"=hex:01,02,\\\n", L"", 0,
         ", line 7: the data goes on past the end of the file\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TemporaryMachine machine;
        const auto file = machine.Directory() / "line.reg";
        std::ofstream(file, std::ios::binary) << start + c.lines;
        const ProcessResult imported = Reg({"import", file.string()});
        // An accepted import is judged by the size of its data, read through the registry
        // functions in this process. The checks below the branch hold only for refused files.
        if (!c.value.empty()) {
            EXPECT_EQ(0, imported.exitCode) << imported.standardError;
            EXPECT_EQ(c.size, ImportedDataSize(c.value.c_str()));
            continue;
        }
        EXPECT_EQ(1, imported.exitCode);
        EXPECT_EQ("ERROR: " + file.string() + c.refusal, imported.standardError);
        EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\Landed"}).exitCode);
        EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\Imported"}).exitCode);
    }
    // A UTF-16 file cut inside a character's two bytes cannot be read.
    TemporaryMachine machine;
    const auto file = machine.Directory() / "cut.reg";
    std::ofstream(file, std::ios::binary) << utf16;
    // The text cannot be decoded to its end, so the error names the file but no line. As with the
    // other refusals, the good key at the start of the file must not be there afterwards.
    const ProcessResult imported = Reg({"import", file.string()});
    EXPECT_EQ(1, imported.exitCode);
    EXPECT_EQ("ERROR: Cannot read " + file.string() + ".\n", imported.standardError);
    EXPECT_EQ(1, Reg({"query", "HKCU\\Software\\Landed"}).exitCode);
}

TEST(RegCommandTest, ExportReplacesALinkAtItsFileAndNeverWritesThroughIt) {
    TemporaryMachine machine;
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Game", "/v", "Path", "/d", "x", "/f"}).exitCode);
    // The target lies beside the machine's directory and not in it, and takes its name from that
    // directory to keep it apart from other machines' files. The test therefore removes it itself
    // at the end.
    const auto outside = machine.Directory().parent_path() /
                         (machine.Directory().filename().string() + "-outside.reg");
    std::ofstream(outside) << "outside the machine";
    const auto file = machine.Directory() / "game.reg";
    std::filesystem::create_symlink(outside, file);
    // With /y the export may replace what stands at the path. The checks below tell the two ways
    // of doing so apart: the target keeps its text, and the link has become an ordinary file.
    EXPECT_EQ(0, Reg({"export", "HKCU\\Software\\Game", file.string(), "/y"}).exitCode);
    EXPECT_EQ("outside the machine", ReadFile(outside));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_NE(std::string::npos, ExportedText(file).find("[HKEY_CURRENT_USER\\Software\\Game]"));
    // A name that starts with a dot is taken for a temporary file of the export, so other files in
    // the directory must not have such names.
    for (const std::string& name : NamesIn(machine.Directory())) {
        EXPECT_NE('.', name[0]) << "a temporary file left behind: " << name;
    }
    std::filesystem::remove(outside);
}

TEST(RegCommandTest, HostileNamesRoundTripThroughExportAndImportOrAreRefusedNamingTheKey) {
    TemporaryMachine machine;
    // Each name holds something the file's syntax gives a meaning to, or sits at a length limit:
    // 255 characters for a key, 16,383 for a value.
    const std::wstring names[] = {
        L"\"quoted\"",         L"back\\\\slash",        L"equals=sign",           L"[bracket]",
        L"non-BMP \U0001F600", std::wstring(255, L'k'), std::wstring(16383, L'v')};
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Hostile", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    for (const std::wstring& name : names) {
        // A backslash would split a key's path into levels, and a key's name ends at 255
        // characters, so the name with backslashes and the longest one are used for values only.
        if (name.find(L'\\') == std::wstring::npos && name.size() <= 255) {
            HKEY sub = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, name.c_str(), 0, nullptr, 0,
                                                     KEY_ALL_ACCESS, nullptr, &sub, nullptr));
            RegCloseKey(sub);
        }
        // The data needs escaping as well: a line feed, quotes, a backslash and a character
        // outside the BMP. Only 20 characters of the name go in, which keeps the text within the
        // 64 characters read back below.
        SetString(key, name, L"line\nfeed \"" + name.substr(0, 20) + L"\" \\ \U0001F600");
    }
    const auto file = machine.Directory() / "hostile.reg";
    ASSERT_EQ(0, Reg({"export", "HKCU\\Software\\Hostile", file.string()}).exitCode);
    const std::string before = ReadFile(file);
    ASSERT_EQ(0, Reg({"delete", "HKCU\\Software\\Hostile", "/f"}).exitCode);
    ASSERT_EQ(0, Reg({"import", file.string()}).exitCode);
    const auto again = machine.Directory() / "again.reg";
    ASSERT_EQ(0, Reg({"export", "HKCU\\Software\\Hostile", again.string()}).exitCode);
    // Equal bytes mean that names, data and order came through the import unchanged. The reads
    // that follow check the values themselves, since two exports could agree and both be wrong.
    EXPECT_EQ(before, ReadFile(again));
    for (const std::wstring& name : names) {
        std::vector<wchar_t> data(64);
        DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        // The handle was opened before the key was deleted and imported again. The reads here, and
        // the subkey created below, go through that same handle, so it has to reach the key that
        // the import made.
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, name.c_str(), nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(data.data()), &size));
        EXPECT_EQ(L"line\nfeed \"" + name.substr(0, 20) + L"\" \\ \U0001F600",
                  std::wstring(data.data()));
    }

    // A line break in a name: the export names the key and writes nothing.
    HKEY broken = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"line\nbreak", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &broken, nullptr));
    RegCloseKey(broken);
    RegCloseKey(key);
    const auto refused = machine.Directory() / "refused.reg";
    // Exports the parent, so the unwritable name is met deep inside the tree. The error is
    // searched only up to the word line, leaving open how the line break after it is shown.
    const ProcessResult result = Reg({"export", "HKCU\\Software", refused.string()});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_NE(std::string::npos,
              result.standardError.find("HKEY_CURRENT_USER\\Software\\Hostile\\line"))
        << result.standardError;
    EXPECT_FALSE(std::filesystem::exists(refused));
    // Such a key can still be listed, because query escapes the line break where export has to
    // refuse it.
    EXPECT_EQ(0, Reg({"query", "HKCU\\Software\\Hostile", "/s"}).exitCode);
}

TEST(RegCommandTest, AStandardUserIsDeniedWritesUnderLocalMachine) {
    TemporaryMachine machine;
    // The variable is set for this one command. The query at the end runs without it and shows
    // that the denied command had not created the key.
    const ProcessResult result =
        RunProcess({kWinsim, "reg", "add", "HKLM\\Software\\Game", "/v", "A", "/d", "x", "/f"},
                   {{"WINSIM_ELEVATED", "0"}});
    EXPECT_EQ(1, result.exitCode);
    EXPECT_EQ("ERROR: Access is denied.\n", result.standardError);
    EXPECT_EQ(kNotFound, Reg({"query", "HKLM\\Software\\Game"}).standardError);
}

// An import changes what the registry functions would let its user change, and the whole file
// or nothing.
TEST(RegCommandTest, ImportChangesOnlyWhatItsUserMayAndAllOrNothing) {
    const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
    struct Case {
        const char* name;
        bool administrator;
        std::string keys;
        int exitCode;
        std::string standardError;
    };
    // The first case puts an allowed key before the forbidden one, so the refusal has to undo or
    // hold back the allowed change. The second shows that deleting an absent key is no error even
    // where the user may not write. The third shows that deleting a root is denied even to an
    // administrator.
    const Case cases[] = {
        {"a standard user under HKEY_LOCAL_MACHINE, after a key of HKEY_CURRENT_USER", false,
         "[HKEY_CURRENT_USER\\Software\\Mine]\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Game]\r\n\"A\"=\"x\"\r\n\r\n",
         1, "ERROR: Access is denied.\n"},
        {"a standard user deleting a key that is not there", false,
         "[-HKEY_LOCAL_MACHINE\\Software\\Absent]\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Mine]\r\n\r\n",
         0, ""},
        {"a root deleted", true,
         "[HKEY_CURRENT_USER\\Software\\Mine]\r\n\r\n[-HKEY_CURRENT_USER]\r\n\r\n", 1,
         "ERROR: Access is denied.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryMachine machine;
        const auto file = machine.Directory() / "import.reg";
        std::ofstream(file, std::ios::binary) << header + c.keys;
        const ProcessResult result = RunProcess({kWinsim, "reg", "import", file.string()},
                                                {{"WINSIM_ELEVATED", c.administrator ? "1" : "0"}});
        EXPECT_EQ(c.exitCode, result.exitCode);
        EXPECT_EQ(c.standardError, result.standardError);
        // Each file names Mine, so this key shows whether the file landed: it must exist exactly
        // when the import succeeded.
        EXPECT_EQ(c.exitCode == 0 ? 0 : 1, Reg({"query", "HKCU\\Software\\Mine"}).exitCode);
        EXPECT_EQ(1, Reg({"query", "HKLM\\Software\\Game"}).exitCode);
    }
}

// A file for both roots lands whole or not at all, also when the process ends, or the second
// root's commit fails, after the first root's commit: the next command puts the current
// user's root back as it was (a changed value, a deleted tree, a new key), and leaves no note.
TEST(RegCommandTest, AnImportOfBothRootsStoppedBetweenThemChangesNothing) {
    // The part for the current user holds each kind of change that may have to be taken back: a
    // value replaced, a value added, a tree deleted and a key created with its parent.
    const std::string file =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Game]\r\n\"M\"=\"new\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Kept]\r\n\"A\"=\"new\"\r\n\"B\"=\"added\"\r\n\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\New\\Deep]\r\n\"C\"=\"x\"\r\n\r\n";
    const std::string withFaults = WINSIM_COMMAND_WITH_TEST_FAULTS_PATH;
    // The switch exists in the test build of the command only; the command itself ignores it.
    const struct {
        const char* fault;
        int exitCode;
        bool lands;
        // Refers to withFaults or kWinsim without copying, and both outlive the table.
        const std::string& program;
    } cases[] = {
        {"exit-between-roots", 137, false, withFaults},
        {"fail-second-root", 2, false, withFaults},
        {"", 0, true, withFaults},
        {"exit-between-roots", 0, true, kWinsim},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        TemporaryMachine machine;
        // Kept and Gone give the import something to change and to delete; without them there
        // would be no old state to restore.
        ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Kept", "/v", "A", "/d", "old", "/f"}).exitCode);
        ASSERT_EQ(0,
                  Reg({"add", "HKCU\\Software\\Gone\\Sub", "/v", "G", "/d", "g", "/f"}).exitCode);
        const auto exported = machine.Directory() / "user.reg";
        ASSERT_EQ(0, Reg({"export", "HKCU\\Software", exported.string(), "/y"}).exitCode);
        // The export's text serves as a picture of the whole Software tree, so a restored value or
        // key that differed in any exported detail would show.
        const std::string before = ReadFile(exported);
        const auto imported = machine.Directory() / "import.reg";
        std::ofstream(imported, std::ios::binary) << file;
        const ProcessResult result = RunProcess({c.program, "reg", "import", imported.string()},
                                                {{"WINSIM_TEST_FAULT", c.fault}});
        EXPECT_EQ(c.exitCode, result.exitCode) << result.standardError;
        // This is the next command after the interrupted import, so the current user's root has to
        // be put back before it is exported. It must stay ahead of the other queries and use the
        // same file options for its text to be comparable.
        ASSERT_EQ(0, Reg({"export", "HKCU\\Software", exported.string(), "/y"}).exitCode);
        EXPECT_EQ(c.lands, ReadFile(exported) != before);
        EXPECT_EQ(c.lands ? 0 : 1, Reg({"query", "HKLM\\Software\\Game"}).exitCode);
        EXPECT_EQ(c.lands ? 0 : 1, Reg({"query", "HKCU\\Software\\New"}).exitCode);
        // The expectation is turned round here, because the file deletes this key: it is gone when
        // the import lands and back when it does not.
        EXPECT_EQ(c.lands ? 1 : 0, Reg({"query", "HKCU\\Software\\Gone\\Sub"}).exitCode);
        EXPECT_FALSE(std::filesystem::exists(machine.Directory() / "registry" / "import-undo"));
    }
}

TEST(HiveConcurrencyTest, SixteenWritersAtOnceLoseNothing) {
    TemporaryMachine machine;
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Writers", "/f"}).exitCode);
    // Every writer waits on the same pipe and starts when it is closed.
    int start[2];
    // A pipe reports its end only once no process holds the write end, so a single writer that had
    // inherited it would keep all of them waiting.
    ASSERT_EQ(0, pipe2(start, O_CLOEXEC)); // the writers must not hold the write end
    std::vector<pid_t> writers;
    for (int i = 0; i < 16; ++i) {
        const std::string key = "HKCU\\Software\\Writers\\W" + std::to_string(i);
        // With -c the shell takes the first argument after the script as $0, so $0 is the command,
        // $1 the key and $2 the number. The read fails at the end of the pipe, but the semicolon
        // after it lets the script go on. The && chain stops at the first failed command and makes
        // its failure the script's exit code.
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
    // This closes the last write end, which releases the sixteen writers together. It has to come
    // after the loop, or the early ones would be done before the late ones were started.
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
        // 99 is no writer's number and 0 is not what Done holds, so a read that left these
        // variables untouched could not pass for a success.
        DWORD index = 99;
        DWORD done = 0;
        DWORD size = sizeof index;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Index", nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(&index), &size));
        EXPECT_EQ(static_cast<DWORD>(i), index);
        // The call before has overwritten size with the length it found, so it is set to the
        // buffer's size again.
        size = sizeof done;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Done", nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(&done), &size));
        EXPECT_EQ(1u, done);
        RegCloseKey(key);
    }
}

TEST(HiveConcurrencyTest, AWriterKilledAtAnyMomentLeavesEachChangeWholeOrAbsent) {
    TemporaryMachine machine;
    // One import of a key with many values, and one per-key import after it.
    const auto file = machine.Directory() / "many.reg";
    {
        // The inner block closes the stream before the first import, which would otherwise find a
        // file whose last part was still in the buffer.
        std::ofstream out(file, std::ios::binary);
        out << "Windows Registry Editor Version 5.00\n\n";
        for (int key = 0; key < 20; ++key) {
            out << "[HKEY_CURRENT_USER\\Software\\Killed\\K" << key << "]\n";
            for (int value = 0; value < 200; ++value) {
                // The data is written in hex and the names in decimal, so the stream has to be
                // switched back each time: value 199 becomes "V199"=dword:c7.
                out << "\"V" << value << "\"=dword:" << std::hex << value << std::dec << "\n";
            }
            out << "\n";
        }
    }
    ASSERT_EQ(0, Reg({"add", "HKCU\\Software\\Before", "/v", "A", "/d", "x", "/f"}).exitCode);
    // A fixed seed gives the same twelve delays on each run, though where they fall in the import
    // still depends on the machine's speed.
    std::mt19937 random(12345);
    for (int attempt = 0; attempt < 12; ++attempt) {
        SCOPED_TRACE(attempt);
        const pid_t writer = Spawn({kWinsim, "reg", "import", file.string()});
        ASSERT_GT(writer, 0);
        // Waits from 0 to 59,999 microseconds, so that the kills are spread over the start, the
        // work and possibly the time after the end of an import.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        // The import may have ended already. Its process id cannot have gone to another process,
        // because it stays taken until Wait reaps it.
        kill(writer, SIGKILL);
        Wait(writer);

        // Whole or absent: every key with its 200 values, or none of them.
        int keys = 0;
        for (int key = 0; key < 20; ++key) {
            const ProcessResult query =
                Reg({"query", "HKCU\\Software\\Killed\\K" + std::to_string(key)});
            if (query.exitCode == 0) {
                ++keys;
                // Only the last of the 200 values is looked for, 199 being 0xc7. It comes last in
                // the file, so a key cut off partway would lack it.
                EXPECT_NE(std::string::npos,
                          query.standardOutput.find("V199    REG_DWORD    0xc7"));
            }
        }
        EXPECT_TRUE(keys == 0 || keys == 20) << keys;
        // A key written before the attempts must outlive them, so an interrupted import may not
        // cost older data either.
        EXPECT_EQ(0, Reg({"query", "HKCU\\Software\\Before", "/v", "A"}).exitCode);
        // Clears the way for the next attempt, whose count would otherwise include these keys. The
        // result is not checked, because after an early kill there is nothing to delete.
        Reg({"delete", "HKCU\\Software\\Killed", "/f"});
    }
    // The lock died with the writers: the next writer goes ahead.
    EXPECT_EQ(kSuccess, Reg({"add", "HKCU\\Software\\After", "/f"}).standardOutput);
}

} // namespace
