// An install and uninstall through both programs against winsim diff: the diff shows what the
// install added, and nothing once the uninstall has run, on a Windows 7 machine (with the Game
// Explorer) and a Windows 11 machine (without), with the sample game installed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_binaries.h"
#include "host_tree_reading.h"
#include "process.h"
#include "program_texts.h"
#include "temporary_machine.h"

namespace {

const std::string kId = "{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}";
const std::string kGame = "C:\\Games\\Velmora Quest\\quest.exe";
const std::string kPlay = "Play;" + kGame + ";play";
const std::string kManual = "Manual;C:\\Games\\Velmora Quest\\manual.txt;support";
const std::string kOther = "C:\\Games\\Other\\other.exe";

ProcessResult RunQuietly(const std::string& program, const std::vector<std::string>& arguments) {
    const ProcessResult run = RunProgram(program, arguments);
    EXPECT_EQ(run.standardError, "") << program;
    return run;
}

void Install(const std::string& id, const std::string& game) {
    RunQuietly(VELMORA_PATH,
               {"-guid:" + id, "-add", "all", game, "Play;" + game + ";play", kManual});
    RunQuietly(TARQUENT_PATH, {"-add", game, "Velmora Quest"});
}

void Uninstall(const std::string& id, const std::string& game) {
    RunQuietly(VELMORA_PATH, {"-guid:" + id, "-del", game});
    RunQuietly(TARQUENT_PATH, {"-del", game});
}

// A new machine has none of the folders and keys a first game brings along and that stay
// behind on Windows too; one game installed and removed lays them out.
void InstallAndRemoveAnotherGame() {
    Install("{11111111-2222-3333-4444-555555555555}", kOther);
    Uninstall("{11111111-2222-3333-4444-555555555555}", kOther);
}

const std::string kTasks = "C:\\ProgramData\\Microsoft\\Windows\\GameExplorer\\" + kId;
const std::string kFirewallEntry =
    "~ HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
    "FirewallPolicy\\StandardProfile\\AuthorizedApplications\\List\n"
    "+     " +
    kGame + "    REG_SZ    " + kGame + ":*:Enabled:Velmora Quest\n";
const std::string kTaskFiles =
    "+ " + kTasks + "\\\n+ " + kTasks + "\\PlayTasks\\\n+ " + kTasks + "\\PlayTasks\\0\\\n+ " +
    kTasks + "\\PlayTasks\\0\\Play.lnk\n+ " + kTasks + "\\SupportTasks\\\n+ " + kTasks +
    "\\SupportTasks\\0\\\n+ " + kTasks + "\\SupportTasks\\0\\Manual.lnk\n";

struct MachineCase {
    const char* name;
    WindowsVersion windows;
    std::string installLines;
};

void PrintTo(const MachineCase& c, std::ostream* out) {
    *out << c.name;
}

const MachineCase kMachines[] = {
    {"WithGameExplorer", WindowsVersion::Seven,
     "+ HKEY_LOCAL_MACHINE\\Software\\Winsim\\GameExplorer\\Games\\" + kId + "\n" +
         "+     GameInstallPath    REG_SZ    C:\\Games\\Velmora Quest\n" +
         "+     GDFBinaryPath    REG_SZ    " + kGame + "\n" +
         "+     InstallScope    REG_DWORD    0x3\n" + "+     Name    REG_SZ    Lanternfall\n" +
         kFirewallEntry + kTaskFiles},
    {"WithoutGameExplorer", WindowsVersion::Eleven,
     "+ HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
     "GamesToFindOnWindowsUpgrade\\" +
         kId + "\n" + "+     GameInstallPath    REG_SZ    C:\\Games\\Velmora Quest\n" +
         "+     GDFBinaryPath    REG_SZ    " + kGame + "\n" + kFirewallEntry + kTaskFiles},
};

class SnapshotRoundTripTest : public ::testing::TestWithParam<MachineCase> {};

TEST_P(SnapshotRoundTripTest, DiffShowsTheInstallAndNothingAfterTheUninstall) {
    TemporaryMachine machine(GetParam().windows);
    for (const std::string& game : {kOther, kGame}) {
        PlaceFile(machine.Directory(), game, ReadFile(SAMPLE_GAME_PATH));
    }
    InstallAndRemoveAnotherGame();
    ASSERT_EQ(RunQuietly(WINSIM_COMMAND_PATH, {"snapshot", "before"}).exitCode, 0);

    Install(kId, kGame);
    const ProcessResult installed = RunQuietly(WINSIM_COMMAND_PATH, {"diff", "before"});
    EXPECT_EQ(installed.standardOutput, GetParam().installLines);
    EXPECT_EQ(installed.exitCode, 1);

    Uninstall(kId, kGame);
    const ProcessResult uninstalled = RunQuietly(WINSIM_COMMAND_PATH, {"diff", "before"});
    EXPECT_EQ(uninstalled.standardOutput, "");
    EXPECT_EQ(uninstalled.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Machines, SnapshotRoundTripTest, ::testing::ValuesIn(kMachines),
                         [](const ::testing::TestParamInfo<MachineCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
