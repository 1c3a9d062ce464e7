// Each program command as a whole process on machines with 100, 10,000 and 100,000 registered
// games and as many firewall entries, against two yardsticks run the same way in the same
// rounds: a trivial program (linked statically, as the programs are) and the command's floor
// (floor_program: the same SQLite opens, transactions and file operations, without winsim).
// A row gives the medians of wall time and of CPU time (user and system, from the child's
// rusage), the ratio of each to the trivial program's and to the floor's, and the peak
// resident memory. Children are started with posix_spawn, their output sent to /dev/null by
// the spawn's file actions, so that starting one costs neither side of a ratio a copy of this
// process.
// A program that only opens one key in each registry root shows the store's own cost per
// process, which every command that uses both roots pays.
//
//     program_benchmark [--rounds=N] [COUNT...]     (default: 15 rounds; 100 10000 100000)
//
// The machines are built in one registry transaction per root, through the registry functions.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quiet_spawn.h"
#include "registry/registry_store.h"
#include "services/games/game_store.h"
#include "winsim/testing.h"
#include "winsim/windows.h"

namespace {

// Rounds of each row; a shared host's spread calls for more (--rounds=N).
int rounds = 15;

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time: steadier than wall time on a busy host
    long peakKilobytes = 0; // measured apart, see PeakKilobytes
};

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs the command with its output thrown away; returns its wall time, CPU time and peak
// memory.
Measure RunOnce(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (SpawnQuietly(pid, argv.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", command[0].c_str());
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "warning: %s exited with %d\n", command[0].c_str(),
                     WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return {std::chrono::duration<double>(end - start).count(),
            Seconds(usage.ru_utime) + Seconds(usage.ru_stime)};
}

// Whether the command, run untimed, prints the line its success prints: the programs report a
// failure on their output with exit code 0, and a round of failing commands would look fast.
bool Succeeds(const std::vector<std::string>& command, const std::string& line) {
    std::string shell;
    for (const std::string& argument : command) {
        shell += "'" + argument + "' ";
    }
    FILE* output = popen((shell + "2>&1").c_str(), "r");
    if (output == nullptr) {
        return false;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, output)) > 0;) {
        text.append(buffer, read);
    }
    return pclose(output) == 0 && text.find(line) != std::string::npos;
}

// Every program the rounds run, copied into a folder of the run's own: a program starts
// faster or slower by up to a tenth as the host's file cache came to hold it (written by the
// linker, read back from the disk, copied), so all start from the same state, that of a file
// just written, as a program an installer has just put in place.
struct Programs {
    std::filesystem::path folder;
    std::string trivial, registryReader, tarquent, velmora, floor, peakProbe;
};

Programs CopyPrograms() {
    Programs programs;
    programs.folder = std::filesystem::temp_directory_path() /
                      ("winsim-program-benchmark-programs-" + std::to_string(getpid()));
    std::filesystem::remove_all(programs.folder);
    std::filesystem::create_directories(programs.folder);
    const auto copy = [&](const char* path) {
        const std::filesystem::path copied =
            programs.folder / std::filesystem::path(path).filename();
        std::filesystem::copy_file(path, copied);
        return copied.string();
    };
    programs.trivial = copy(TRIVIAL_PROGRAM_PATH);
    programs.registryReader = copy(REGISTRY_READER_PATH);
    programs.tarquent = copy(TARQUENT_PATH);
    programs.velmora = copy(VELMORA_PATH);
    programs.floor = copy(FLOOR_PROGRAM_PATH);
    programs.peakProbe = copy(PEAK_MEMORY_PROBE_PATH);
    return programs;
}

std::string peakProbe = PEAK_MEMORY_PROBE_PATH;

// The command's own peak memory, from one run started by the peak memory probe (a run started
// from this process would count this process's memory as well).
long PeakKilobytes(const std::vector<std::string>& command) {
    std::vector<char*> argv = {peakProbe.data()};
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return 0;
    }
    pid_t pid = 0;
    const int spawned = SpawnQuietly(pid, argv.data(), ends[1]);
    close(ends[1]);
    char text[32] = {};
    const ssize_t length = spawned == 0 ? read(ends[0], text, sizeof text - 1) : -1;
    close(ends[0]);
    if (spawned == 0) {
        waitpid(pid, nullptr, 0);
    }
    return length > 0 ? std::atol(text) : 0;
}

