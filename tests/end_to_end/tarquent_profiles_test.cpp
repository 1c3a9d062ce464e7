// Tarquent's -profiles: option against the simulated machine, run as a process, on each kind of
// network: the rules each command writes (read back with winsim reg query), what -can answers
// before and after the machine moves to another network, and -del leaving the machine as it
// was (winsim diff), beside the same steps without the option.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "process.h"
#include "program_texts.h"
#include "registry_reading.h"
#include "temporary_machine.h"

namespace {

const std::string& kBanner = kTarquentBanner;
const std::string kRulesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters"
                              "\\FirewallPolicy\\FirewallRules";
const std::string kGame = "C:\\Games\\Lan Party\\game.exe";

ProcessResult Tarquent(const std::vector<std::string>& options, const std::string& command,
                       const std::vector<std::string>& rest = {}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(command);
    arguments.push_back(kGame);
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return RunProgram(TARQUENT_PATH, arguments);
}

ProcessResult Winsim(const std::vector<std::string>& arguments) {
    return RunProgram(WINSIM_COMMAND_PATH, arguments);
}

// The data of the game's rules, found by their App among all the machine's, sorted.
std::vector<std::string> GameRules() {
    const ProcessResult query = Winsim({"reg", "query", kRulesKey});
    EXPECT_EQ(query.exitCode, 0) << query.standardError;
    std::vector<std::string> rules;
    for (const auto& [name, data] : QueriedStrings(query.standardOutput)) {
        if (data.find("|App=" + kGame + "|") != std::string::npos) {
            rules.push_back(data);
        }
    }
    std::sort(rules.begin(), rules.end());
    return rules;
}

// The two rules, UDP and TCP (as GameRules sorts them), a Windows 11 writes for the game: the
// legacy interface's in the current profile, the option's with its profiles (none for all)
// and its group.
std::vector<std::string> ExpectedRules(const std::string& profiles, bool byOption) {
    std::vector<std::string> rules;
    for (const char* protocol : {"17", "6"}) {
        rules.push_back(std::string("v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=") + protocol +
                        "|" + profiles + "App=" + kGame + "|Name=Lan Party|" +
                        (byOption ? "EmbedCtxt=Tarquent|" : ""));
    }
    return rules;
}

struct Case {
    std::string name;
    std::string network;              // where the game is installed
    std::string movedTo;              // where the player goes next
    std::vector<std::string> options; // before the command word
    std::string profileFields;        // of the rules written
    bool canAfterMove;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::string ProfileFieldOf(const std::string& network) {
    return network == "public"    ? "Profile=Public|"
           : network == "private" ? "Profile=Private|"
                                  : "Profile=Domain|";
}

// Each kind of network, with a move to another, by each option.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const auto& [network, movedTo, stem] : {std::tuple{"public", "private", "PublicNetwork"},
                                                 std::tuple{"private", "domain", "PrivateNetwork"},
                                                 std::tuple{"domain", "public", "DomainNetwork"}}) {
        // Without the option: the current profile only, so the exception is gone elsewhere.
        cases.push_back({std::string(stem) + "WithoutOption",
                         network,
                         movedTo,
                         {},
                         ProfileFieldOf(network),
                         false});
        // Every profile: the exception survives the move.
        cases.push_back(
            {std::string(stem) + "ProfilesAll", network, movedTo, {"-profiles:all"}, "", true});
        // One profile, the one the player moves to (so the answer turns to yes), in another
        // letter case and beside -strict.
        cases.push_back({std::string(stem) + "ProfileOfTheNextNetwork",
                         network,
                         movedTo,
                         {"-strict", std::string("-Profiles:") + movedTo},
                         ProfileFieldOf(movedTo),
                         true});
    }
    return cases;
}

class TarquentProfilesTest : public ::testing::TestWithParam<Case> {};

