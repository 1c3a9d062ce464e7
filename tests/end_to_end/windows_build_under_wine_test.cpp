// The Windows build's Velmora.exe on a real Windows API: under Wine, in a fresh prefix made
// without the Game Explorer, a game added for all users lands in the upgrade list and gets
// its play shortcut, and -del takes both away again. Read back with Wine's own reg command
// and an independent shortcut reader. And on the Windows 7 prefix, with Wine's Game Explorer,
// the games' keys and value names are the ones winsim's Game Explorer writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game_binaries.h"
#include "host_tree_reading.h"
#include "process.h"
#include "program_texts.h"
#include "temporary_machine.h"

namespace {

namespace fs = std::filesystem;

const std::string& kBanner = kVelmoraBanner;
const std::string kGuid = "{3F2B8C1D-6A4E-4B7F-9C0D-1E2F3A4B5C6D}";
const std::string kGame = "C:\\Games\\G\\g.exe";
const std::string kUpgradeEntry = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
                                  "GamesToFindOnWindowsUpgrade\\" +
                                  kGuid;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Wine keeps drive C: in the prefix's drive_c and finds names there without regard to case;
// this finds the folder or file that a Windows path names, keeping the given spelling from
// the first component that does not exist.
fs::path HostPath(const fs::path& prefix, const std::string& windowsPath) {
    EXPECT_EQ(Lower(windowsPath.substr(0, 3)), "c:\\") << windowsPath;
    fs::path host = prefix / "drive_c";
    std::size_t start = 3;
    while (start < windowsPath.size()) {
        std::size_t end = windowsPath.find('\\', start);
        if (end == std::string::npos) {
            end = windowsPath.size();
        }
        const std::string name = windowsPath.substr(start, end - start);
        fs::path next = host / name;
        std::error_code error;
        for (auto it = fs::directory_iterator(host, error);
             !error && it != fs::directory_iterator(); it.increment(error)) {
            if (Lower(it->path().filename().string()) == Lower(name)) {
                next = it->path();
                break;
            }
        }
        host = next;
        start = end + 1;
    }
    return host;
}

class WindowsBuildUnderWineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path windowsBuild = WINDOWS_BUILD_DIR;
        velmora_ = windowsBuild / "game_registration" / "Velmora.exe";
        wine_ = windowsBuild / "run-under-wine.sh";
        if (!fs::exists(velmora_) || !fs::exists(wine_)) {
            GTEST_SKIP() << "no Windows build at " << windowsBuild;
        }
        prefix_ = machine_.Directory() / "wineprefix";
        fs::create_directory(prefix_);
        const ProcessResult boot = Wine({"wineboot", "--init"});
        ASSERT_EQ(boot.exitCode, 0) << boot.standardError;
        RunProcess({WineServer(), "-w"}, Environment());
        prefixMade_ = true;
    }

    void TearDown() override {
        if (prefixMade_) {
            RunProcess({WineServer(), "-k"}, Environment());
        }
    }

    // Wine's variables for the test's own prefix; the runner of the Windows build picks
    // the 64-bit loader where there is one.
    std::map<std::string, std::string> Environment() const {
        return {{"WINEPREFIX", prefix_.string()},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
    }

    static std::string WineServer() {
        const fs::path own = "/usr/lib/wine/wineserver";
        return fs::exists(own) ? own.string() : std::string("wineserver");
    }

    // Runs a Windows program in the prefix; Windows consoles end lines with CR LF.
    ProcessResult Wine(std::vector<std::string> command) const {
        command.insert(command.begin(), wine_.string());
        ProcessResult result = RunProcess(command, Environment());
        result.standardOutput = WithoutCarriageReturns(result.standardOutput);
        result.standardError = WithoutCarriageReturns(result.standardError);
        return result;
    }

    ProcessResult Velmora(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command = {velmora_.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return Wine(command);
    }

    // Where the shell keeps the application data of all users, as the prefix says.
    fs::path CommonApplicationData() const {
        const ProcessResult echo = Wine({"cmd", "/c", "echo", "%ProgramData%"});
        EXPECT_EQ(echo.exitCode, 0) << echo.standardError;
        std::string path = echo.standardOutput;
        path.erase(path.find_last_not_of("\n") + 1);
        return HostPath(prefix_, path);
    }

    TemporaryMachine machine_;
    fs::path velmora_;
    fs::path wine_;
    fs::path prefix_;
    bool prefixMade_ = false;
};

TEST_F(WindowsBuildUnderWineTest, AddAndDelOnAPrefixWithoutTheGameExplorer) {
    // Without the Game Explorer's class the game goes to the upgrade list.
    Wine({"reg", "delete", kGameExplorerClass, "/f"});
    ASSERT_EQ(Wine({"reg", "query", kGameExplorerClass}).exitCode, 1);

    const ProcessResult add =
        Velmora({"-guid:" + kGuid, "-add", "all", kGame, "Play;C:\\Games\\G\\g.exe;play"});
    EXPECT_EQ(add.standardOutput,
              kBanner + "GUID " + kGuid + " obtained\ntask Play added at 0\ndone.\n");
    EXPECT_EQ(add.standardError, "");
    EXPECT_EQ(add.exitCode, 0);

    const ProcessResult entry = Wine({"reg", "query", kUpgradeEntry});
    EXPECT_EQ(entry.exitCode, 0) << entry.standardOutput;
    EXPECT_TRUE(Contains(entry.standardOutput, "    GDFBinaryPath    REG_SZ    " + kGame + "\n"))
        << entry.standardOutput;
    EXPECT_TRUE(Contains(entry.standardOutput, "    GameInstallPath    REG_SZ    C:\\Games\\G\n"))
        << entry.standardOutput;

    const fs::path game =
        CommonApplicationData() / "Microsoft" / "Windows" / "GameExplorer" / kGuid;
    const fs::path play = game / "PlayTasks" / "0" / "Play.lnk";
    ASSERT_TRUE(fs::is_regular_file(play)) << play;
    const ProcessResult info = RunProcess({"/usr/bin/lnkinfo", play.string()});
    EXPECT_EQ(info.exitCode, 0) << info.standardError;
    EXPECT_TRUE(Contains(info.standardOutput, "Local path\t\t\t: C:\\Games\\G\\g.exe\n"))
        << info.standardOutput;
    EXPECT_TRUE(Contains(info.standardOutput, "Working directory\t\t: C:\\Games\\G\\\n"))
        << info.standardOutput;

    const ProcessResult del = Velmora({"-guid:" + kGuid, "-del", kGame});
    EXPECT_EQ(del.standardOutput, kBanner + "GUID " + kGuid + " obtained\n" + kGame +
                                      " tasks removed.\n" + kGame + " removed.\ndone.\n");
    EXPECT_EQ(del.standardError, "");
    EXPECT_EQ(del.exitCode, 0);
    EXPECT_EQ(Wine({"reg", "query", kUpgradeEntry}).exitCode, 1);
    EXPECT_FALSE(fs::exists(game)) << game;
}

// The games' keys below GameUX as `reg query /s` lists them, each key (relative to GameUX, the
// user's SID as <SID>, lower case) with the names of its values (lower case): only the keys of
// the games with these identifiers.
std::map<std::string, std::set<std::string>> GameKeys(const std::string& query,
                                                      const std::vector<std::string>& ids) {
    const std::string root =
        "hkey_local_machine\\software\\microsoft\\windows\\currentversion\\gameux\\";
    std::map<std::string, std::set<std::string>> keys;
    std::string current;
    std::istringstream lines(query);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (Lower(line).rfind(root, 0) == 0) {
            current.clear();
            std::string relative = Lower(line.substr(root.size()));
            for (const std::string& id : ids) {
                const std::size_t at = relative.find("\\" + Lower(id));
                if (at != std::string::npos && at + 1 + id.size() == relative.size()) {
                    const std::string scope = relative.substr(0, at);
                    current = (scope.rfind("s-1-5-21-", 0) == 0 ? std::string("<sid>") : scope) +
                              "\\" + Lower(id);
                    keys[current];
                }
            }
        } else if (!current.empty() && line.rfind("    ", 0) == 0) {
            const std::size_t end = line.find("    ", 4);
            keys[current].insert(Lower(line.substr(4, end - 4)));
        }
    }
    return keys;
}