// Runs of one command: their median wall and CPU time and their peak memory.
class Samples {
public:
    void Add(const Measure& one) {
        times_.push_back(one.seconds);
        cpuTimes_.push_back(one.cpuSeconds);
    }
    void AddPeak(long kilobytes) { peak_ = std::max(peak_, kilobytes); }
    Measure Median() const { return {MedianOf(times_), MedianOf(cpuTimes_), peak_}; }

private:
    static double MedianOf(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    std::vector<double> times_;
    std::vector<double> cpuTimes_;
    long peak_ = 0;
};

// A command and its yardsticks, each median over the same rounds.
struct Compared {
    Measure command;
    Measure trivial;
    Measure floor;
};

// A process to time, and those run before and after it (untimed) so that together they leave
// the machine as they found it.
struct Step {
    std::vector<std::string> measured;
    std::vector<std::string> before = {};
    std::vector<std::string> after = {};
};

// Times a command beside the trivial program and its floor, one run of each a round, so that
// the ratios compare them on the host as it was at that moment: a shared host's speed drifts
// by a third within minutes. Every trivial run also goes to allTrivial.
Compared MeasureBeside(const std::vector<std::string>& trivial, const Step& command,
                       const Step& floor, Samples& allTrivial) {
    Samples commandSamples;
    Samples trivialSamples;
    Samples floorSamples;
    const auto run = [](const Step& step, Samples& samples, bool peak) {
        if (!step.before.empty()) {
            RunOnce(step.before);
        }
        if (peak) {
            samples.AddPeak(PeakKilobytes(step.measured));
        } else {
            samples.Add(RunOnce(step.measured));
        }
        if (!step.after.empty()) {
            RunOnce(step.after);
        }
    };
    for (int round = 0; round < rounds; ++round) {
        const Measure base = RunOnce(trivial);
        trivialSamples.Add(base);
        allTrivial.Add(base);
        run(command, commandSamples, false);
        if (!floor.measured.empty()) {
            run(floor, floorSamples, false);
        }
    }
    run(command, commandSamples, true);
    allTrivial.AddPeak(PeakKilobytes(trivial));
    return {commandSamples.Median(), trivialSamples.Median(),
            floor.measured.empty() ? Measure{} : floorSamples.Median()};
}

std::wstring GameId(int index) {
    wchar_t text[39];
    std::swprintf(text, 39, L"{%08X-0000-4000-8000-%012X}", 0x10000000u + index, index);
    return text;
}

LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// count all-users games and count firewall programs (two rules each), in one transaction.
bool BuildMachine(int count) {
    using winsim::registry::RegistryTransaction;
    RegistryTransaction transaction(winsim::registry::HiveRoot::LocalMachine,
                                    RegistryTransaction::Kind::Write);
    if (!transaction.Status()) {
        return false;
    }
    HKEY games = nullptr;
    HKEY rules = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        (std::wstring(winsim::services::kGameUxKey) + L"\\Games").c_str(), 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &games, nullptr) != ERROR_SUCCESS ||
        RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                        L"FirewallPolicy\\FirewallRules",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &rules, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const std::wstring directory = L"C:\\Games\\Game" + std::to_wstring(i);
        const std::wstring binary = directory + L"\\game.exe";
        HKEY game = nullptr;
        if (RegCreateKeyExW(games, GameId(i).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &game,
                            nullptr) != ERROR_SUCCESS) {
            return false;
        }
        SetString(game, L"ConfigApplicationPath", directory + L"\\");
        SetString(game, L"ConfigGDFBinaryPath", binary);
        SetString(game, L"Title", L"Game " + std::to_wstring(i));
        RegCloseKey(game);
        for (const wchar_t* protocol : {L"6", L"17"}) {
            SetString(rules, (GameId(i) + protocol).c_str(),
                      std::wstring(L"v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=") + protocol +
                          L"|Profile=Private|App=" + binary + L"|Name=Game " + std::to_wstring(i) +
                          L"|");
        }
    }
    RegCloseKey(games);
    RegCloseKey(rules);
    return transaction.Commit().Succeeded();
}

