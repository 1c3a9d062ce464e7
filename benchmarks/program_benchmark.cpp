// Each program command as a whole process on machines with 100, 10,000 and 100,000 registered
// games and as many firewall entries, against a trivial program run the same way: the median
// wall time of several runs, its ratio to the trivial program run just before each of them,
// and the peak resident memory.
// A program that only opens one key in each registry root shows the store's own cost per
// process, which every command that uses both roots pays.
//
//     program_benchmark [COUNT...]     (default: 100 10000 100000)
//
// The machines are built in one registry transaction per root, through the registry functions.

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

#include "registry/registry_store.h"
#include "services/games/game_store.h"
#include "winsim/testing.h"
#include "winsim/windows.h"

namespace {

constexpr int kRuns = 15;

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0; // user and system time: steadier than wall time on a busy host
    long peakKilobytes = 0;
};

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Runs the command with its output thrown away; returns its wall time and peak memory.
Measure RunOnce(const std::vector<std::string>& command) {
    std::fflush(nullptr); // the child must not write this process's buffered output again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const std::string& argument : command) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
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
            Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss};
}

// Runs of one command: their median wall and CPU time and their peak memory.
class Samples {
public:
    void Add(const Measure& one) {
        times_.push_back(one.seconds);
        cpuTimes_.push_back(one.cpuSeconds);
        peak_ = std::max(peak_, one.peakKilobytes);
    }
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

// A command and the trivial program, each median over the same rounds.
struct Compared {
    Measure command;
    Measure trivial;
};

// Times a command that, with before and after (if any), leaves the machine as it found it.
// Each run follows a run of the trivial program, so that the ratio compares the two on the
// host as it was at that moment: a shared host's speed drifts by a third within minutes.
// Every trivial run also goes to allTrivial.
Compared MeasureBeside(const std::vector<std::string>& trivial,
                       const std::vector<std::string>& measured, Samples& allTrivial,
                       const std::vector<std::string>& before = {},
                       const std::vector<std::string>& after = {}) {
    Samples command;
    Samples yardstick;
    for (int run = 0; run < kRuns; ++run) {
        const Measure base = RunOnce(trivial);
        yardstick.Add(base);
        allTrivial.Add(base);
        if (!before.empty()) {
            RunOnce(before);
        }
        command.Add(RunOnce(measured));
        if (!after.empty()) {
            RunOnce(after);
        }
    }
    return {command.Median(), yardstick.Median()};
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

// A row: the command's medians, the trivial program's medians over the same rounds (wall
// time), and the ratios of the two.
void Report(const char* name, const Measure& measure, const Measure& trivial) {
    std::printf("| %-38s | %8.1f ms | %8.1f ms | %5.2fx | %8.1f ms | %5.2fx | %7.1f MB |\n", name,
                measure.seconds * 1000, trivial.seconds * 1000, measure.seconds / trivial.seconds,
                measure.cpuSeconds * 1000, measure.cpuSeconds / trivial.cpuSeconds,
                measure.peakKilobytes / 1024.0);
    std::fflush(stdout);
}

void Report(const char* name, const Compared& compared) {
    Report(name, compared.command, compared.trivial);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) {
        counts = {100, 10000, 100000};
    }
    const std::string trivial = TRIVIAL_PROGRAM_PATH;
    const std::string registryReader = REGISTRY_READER_PATH;
    const std::string tarquent = TARQUENT_PATH;
    const std::string velmora = VELMORA_PATH;
    const std::string guid = "{3F2B8C1D-6A4E-4B7F-9C0D-1E2F3A4B5C6D}";
    const std::string game = "C:\\Games\\Bench\\bench.exe";
    const std::vector<std::string> addAll = {velmora,
                                             "-guid:" + guid,
                                             "-add",
                                             "all",
                                             game,
                                             "Play;C:\\Games\\Bench\\bench.exe;play",
                                             "Manual;C:\\Games\\Bench\\manual.pdf",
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
            return 1;
        }
        const double built =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("\n%d registered games and firewall entries (built in %.1f s)\n\n", count,
                    built);
        std::printf("| %-38s | %11s | %11s | %6s | %11s | %6s | %10s |\n", "command", "wall time",
                    "trivial", "ratio", "CPU time", "ratio", "peak RSS");
        std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(40, '-').c_str(),
                    std::string(13, '-').c_str(), std::string(13, '-').c_str(),
                    std::string(8, '-').c_str(), std::string(13, '-').c_str(),
                    std::string(8, '-').c_str(), std::string(12, '-').c_str());
        Samples allTrivial;
        const std::vector<std::string> yardstick = {trivial};
        std::vector<std::pair<const char*, Compared>> rows;
        rows.emplace_back("one key read in each root",
                          MeasureBeside(yardstick, {registryReader}, allTrivial));
        rows.emplace_back("Tarquent -add",
                          MeasureBeside(yardstick, firewallAdd, allTrivial, {}, firewallDel));
        rows.emplace_back("Tarquent -can", MeasureBeside(yardstick, {tarquent, "-can", game},
                                                         allTrivial, firewallAdd, firewallDel));
        rows.emplace_back("Tarquent -del",
                          MeasureBeside(yardstick, firewallDel, allTrivial, firewallAdd));
        rows.emplace_back("Velmora -guid:{..} -add all (3 tasks)",
                          MeasureBeside(yardstick, addAll, allTrivial, {}, deleteById));
        rows.emplace_back("Velmora -del <path>",
                          MeasureBeside(yardstick, deleteByPath, allTrivial, addAll));
        rows.emplace_back("Velmora -guid:{..} -del",
                          MeasureBeside(yardstick, deleteById, allTrivial, addAll));
        const Measure base = allTrivial.Median();
        Report("trivial program", base, base);
        for (const auto& [name, compared] : rows) {
            Report(name, compared);
        }
        std::filesystem::remove_all(directory);
    }
    return 0;
}
