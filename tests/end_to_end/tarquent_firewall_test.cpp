// Tarquent against the simulated machine's firewall, run as a process: what it prints for
// each command and what the firewall policy in the machine's registry holds afterwards: the
// firewall's rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "not_a_machine.h"
#include "process.h"
#include "program_texts.h"
#include "registry_reading.h"
#include "temporary_machine.h"

namespace {

const std::string& kBanner = kTarquentBanner;
const std::string kPolicyKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";
// A new Windows 11 is on a public network: the public profile is in force.
const std::string kProfileKey = kPolicyKey + "\\PublicProfile";
const std::string kRulesKey = kPolicyKey + "\\FirewallRules";
const std::string kGame = "C:\\Games\\Game.exe";

ProcessResult Tarquent(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment = {}) {
    return RunProgram(TARQUENT_PATH, arguments, environment);
}

ProcessResult Winsim(const std::vector<std::string>& arguments) {
    return RunProgram(WINSIM_COMMAND_PATH, arguments);
}

// The rules' data as `winsim reg query` prints it, one line each, sorted (the rules are
// named by new GUIDs).
std::string ListedValues() {
    const ProcessResult query = Winsim({"reg", "query", kRulesKey});
    EXPECT_EQ(query.exitCode, 0) << query.standardError;
    std::vector<std::string> rules;
    for (const auto& [name, data] : QueriedStrings(query.standardOutput)) {
        if (name.rfind("{", 0) == 0) {
            rules.push_back(data + "\n");
        }
    }
    std::sort(rules.begin(), rules.end());
    std::string lines;
    for (const std::string& rule : rules) {
        lines += rule;
    }
    return lines;
}

// The two rules, UDP and TCP (in the order ListedValues sorts them), of an authorized program.
std::string Rules(const std::string& path, const std::string& name) {
    std::string lines;
    for (const char* protocol : {"17", "6"}) {
        // A Windows 11's version token.
        lines += std::string("v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=") + protocol +
                 "|Profile=Public|App=" + path + "|Name=" + name + "|\n";
    }
    return lines;
}

TEST(TarquentFirewallTest, AddCanRemoveAndCanAgain) {
    TemporaryMachine machine;
    ExpectRun(Tarquent({"-can", kGame}), kBanner + "done.\n", kGame + " cannot be launched.\n");

    ExpectRun(Tarquent({"-add", kGame}), kBanner + "Game added.\ndone.\n", "");
    EXPECT_EQ(ListedValues(), Rules(kGame, "Game"));

    // The path compares without regard to case; later arguments are ignored.
    ExpectRun(Tarquent({"-can", "c:\\games\\GAME.exe", "ignored"}),
              kBanner + "c:\\games\\GAME.exe can be launched.\ndone.\n", "");

    ExpectRun(Tarquent({"-del", kGame, "ignored"}), kBanner + kGame + " removed.\ndone.\n", "");
    EXPECT_EQ(ListedValues(), "");

    ExpectRun(Tarquent({"-can", kGame}), kBanner + "done.\n", kGame + " cannot be launched.\n");
}

// Removing a program that is not listed succeeds and changes nothing, as the platform's Remove
// does: an uninstaller run twice, or after a failed install, reports no failure.
TEST(TarquentFirewallTest, RemovingAProgramThatIsNotListedSucceedsAndChangesNothing) {
    TemporaryMachine machine;
    ExpectRun(Tarquent({"-add", kGame}), kBanner + "Game added.\ndone.\n", "");
    const std::string cases[] = {"C:\\Games\\Other.exe", "C:\\Games\\Game.ex",
                                 "C:\\Games\\Game.exe\\x", "%ProgramFiles%\\Game.exe"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        ExpectRun(Tarquent({"-del", path}), kBanner + path + " removed.\ndone.\n", "");
        EXPECT_EQ(ListedValues(), Rules(kGame, "Game"));
    }
    ExpectRun(Tarquent({"-del", kGame}), kBanner + kGame + " removed.\ndone.\n", "");
    ExpectRun(Tarquent({"-del", kGame}), kBanner + kGame + " removed.\ndone.\n", "");
    EXPECT_EQ(ListedValues(), "");
}

TEST(TarquentFirewallTest, FriendlyNameGivenOrTakenFromThePath) {
    TemporaryMachine machine;
    struct Case {
        std::vector<std::string> arguments;
        std::string name;
        std::string printed; // in the machine's code page, 1252
    };
    const Case cases[] = {
        {{"-add", "C:\\Games\\Given.exe", "My: \"Game\" \\ ü", "more"},
         "My: \"Game\" \\ ü",
         "My: \"Game\" \\ \xFC"},
        {{"-ADD", "C:\\Games\\Upper.exe"}, "Upper", "Upper"},
        {{"-Add", "C:\\Games\\Empty.exe", ""}, "", ""},
        {{"-add", "C:\\Games\\"}, "", ""},
    };
    std::vector<std::string> listed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        ExpectRun(Tarquent(c.arguments), kBanner + c.printed + " added.\ndone.\n", "");
        std::istringstream rules(Rules(c.arguments[1], c.name));
        for (std::string rule; std::getline(rules, rule);) {
            listed.push_back(rule + "\n");
        }
    }
    std::sort(listed.begin(), listed.end());
    std::string expected;
    for (const std::string& rule : listed) {
        expected += rule;
    }
    EXPECT_EQ(ListedValues(), expected);
}