double Ratio(double value, double base) {
    return base > 0 ? value / base : 0;
}

// A row: the command's medians, and the ratios of its wall and CPU time to the trivial
// program's and to its floor's over the same rounds (blank where it has no floor).
void Report(const char* name, const Compared& compared) {
    const Measure& measure = compared.command;
    const Measure& trivial = compared.trivial;
    const Measure& floor = compared.floor;
    char floorText[64] = "|        |        |        |        |";
    if (floor.seconds > 0) {
        std::snprintf(floorText, sizeof floorText, "| %5.1f ms | %5.1f ms | %5.2fx | %5.2fx |",
                      floor.seconds * 1000, floor.cpuSeconds * 1000,
                      Ratio(measure.seconds, floor.seconds),
                      Ratio(measure.cpuSeconds, floor.cpuSeconds));
    }
    std::printf(
        "| %-38s | %5.1f ms | %5.1f ms | %5.2fx | %5.2fx %s %5.1f MB |\n", name,
        measure.seconds * 1000, measure.cpuSeconds * 1000, Ratio(measure.seconds, trivial.seconds),
        Ratio(measure.cpuSeconds, trivial.cpuSeconds), floorText, measure.peakKilobytes / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, std::atoi(argument.c_str() + 9));
        } else {
            counts.push_back(std::atoi(argv[i]));
        }
    }
    if (counts.empty()) {
        counts = {100, 10000, 100000};
    }
    const Programs programs = CopyPrograms();
    peakProbe = programs.peakProbe;
    const std::string& trivial = programs.trivial;
    const std::string& registryReader = programs.registryReader;
    const std::string& tarquent = programs.tarquent;
    const std::string& velmora = programs.velmora;
    const std::string& floorProgram = programs.floor;
    const std::string guid = "{3F2B8C1D-6A4E-4B7F-9C0D-1E2F3A4B5C6D}";
    const std::string game = "C:\\Games\\Bench\\bench.exe";
    // Two play tasks and a support task: below the Game Explorer's folder in
    // C:\ProgramData, the folders {GUID}, PlayTasks, PlayTasks\0, PlayTasks\1, SupportTasks
    // and SupportTasks\0, and a shortcut file in each numbered one (6 folders, 3 files).
    const std::vector<std::string> addAll = {velmora,
                                             "-guid:" + guid,
                                             "-add",
                                             "all",
                                             game,
                                             "Play;C:\\Games\\Bench\\bench.exe;play",
                                             "Manual;C:\\Games\\Bench\\manual.pdf;support",
                                             "Online;C:\\Games\\Bench\\bench.exe;play;-online"};
    const std::vector<std::string> deleteById = {velmora, "-guid:" + guid, "-del", game};
    const std::vector<std::string> deleteByPath = {velmora, "-del", game};
    const std::vector<std::string> firewallAdd = {tarquent, "-add", game, "Bench"};
    const std::vector<std::string> firewallDel = {tarquent, "-del", game};

    for (int count : counts) {
        const auto directory = std::filesystem::temp_directory_path() /
                               ("winsim-program-benchmark-" + std::to_string(getpid()));
        std::filesystem::remove_all(directory);
        setenv("WINSIM_DIR", directory.c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        // The machine is built by a child process: a program's peak memory counts the memory of
        // the process it was forked from, which would otherwise grow with the machine built.
        std::fflush(nullptr);
        const pid_t builder = fork();
        if (builder == 0) {
            // A Windows 7 machine, whose Game Explorer reads the game's GDF: the sample game's.
            const auto bench = directory / "drive_c" / "Games" / "Bench";
            std::error_code copied;
            if (winsim::LayOutMachineOfVersion(7) && winsim::OpenTheMachine()) {
                std::filesystem::create_directories(bench, copied);
                std::filesystem::copy_file(SAMPLE_GAME_PATH, bench / "bench.exe", copied);
            }
            const bool built =
                !copied && std::filesystem::exists(bench / "bench.exe") && BuildMachine(count);
            _exit(built ? 0 : 1);
        }
        int status = 0;
        if (builder < 0 || waitpid(builder, &status, 0) != builder || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the machine with %d games cannot be built\n", count);
            std::filesystem::remove_all(programs.folder);
            return 1;
        }
        const double built =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The new machine's files written back before the rounds, so that the system's writing
        // of a database of hundreds of megabytes does not fall into them.
        sync();
        std::printf("\n%d registered games and firewall entries (built in %.1f s)\n\n", count,
                    built);
        // Ratios: "/ trivial" to the trivial program, "/ floor" to the command's floor.
        std::printf("| %-38s | %8s | %8s | %6s | %6s | %8s | %8s | %6s | %6s | %8s |\n", "command",
                    "wall", "CPU", "/ trivial wall", "/ trivial CPU", "floor wall", "floor CPU",
                    "/ floor wall", "/ floor CPU", "peak RSS");
        std::printf("|%s|----------|----------|--------|--------|----------|----------|--------|"
                    "--------|----------|\n",
                    std::string(40, '-').c_str());
        Samples allTrivial;
        const std::vector<std::string> yardstick = {trivial};
        const auto floor = [&](const char* mode) {
            return std::vector<std::string>{floorProgram, mode};
        };
        const Step noFloor;
        std::vector<std::pair<const char*, Compared>> rows;
        rows.emplace_back("one key read in each root",
                          MeasureBeside(yardstick, {{registryReader}}, noFloor, allTrivial));
        rows.emplace_back("Tarquent -add",
                          MeasureBeside(yardstick, {firewallAdd, {}, firewallDel},
                                        {floor("tarquent-add"), {}, floor("tarquent-del")},
                                        allTrivial));
        rows.emplace_back("Tarquent -can",
                          MeasureBeside(yardstick,
                                        {{tarquent, "-can", game}, firewallAdd, firewallDel},
                                        {floor("tarquent-can")}, allTrivial));
        rows.emplace_back("Tarquent -del",
                          MeasureBeside(yardstick, {firewallDel, firewallAdd},
                                        {floor("tarquent-del"), floor("tarquent-add")},
                                        allTrivial));
        rows.emplace_back("Velmora -guid:{..} -add all (3 tasks)",
                          MeasureBeside(yardstick, {addAll, {}, deleteById},
                                        {floor("velmora-add"), {}, floor("velmora-del")},
                                        allTrivial));
        rows.emplace_back("Velmora -del <path>",
                          MeasureBeside(yardstick, {deleteByPath, addAll},
                                        {floor("velmora-del"), floor("velmora-add")}, allTrivial));
        rows.emplace_back("Velmora -guid:{..} -del",
                          MeasureBeside(yardstick, {deleteById, addAll},
                                        {floor("velmora-guid-del"), floor("velmora-add")},
                                        allTrivial));
        // The machine still takes every command after the rounds, floors included.
        const bool sound = Succeeds(firewallAdd, "Bench added.") &&
                           Succeeds({tarquent, "-can", game}, "can be launched.") &&
                           Succeeds(firewallDel, "removed.") && Succeeds(addAll, "obtained") &&
                           Succeeds(deleteByPath, "removed.") && Succeeds(addAll, "obtained") &&
                           Succeeds(deleteById, "removed.");
        if (!sound) {
            std::printf("\nWARNING: a command failed on the machine after the rounds; the rows "
                        "below do not measure the commands' work.\n\n");
        }
        const Measure base = allTrivial.Median();
        Report("trivial program", {base, base, {}});
        for (const auto& [name, compared] : rows) {
            Report(name, compared);
        }
        // The registry database as a copy or a snapshot of the machine reads it, and its log.
        const auto sizeOf = [&](const char* name) {
            std::error_code unknown;
            const auto bytes = std::filesystem::file_size(directory / "registry" / name, unknown);
            return unknown ? 0.0 : static_cast<double>(bytes) / 1e6;
        };
        std::printf("\nHKLM.db: %.1f MB (its log: %.1f MB)\n", sizeOf("HKLM.db"),
                    sizeOf("HKLM.db-wal"));
        std::filesystem::remove_all(directory);
    }
    std::filesystem::remove_all(programs.folder);
    return 0;
}