TEST(GameExplorerKeysUnderWineTest, SameKeysAndValueNamesAsWinsimOnSeven) {
    const fs::path windowsBuild = WINDOWS_BUILD_DIR;
    const fs::path velmora = windowsBuild / "game_registration" / "Velmora.exe";
    const fs::path wine = windowsBuild / "run-under-wine.sh";
    const fs::path sampleGame = windowsBuild / "sample_game" / "SampleGame.exe";
    const fs::path prefix = fs::path(WINE_MACHINES_DIR) / "windows-7";
    if (!fs::exists(velmora) || !fs::exists(wine) || !fs::is_directory(prefix)) {
        GTEST_SKIP() << "no Windows build at " << windowsBuild << " or no prefix at " << prefix;
    }
    const std::string game = "C:\\Games\\Compared\\Lanternfall.exe";
    const std::string allUsers = "{5A0C9E31-7B2D-4C86-9F14-3E8A6D2B7C51}";
    const std::string currentUser = "{5A0C9E31-7B2D-4C86-9F14-3E8A6D2B7C52}";
    const std::string gameUx = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX";
    const std::vector<std::vector<std::string>> adds = {
        {"-guid:" + allUsers, "-add", "all", game},
        {"-guid:" + currentUser, "-add", "current", game}};

    // Under Wine, on the shared Windows 7 prefix; the games are removed again at the end.
    const std::map<std::string, std::string> environment = {{"WINEPREFIX", prefix.string()},
                                                            {"WINEDEBUG", "-all"}};
    PlaceFile(prefix, game, ReadFile(sampleGame));
    for (const std::vector<std::string>& add : adds) {
        std::vector<std::string> command = {wine.string(), velmora.string()};
        command.insert(command.end(), add.begin(), add.end());
        const ProcessResult run = RunProcess(command, environment);
        EXPECT_EQ(run.standardError, "") << add[2];
    }
    const ProcessResult wineQuery =
        RunProcess({wine.string(), "reg", "query", gameUx, "/s"}, environment);
    for (const std::string& id : {allUsers, currentUser}) {
        RunProcess({wine.string(), velmora.string(), "-guid:" + id, "-del", game}, environment);
    }

    // On winsim, a new Windows 7 machine.
    TemporaryMachine machine(WindowsVersion::Seven);
    PlaceFile(machine.Directory(), game, ReadFile(SAMPLE_GAME_PATH));
    for (const std::vector<std::string>& add : adds) {
        EXPECT_EQ(RunProgram(VELMORA_PATH, add).standardError, "") << add[2];
    }
    const ProcessResult winsimQuery =
        RunProgram(WINSIM_COMMAND_PATH, {"reg", "query", gameUx, "/s"});

    const auto expected = GameKeys(winsimQuery.standardOutput, {allUsers, currentUser});
    ASSERT_EQ(expected.size(), 2u) << winsimQuery.standardOutput;
    EXPECT_EQ(GameKeys(wineQuery.standardOutput, {allUsers, currentUser}), expected)
        << wineQuery.standardOutput;
}