TEST(TarquentFirewallTest, AddingAgainReplacesTheEntry) {
    TemporaryMachine machine;
    ExpectRun(Tarquent({"-add", kGame, "Old"}), kBanner + "Old added.\ndone.\n", "");
    ExpectRun(Tarquent({"-add", "C:\\GAMES\\GAME.EXE", "New"}), kBanner + "New added.\ndone.\n",
              "");
    EXPECT_EQ(ListedValues(), Rules("C:\\GAMES\\GAME.EXE", "New"));
}

TEST(TarquentFirewallTest, UnknownCommandWordChangesNothing) {
    TemporaryMachine machine;
    ExpectRun(Tarquent({"-add", kGame}), kBanner + "Game added.\ndone.\n", "");
    for (const std::string word : {"-remove", "del"}) {
        const ProcessResult run = Tarquent({word, kGame});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardOutput, kBanner + kTarquentUsage);
        EXPECT_EQ(run.standardError, word + " is not a command.\n");
    }
    EXPECT_EQ(ListedValues(), Rules(kGame, "Game"));
}

TEST(TarquentFirewallTest, StandardUserIsToldAndNothingIsWritten) {
    TemporaryMachine machine;
    ExpectRun(Tarquent({"-add", kGame}), kBanner + "Game added.\ndone.\n", "");
    const std::map<std::string, std::string> standardUser = {{"WINSIM_ELEVATED", "0"}};
    ExpectRun(Tarquent({"-add", "C:\\Games\\Other.exe"}, standardUser), kBanner + "done.\n",
              "Other not added.\n");
    ExpectRun(Tarquent({"-del", kGame}, standardUser), kBanner + "done.\n",
              kGame + " not removed.\n");
    // Reading the list needs no administrator.
    ExpectRun(Tarquent({"-can", kGame}, standardUser),
              kBanner + kGame + " can be launched.\ndone.\n", "");
    EXPECT_EQ(ListedValues(), Rules(kGame, "Game"));
}

// With -strict, the failures above end with exit code 2, and the same commands that succeed
// with 0.
TEST(TarquentFirewallTest, StrictExitCodeOfEachCommand) {
    TemporaryMachine machine;
    const std::map<std::string, std::string> standardUser = {{"WINSIM_ELEVATED", "0"}};
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string standardError;
        int exitCode;
    };
    const Case cases[] = {
        {{"-strict", "-add", kGame}, standardUser, "Game not added.\n", 2},
        {{"-strict", "-add", kGame}, {}, "", 0},
        {{"-strict", "-can", kGame}, {}, "", 0},
        {{"-strict", "-del", kGame}, standardUser, kGame + " not removed.\n", 2},
        {{"-strict", "-del", kGame}, {}, "", 0},
        {{"-strict", "-can", kGame}, {}, kGame + " cannot be launched.\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + (c.environment.empty() ? "" : " as a standard user"));
        const ProcessResult run = Tarquent(c.arguments, c.environment);
        EXPECT_EQ(run.standardError, c.standardError);
        EXPECT_EQ(run.exitCode, c.exitCode);
    }
}

