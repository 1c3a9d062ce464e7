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

// Runs the winsim program as a child process and judges it by its exit code, its output and what
// later reg query and network commands report. The commands name no folder: they act on the
// TemporaryMachine made last, so a test must create one before its first command. Tests of init
// start from an unopened, empty folder, while tests of refusals on an existing machine start from
// one already laid out. After a refusal the state is read again to show that nothing changed.
const std::string kWinsim = WINSIM_COMMAND_PATH;

// Takes the arguments by value because the program's own path is put in front of them.
ProcessResult Winsim(std::vector<std::string> args) {
    args.insert(args.begin(), kWinsim);
    return RunProcess(args);
}

// Returns everything reg query prints, not the bare value, and drops the exit code. Callers
// therefore search the text for the type and value they expect.
std::string Query(const std::string& key, const std::string& value) {
    return Winsim({"reg", "query", key, "/v", value}).standardOutput;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const std::string kCurrentVersion = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const std::string kCodePage = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";
const std::string kTcpip = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
// Must stay below kCurrentVersion: globals in one file are initialized in order of definition, and
// this one is built from the other.
const std::string kNetworks = kCurrentVersion + "\\NetworkList\\Profiles";
// The cases below expect this key on a 7 and not on an 11, which makes it a handy sign of which
// version was laid out.
const std::string kGameExplorerClass =
    "HKLM\\Software\\Classes\\CLSID\\{9A5EA990-3034-4D6F-9128-01F3C61022BC}";

TEST(InitCommandTest, LaysOutTheVersionAndCodePageAskedFor) {
    struct Case {
        std::vector<std::string> options;
        std::string productName;
        // Tells the versions apart where the product name may mislead: a Windows 11 machine still
        // calls itself "Windows 10 Pro" in the registry.
        std::string build;
        bool gameExplorer;
        std::string codePage;
        std::string network = ""; // winsim network's line; empty: by the version
    };
    // The first two rows expect the same machine, so 11 is what init makes when no version is
    // given. Later rows put the options in either order, and the network rows show that an
    // explicit choice wins over the version's own.
    const Case cases[] = {
        {{}, "Windows 10 Pro", "22631", false, "1252"},
        {{"--windows", "11"}, "Windows 10 Pro", "22631", false, "1252"},
        {{"--windows", "7"}, "Windows 7 Professional", "7601", true, "1252"},
        {{"--acp", "65001", "--windows", "7"}, "Windows 7 Professional", "7601", true, "65001"},
        {{"--acp", "1251"}, "Windows 10 Pro", "22631", false, "1251"},
        {{"--network", "private"}, "Windows 10 Pro", "22631", false, "1252", "private"},
        {{"--windows", "7", "--network", "public"},
         "Windows 7 Professional",
         "7601",
         true,
         "1252",
         "public"},
        {{"--network", "domain", "--windows", "11"},
         "Windows 10 Pro",
         "22631",
         false,
         "1252",
         "domain"},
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
        // The type is part of the searched text, so a value stored as anything but a string fails
        // even if its text is right.
        EXPECT_TRUE(Contains(Query(kCurrentVersion, "ProductName"), "REG_SZ    " + c.productName));
        EXPECT_TRUE(Contains(Query(kCurrentVersion, "CurrentBuild"), "REG_SZ    " + c.build));
        EXPECT_TRUE(Contains(Query(kCodePage, "ACP"), "REG_SZ    " + c.codePage));
        // The exit code alone answers whether the key exists: 0 when reg query finds it, 1 when it
        // does not.
        EXPECT_EQ(Winsim({"reg", "query", kGameExplorerClass}).exitCode, c.gameExplorer ? 0 : 1);
        EXPECT_TRUE(fs::is_directory(machine.Directory() / "drive_c"));
        // A new 11 meets its network as a public one, a new 7 as a private one.
        const std::string network = !c.network.empty() ? c.network
                                    : c.gameExplorer   ? "private"
                                                       : "public";
        EXPECT_EQ(Winsim({"network"}).standardOutput, network + "\n");
        // The Domain value has to be absent, not just empty, on a machine outside a domain, since
        // a query for a missing value exits with 1.
        EXPECT_EQ(Winsim({"reg", "query", kTcpip, "/v", "Domain"}).exitCode,
                  network == "domain" ? 0 : 1);
        // Searched with /s because the values sit in a key below Profiles, whose name the test
        // need not know.
        const std::string profiles = Winsim({"reg", "query", kNetworks, "/s"}).standardOutput;
        // Public is 0, private 1 and domain 2. The newline closes the match, so 0x1 is not found
        // in a longer number such as 0x10.
        EXPECT_TRUE(Contains(profiles, "    Category    REG_DWORD    0x" +
                                           std::string(network == "public"    ? "0"
                                                       : network == "private" ? "1"
                                                                              : "2") +
                                           "\n"))
            << profiles;
        EXPECT_TRUE(Contains(profiles, "    ProfileName    REG_SZ    Network\n")) << profiles;
    }
}

// winsim network moves the machine from any network to any other: the category it prints,
// the network's Category, and the domain it is in or not.
TEST(NetworkCommandTest, MovesTheMachineToANetworkOfEachCategory) {
    const std::vector<std::string> categories = {"public", "private", "domain"};
    // All nine pairs, including a move to the network the machine is already on, which must
    // succeed as well. Each pair gets a new machine, so no earlier move can hide a failure.
    for (const std::string& from : categories) {
        for (const std::string& to : categories) {
            SCOPED_TRACE(from + " to " + to);
            TemporaryMachine machine(TemporaryMachine::Unopened{});
            ASSERT_EQ(Winsim({"init", "--network", from}).exitCode, 0);
            const ProcessResult moved = Winsim({"network", to});
            EXPECT_EQ(moved.exitCode, 0) << moved.standardError;
            // A successful move prints nothing; the command prints the category when it is given
            // no word.
            EXPECT_EQ(moved.standardOutput, "");
            EXPECT_EQ(Winsim({"network"}).standardOutput, to + "\n");
            EXPECT_EQ(Winsim({"reg", "query", kTcpip, "/v", "Domain"}).exitCode,
                      to == "domain" ? 0 : 1);
        }
    }
    // A machine whose network key is gone gets a new one.
    TemporaryMachine machine(WindowsVersion::Eleven);
    ASSERT_EQ(Winsim({"reg", "delete", kNetworks, "/f"}).exitCode, 0);
    // Without the key the command still answers, with the category a new 11 has. The move after it
    // then has to create what was deleted.
    EXPECT_EQ(Winsim({"network"}).standardOutput, "public\n");
    EXPECT_EQ(Winsim({"network", "private"}).exitCode, 0);
    EXPECT_EQ(Winsim({"network"}).standardOutput, "private\n");
}

TEST(NetworkCommandTest, RefusesOtherWordsAndAStandardUser) {
    TemporaryMachine machine(WindowsVersion::Eleven);
    // An unknown word, a known one in the wrong case, and one word too many. The first list is
    // written out as a vector so that the compiler can deduce the element type, which bare braces
    // do not give it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"network", "home"},
                                                 {"network", "Public"},
                                                 {"network", "public", "private"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult run = Winsim(args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Contains(run.standardError, "winsim network takes public, private or domain"))
            << run.standardError;
    }
    // Calls RunProcess directly because Winsim has no way to pass an environment. The variable
    // reaches this one child, so the query below runs without it.
    const ProcessResult standard =
        RunProcess({kWinsim, "network", "private"}, {{"WINSIM_ELEVATED", "0"}});
    EXPECT_EQ(standard.exitCode, 1);
    EXPECT_EQ(standard.standardError, "ERROR: Access is denied.\n");
    // Still the category the 11 started with: neither the refused words nor the denied move
    // changed it.
    EXPECT_EQ(Winsim({"network"}).standardOutput, "public\n");
}

TEST(InitCommandTest, NeverTouchesAnExistingMachine) {
    TemporaryMachine machine(WindowsVersion::Seven);
    // A marker outside what init lays out. If init started afresh, this value would be gone.
    ASSERT_EQ(Winsim({"reg", "add", "HKCU\\Software\\Kept", "/v", "v", "/d", "yes", "/f"}).exitCode,
              0);
    // Asks for the other version on purpose: had init written over the 7, the Game Explorer key
    // checked below would be missing.
    const ProcessResult again = Winsim({"init", "--windows", "11"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.standardOutput, "");
    EXPECT_TRUE(Contains(again.standardError, machine.Directory().string()));
    EXPECT_TRUE(Contains(again.standardError, "already exists"));
    EXPECT_EQ(Winsim({"reg", "query", kGameExplorerClass}).exitCode, 0);
    EXPECT_TRUE(Contains(Query("HKCU\\Software\\Kept", "v"), "yes"));

    // Nor a folder that holds anything else.
    TemporaryMachine other(TemporaryMachine::Unopened{});
    // From here the commands act on this second folder. A plain init would succeed if it were
    // empty, so the one file is the reason for the refusal.
    std::ofstream(other.Directory() / "notes.txt") << "mine";
    const ProcessResult refused = Winsim({"init"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.standardError, other.Directory().string()));
    // Comparing the full set of names also catches anything init might have left behind before it
    // gave up.
    EXPECT_EQ(NamesIn(other.Directory()), std::set<std::string>{"notes.txt"});
}

TEST(InitCommandTest, RefusesWhatItCannotLayOut) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An option without its value gets the same usage message as an unknown option. Code page 437
    // is a proper number and fails later, for want of a table, while 12x is no number at all.
    // 99999999999 does not fit in 32 bits and must be refused as a number, not wrapped round to
    // some other code page.
    const Case cases[] = {
        {{"init", "--windows", "10"}, "--windows is 7 or 11"},
        {{"init", "--windows"}, "winsim init takes"},
        {{"init", "--acp", "437"}, "code page 437 has no table"},
        {{"init", "--acp", "12x"}, "--acp is a code page number"},
        {{"init", "--acp", "99999999999"}, "--acp is a code page number"},
        {{"init", "--linux", "7"}, "winsim init takes"},
        {{"init", "--network", "home"}, "--network is public, private or domain"},
        {{"init", "--network"}, "winsim init takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A new empty folder for each case, so the check that it is still empty speaks for that
        // case alone.
        TemporaryMachine machine(TemporaryMachine::Unopened{});
        const ProcessResult run = Winsim(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(Contains(run.standardError, c.message)) << run.standardError;
        EXPECT_TRUE(NamesIn(machine.Directory()).empty()); // nothing laid out
    }
}

} // namespace