// The rule interface under Wine, as a black box, on the shared Windows 11 prefix: Wine offers
// the policy and its rule collection, but the collection hands out no enumeration of its rules
// (INetFwRules::get__NewEnum is not implemented), so Wine keeps no rule that the -profiles:
// option could find again. Each of its commands therefore reports its failure there: -add
// before it adds anything (it first takes its profiles out of the rules it made before), -del,
// and -can's answer is no. The option's rules are checked on winsim (tarquent_profiles_test);
// here only that the Windows build calls the interface and fails as the README says.
TEST(RuleInterfaceUnderWineTest, WineKeepsNoRulesTheOptionCanFind) {
    const fs::path windowsBuild = WINDOWS_BUILD_DIR;
    const fs::path tarquent = windowsBuild / "firewall_exceptions" / "Tarquent.exe";
    const fs::path wine = windowsBuild / "run-under-wine.sh";
    const fs::path prefix = fs::path(WINE_MACHINES_DIR) / "windows-11";
    if (!fs::exists(tarquent) || !fs::exists(wine) || !fs::is_directory(prefix)) {
        GTEST_SKIP() << "no Windows build at " << windowsBuild << " or no prefix at " << prefix;
    }
    const std::map<std::string, std::string> environment = {{"WINEPREFIX", prefix.string()},
                                                            {"WINEDEBUG", "-all"}};
    const std::string game = "C:\\Games\\Wine\\game.exe";
    const auto run = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {wine.string(), tarquent.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProcessResult result = RunProcess(command, environment);
        result.standardOutput = WithoutCarriageReturns(result.standardOutput);
        result.standardError = WithoutCarriageReturns(result.standardError);
        return result;
    };
    const struct {
        std::vector<std::string> arguments;
        std::string standardOutput;
        std::string standardError;
        int exitCode;
    } cases[] = {
        {{"-strict", "-profiles:all", "-add", game, "Wine Game"},
         kTarquentBanner + "done.\n",
         "Wine Game not added.\n",
         2},
        {{"-profiles:public", "-can", game},
         kTarquentBanner + "done.\n",
         game + " cannot be launched.\n",
         0},
        {{"-profiles:all", "-del", game}, kTarquentBanner + "done.\n", game + " not removed.\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProcessResult result = run(c.arguments);
        EXPECT_EQ(result.standardOutput, c.standardOutput);
        EXPECT_EQ(result.standardError, c.standardError);
        EXPECT_EQ(result.exitCode, c.exitCode);
    }
}

} // namespace