TEST(TarquentFirewallTest, ExceptionsNotAllowedStopsAListedProgram) {
    TemporaryMachine machine;
    ExpectRun(Tarquent({"-add", kGame}), kBanner + "Game added.\ndone.\n", "");
    const ProcessResult set = Winsim({"reg", "add", kProfileKey, "/v", "DoNotAllowExceptions", "/t",
                                      "REG_DWORD", "/d", "1", "/f"});
    ASSERT_EQ(set.exitCode, 0) << set.standardError;
    ExpectRun(Tarquent({"-can", kGame}), kBanner + "done.\n", kGame + " cannot be launched.\n");

    const ProcessResult policy = Winsim({"reg", "query", kProfileKey});
    EXPECT_NE(policy.standardOutput.find("    DoNotAllowExceptions    REG_DWORD    0x1\n"),
              std::string::npos)
        << policy.standardOutput;
    EXPECT_NE(policy.standardOutput.find("    EnableFirewall    REG_DWORD    0x1\n"),
              std::string::npos)
        << policy.standardOutput;
    // The entry itself is untouched, and adding and removing still work.
    EXPECT_EQ(ListedValues(), Rules(kGame, "Game"));
    ExpectRun(Tarquent({"-del", kGame}), kBanner + kGame + " removed.\ndone.\n", "");
}

// A line feed in a path is an ordinary character of a value name: the entry is kept exactly,
// and the rest of the list goes on working.
TEST(TarquentFirewallTest, ALineFeedInThePathIsKeptAndBreaksNothing) {
    TemporaryMachine machine;
    const std::string odd = "C:\\Games\\a\nb.exe";
    ExpectRun(Tarquent({"-add", kGame}), kBanner + "Game added.\ndone.\n", "");
    const ProcessResult added = Tarquent({"-add", odd});
    EXPECT_EQ(added.exitCode, 0) << added.standardError;
    ExpectRun(Tarquent({"-can", odd}), kBanner + odd + " can be launched.\ndone.\n", "");
    ExpectRun(Tarquent({"-can", kGame}), kBanner + kGame + " can be launched.\ndone.\n", "");
    ExpectRun(Tarquent({"-del", odd}), kBanner + odd + " removed.\ndone.\n", "");
    ExpectRun(Tarquent({"-can", kGame}), kBanner + kGame + " can be launched.\ndone.\n", "");
    EXPECT_EQ(ListedValues(), Rules(kGame, "Game"));
}

// Sixteen programs at once change the one list: none of their changes is lost.
// A machine whose older text hive holds a key 300,000 levels deep: every command reports its
// failure and ends normally; the hive is refused at the door and kept as it was.
// A damaged registry fails the command with its usual line; the cause (the file and what is
// wrong with it) is written on winsim's debug channel only when asked for with WINSIM_DEBUG.
TEST(TarquentFirewallTest, TheStoresCauseIsOnTheDebugChannelOnlyWhenAskedFor) {
    TemporaryMachine machine(WindowsVersion::Seven);
    ExpectRun(Tarquent({"-add", kGame, "Game"}), kBanner + "Game added.\ndone.\n", "");
    const std::filesystem::path database = machine.Directory() / "registry" / "HKLM.db";
    std::filesystem::remove(database.string() + "-wal");
    std::filesystem::remove(database.string() + "-shm");
    std::filesystem::resize_file(database, 0);
    const ProcessResult quiet = Tarquent({"-can", kGame});
    EXPECT_EQ(quiet.standardError.find("winsim:"), std::string::npos) << quiet.standardError;
    for (const char* setting : {"", "0"}) {
        const ProcessResult unset = Tarquent({"-can", kGame}, {{"WINSIM_DEBUG", setting}});
        EXPECT_EQ(unset.standardError, quiet.standardError) << setting;
    }
    const ProcessResult told = Tarquent({"-can", kGame}, {{"WINSIM_DEBUG", "1"}});
    EXPECT_EQ(told.standardOutput, quiet.standardOutput);
    EXPECT_EQ(told.exitCode, quiet.exitCode);
    const std::string cause = "winsim: " + database.string() + ": the database is empty";
    EXPECT_EQ(told.standardError.rfind(cause, 0), 0u) << told.standardError;
    // Without the debug lines, the same standard error as without asking.
    std::istringstream lines(told.standardError);
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("winsim: ", 0) != 0) {
            rest += line + "\n";
        }
    }
    EXPECT_EQ(rest, quiet.standardError);
}