TEST_P(TarquentProfilesTest, RulesAnswersAcrossAMoveAndNothingLeft) {
    const Case& c = GetParam();
    const bool byOption = !c.options.empty();
    TemporaryMachine machine(WindowsVersion::Eleven);
    ASSERT_EQ(Winsim({"network", c.network}).exitCode, 0);
    ASSERT_EQ(Winsim({"snapshot", "before"}).exitCode, 0);

    ExpectRun(Tarquent(c.options, "-add", {"Lan Party"}), kBanner + "Lan Party added.\ndone.\n",
              "");
    EXPECT_EQ(GameRules(), ExpectedRules(c.profileFields, byOption));

    // On the network of the install: the option's list need not name it for -can, which
    // answers for the profiles in force; the one-profile case made no rule for it.
    const bool canBefore = c.profileFields.empty() || c.profileFields == ProfileFieldOf(c.network);
    const std::string yes = kBanner + kGame + " can be launched.\ndone.\n";
    const ProcessResult before = Tarquent(c.options, "-can");
    EXPECT_EQ(before.standardOutput, canBefore ? yes : kBanner + "done.\n");
    EXPECT_EQ(before.standardError, canBefore ? "" : kGame + " cannot be launched.\n");

    ASSERT_EQ(Winsim({"network", c.movedTo}).exitCode, 0);
    const ProcessResult after = Tarquent(c.options, "-can");
    EXPECT_EQ(after.standardOutput, c.canAfterMove ? yes : kBanner + "done.\n");
    EXPECT_EQ(after.standardError, c.canAfterMove ? "" : kGame + " cannot be launched.\n");
    // The legacy interface sees the option's rules in the profile in force too.
    const ProcessResult legacy = Tarquent({}, "-can");
    EXPECT_EQ(legacy.standardOutput, after.standardOutput);

    if (byOption) {
        // On whatever network: the option's rules of those profiles go, and only they.
        ExpectRun(Tarquent(c.options, "-del"), kBanner + kGame + " removed.\ndone.\n", "");
        EXPECT_EQ(GameRules(), std::vector<std::string>{});
    }
    ASSERT_EQ(Winsim({"network", c.network}).exitCode, 0);
    if (!byOption) {
        // Back on the network of the install, the current profile's rules go.
        ExpectRun(Tarquent({}, "-del"), kBanner + kGame + " removed.\ndone.\n", "");
    }
    const ProcessResult diff = Winsim({"diff", "before"});
    EXPECT_EQ(diff.standardOutput, "");
    EXPECT_EQ(diff.exitCode, 0) << diff.standardError;
}

INSTANTIATE_TEST_SUITE_P(NetworksAndOptions, TarquentProfilesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

// -del takes only the profiles it is given out of the option's rules, and never touches a rule
// the option did not make: the legacy interface's, of the same friendly name.
TEST(TarquentProfilesTest, DelTakesOnlyItsProfilesOutOfOnlyItsRules) {
    TemporaryMachine machine(WindowsVersion::Eleven);
    ExpectRun(Tarquent({}, "-add", {"Lan Party"}), kBanner + "Lan Party added.\ndone.\n", "");
    ExpectRun(Tarquent({"-profiles:private,domain"}, "-add", {"Lan Party"}),
              kBanner + "Lan Party added.\ndone.\n", "");
    ExpectRun(Tarquent({"-profiles:domain"}, "-del"), kBanner + kGame + " removed.\ndone.\n", "");
    std::vector<std::string> expected = ExpectedRules("Profile=Public|", false);
    for (const std::string& rule : ExpectedRules("Profile=Private|", true)) {
        expected.push_back(rule);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(GameRules(), expected);

    // Adding again for the same profile replaces the option's rules there.
    ExpectRun(Tarquent({"-profiles:PRIVATE"}, "-add", {"Lan Party"}),
              kBanner + "Lan Party added.\ndone.\n", "");
    EXPECT_EQ(GameRules(), expected);

    // Removing for profiles the rules lack changes nothing and succeeds.
    ExpectRun(Tarquent({"-profiles:public"}, "-del"), kBanner + kGame + " removed.\ndone.\n", "");
    EXPECT_EQ(GameRules(), expected);
    ExpectRun(Tarquent({"-profiles:all"}, "-del"), kBanner + kGame + " removed.\ndone.\n", "");
    EXPECT_EQ(GameRules(), ExpectedRules("Profile=Public|", false));
}

// As a standard user the option's -add and -del fail with their usual lines and write nothing;
// -can needs no administrator.
TEST(TarquentProfilesTest, AStandardUserIsToldAndNothingIsWritten) {
    TemporaryMachine machine(WindowsVersion::Eleven);
    ExpectRun(Tarquent({"-profiles:all"}, "-add", {"Lan Party"}),
              kBanner + "Lan Party added.\ndone.\n", "");
    ASSERT_EQ(Winsim({"snapshot", "added"}).exitCode, 0);
    const std::map<std::string, std::string> standardUser = {{"WINSIM_ELEVATED", "0"}};
    ExpectRun(RunProgram(TARQUENT_PATH, {"-profiles:public", "-add", kGame, "Other"}, standardUser),
              kBanner + "done.\n", "Other not added.\n");
    ExpectRun(RunProgram(TARQUENT_PATH, {"-profiles:all", "-del", kGame}, standardUser),
              kBanner + "done.\n", kGame + " not removed.\n");
    ExpectRun(RunProgram(TARQUENT_PATH, {"-profiles:all", "-can", kGame}, standardUser),
              kBanner + kGame + " can be launched.\ndone.\n", "");
    EXPECT_EQ(Winsim({"diff", "added"}).standardOutput, "");
}

} // namespace
