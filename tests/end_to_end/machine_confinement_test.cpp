// The programs change nothing outside the machine directory, even when a symbolic link is
// swapped into the machine while they run; and a machine reached through a link above it is
// used as any other.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game_binaries.h"
#include "host_tree_reading.h"
#include "outside_folder.h"
#include "process.h"
#include "temporary_machine.h"
#include "velmora_test_game.h"

namespace {

namespace fs = std::filesystem;

// While Velmora adds and removes a game with many tasks, round after round, another thread
// keeps exchanging the folders Velmora makes (the game's folder and its play tasks' folder)
// with a link to a folder outside, and back, each an atomic exchange. A change that checked
// a path and then used it again would land outside in some rounds; every change goes through
// the folders the walk opened, so nothing does.
TEST(MachineConfinementTest, ALinkSwappedInDuringAnAddLeadsNothingOutside) {
    TemporaryMachine machine(WindowsVersion::Seven);
    PlaceFile(machine.Directory(), kGame, ReadFile(SAMPLE_GAME_PATH));
    OutsideFolder outside;
    std::vector<std::string> arguments = {"-guid:" + kGuid, "-add", "all", kGame};
    for (int task = 0; task < 12; ++task) {
        arguments.push_back("T" + std::to_string(task) + ";C:\\Games\\G\\g.exe;" +
                            std::to_string(task));
    }
    const fs::path game = machine.Directory() / "drive_c" / "ProgramData" / "Microsoft" /
                          "Windows" / "GameExplorer" / kGuid;
    const fs::path targets[] = {game, game / "PlayTasks"};

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (unsigned turn = 0; !stop.load(); ++turn) {
            const fs::path& target = targets[turn % 2];
            const fs::path link = target.string() + ".link";
            std::error_code error;
            if (!fs::is_symlink(fs::symlink_status(link, error))) {
                fs::create_directory_symlink(outside.Path(), link, error);
            }
            if (renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            }
        }
    });
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        Velmora(arguments);
        Velmora({"-guid:" + kGuid, "-del", kGame});
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(EntriesBelow(outside.Path()), std::set<std::string>{});
}

// Links above the machine are the user's business: a machine directory reached through a
// linked WINSIM_DIR, or below a linked $HOME, is used as any other.
TEST(MachineConfinementTest, AMachineBelowALinkedFolderIsUsed) {
    OutsideFolder real;
    const fs::path linked = real.Path().string() + "-link";
    fs::remove(linked);
    fs::create_directory_symlink(real.Path(), linked);
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        fs::path machine;
    };
    const Case cases[] = {
        {"LinkedWinsimDir",
         {{"WINSIM_DIR", (linked / "machine").string()}},
         real.Path() / "machine"},
        {"LinkedHome",
         {{"WINSIM_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", linked.string()}},
         real.Path() / ".local" / "share" / "winsim"},
    };
    for (const Case& c : cases) {
        const ProcessResult set = RunProgram(
            WINSIM_COMMAND_PATH,
            {"reg", "add", "HKCU\\Software\\Linked", "/v", "V", "/d", "kept", "/f"}, c.environment);
        EXPECT_EQ(set.exitCode, 0) << c.name << ": " << set.standardError;
        const ProcessResult query =
            RunProgram(WINSIM_COMMAND_PATH, {"reg", "query", "HKCU\\Software\\Linked", "/v", "V"},
                       c.environment);
        EXPECT_EQ(query.exitCode, 0) << c.name << ": " << query.standardError;
        EXPECT_NE(query.standardOutput.find("kept"), std::string::npos) << c.name;
        EXPECT_TRUE(fs::exists(c.machine / "registry" / "HKCU.db")) << c.name;
    }
    fs::remove(linked);
}

} // namespace