// On a folder that is no machine of the current format, each command fails with its usual
// line and changes nothing; the cause, naming the folder and winsim init, is on the debug
// channel.
TEST(TarquentFirewallTest, AFolderThatIsNoCurrentMachineFailsEachCommandAndChangesNothing) {
    for (const NotAMachineCase& refused : NotAMachineCases()) {
        SCOPED_TRACE(refused.name);
        std::optional<TemporaryMachine> machine;
        LayOutCase(refused, WindowsVersion::Seven, machine);
        const auto before = TreeWithContents(machine->Directory());
        for (const std::string command : {"-add", "-can", "-del"}) {
            SCOPED_TRACE(command);
            const ProcessResult run = Tarquent({command, kGame, "Game"});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.standardOutput.rfind(kBanner, 0), 0u);
            EXPECT_NE(run.standardError, "");
            EXPECT_EQ(run.standardError.find("winsim:"), std::string::npos);
            const ProcessResult told = Tarquent({command, kGame, "Game"}, {{"WINSIM_DEBUG", "1"}});
            const std::string cause =
                "winsim: " + (refused.recorded
                                  ? (machine->Directory() / "registry" / "HKLM.db").string()
                                  : machine->Directory().string() + ": ");
            EXPECT_EQ(told.standardError.rfind(cause, 0), 0u) << told.standardError;
            if (!refused.recorded) {
                EXPECT_NE(told.standardError.find("winsim init\n"), std::string::npos)
                    << told.standardError;
            }
        }
        EXPECT_EQ(before, TreeWithContents(machine->Directory()));
    }
}

// Windows since Vista keeps no list of authorized applications beside its rules: a value
// written by hand where the old list was is no exception, and asking changes nothing.
TEST(TarquentFirewallTest, AHandWrittenOldListValueIsNoExceptionAndAskingChangesNothing) {
    for (const WindowsVersion version : {WindowsVersion::Seven, WindowsVersion::Eleven}) {
        TemporaryMachine machine(version);
        const ProcessResult without = Tarquent({"-can", kGame});
        ASSERT_EQ(Winsim({"reg", "add", kProfileKey + "\\AuthorizedApplications\\List", "/v", kGame,
                          "/d", kGame + ":*:Enabled:Game", "/f"})
                      .exitCode,
                  0);
        ASSERT_EQ(Winsim({"snapshot", "listed"}).exitCode, 0);
        const ProcessResult asked = Tarquent({"-can", kGame});
        EXPECT_EQ(asked.standardOutput, without.standardOutput);
        EXPECT_EQ(asked.standardError, without.standardError);
        const ProcessResult diff = Winsim({"diff", "listed"});
        EXPECT_EQ(diff.exitCode, 0) << diff.standardOutput;
        EXPECT_EQ(diff.standardOutput, "");
        EXPECT_EQ(ListedValues(), "");
    }
}

// Sixteen at once on a new machine, several times: the first of them lay the machine out
// while the others open it.
TEST(TarquentFirewallTest, SixteenConcurrentAddsKeepSixteen) {
    for (int round = 0; round < 8; ++round) {
        TemporaryMachine machine;
        std::vector<std::thread> runs;
        std::vector<ProcessResult> results(16);
        for (int i = 0; i < 16; ++i) {
            runs.emplace_back([&results, i] {
                results[i] = Tarquent({"-add", "C:\\Games\\G" + std::to_string(i) + ".exe"});
            });
        }
        for (std::thread& run : runs) {
            run.join();
        }
        const std::string listed = ListedValues();
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(results[i].exitCode, 0) << i;
            EXPECT_EQ(results[i].standardError, "") << i;
            EXPECT_NE(listed.find("|App=C:\\Games\\G" + std::to_string(i) + ".exe|"),
                      std::string::npos)
                << "round " << round << ", " << i;
        }
    }
}

} // namespace
