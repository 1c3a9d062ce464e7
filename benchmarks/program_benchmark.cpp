// Each program command as a whole process on machines with 100, 10,000 and 100,000 registered
// games and as many firewall entries, against a trivial program run the same way: the median
// wall time of several runs, its ratio to the trivial program, and the peak resident memory.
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
#include <vector>

#include "registry/registry_store.h"
#include "services/games/game_store.h"
#include "winsim/testing.h"
#include "winsim/windows.h"

namespace {

constexpr int kRuns = 9;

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

// The median of several runs of a pair of commands that leave the machine as they found it:
// measured is timed, restore (if any) puts the machine back.
Measure Median(const std::vector<std::string>& measured,
               const std::vector<std::string>& before = {},
               const std::vector<std::string>& after = {}) {
    std::vector<double> times;
    std::vector<double> cpuTimes;
    long peak = 0;
    for (int run = 0; run < kRuns; ++run) {
        if (!before.empty()) {
            RunOnce(before);
        }
        const Measure one = RunOnce(measured);
        times.push_back(one.seconds);
        cpuTimes.push_back(one.cpuSeconds);
        peak = std::max(peak, one.peakKilobytes);
        if (!after.empty()) {
            RunOnce(after);
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    return {times[times.size() / 2], cpuTimes[cpuTimes.size() / 2], peak};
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

// count all-users games and count firewall entries, in one transaction.
bool BuildMachine(int count) {
    using winsim::registry::RegistryTransaction;
    RegistryTransaction transaction(winsim::registry::HiveRoot::LocalMachine,
                                    RegistryTransaction::Kind::Write);
    if (transaction.Status() != ERROR_SUCCESS) {
        return false;
    }
    HKEY games = nullptr;
    HKEY list = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, winsim::kGamesKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &games, nullptr) != ERROR_SUCCESS ||
        RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                        L"FirewallPolicy\\StandardProfile\\AuthorizedApplications\\List",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr) != ERROR_SUCCESS) {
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
        const DWORD scope = 3;
        SetString(game, L"GDFBinaryPath", binary);
        SetString(game, L"GameInstallPath", directory + L"\\");
        RegSetValueExW(game, L"InstallScope", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&scope),
                       sizeof scope);
        RegCloseKey(game);
        SetString(list, binary.c_str(), binary + L":*:Enabled:Game " + std::to_wstring(i));
    }
    RegCloseKey(games);
    RegCloseKey(list);
    return transaction.Commit() == ERROR_SUCCESS;
}

void Report(const char* name, const Measure& measure, const Measure& trivial) {
    std::printf("| %-38s | %8.1f ms | %5.2fx | %8.1f ms | %5.2fx | %7.1f MB |\n", name,
                measure.seconds * 1000, measure.seconds / trivial.seconds,
                measure.cpuSeconds * 1000, measure.cpuSeconds / trivial.cpuSeconds,
                measure.peakKilobytes / 1024.0);
    std::fflush(stdout);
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
        // A Windows 7 machine, whose Game Explorer reads the game's GDF: the sample game's.
        const auto bench = directory / "drive_c" / "Games" / "Bench";
        std::error_code copied;
        if (winsim::LayOutMachineOfVersion(7)) {
            std::filesystem::create_directories(bench, copied);
            std::filesystem::copy_file(SAMPLE_GAME_PATH, bench / "bench.exe", copied);
        }
        if (copied || !std::filesystem::exists(bench / "bench.exe") || !BuildMachine(count)) {
            std::fprintf(stderr, "the machine with %d games cannot be built\n", count);
            return 1;
        }
        const double built =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("\n%d registered games and firewall entries (built in %.1f s)\n\n", count,
                    built);
        std::printf("| %-38s | %11s | %6s | %11s | %6s | %10s |\n", "command", "wall time", "ratio",
                    "CPU time", "ratio", "peak RSS");
        std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(40, '-').c_str(),
                    std::string(13, '-').c_str(), std::string(8, '-').c_str(),
                    std::string(13, '-').c_str(), std::string(8, '-').c_str(),
                    std::string(12, '-').c_str());
        const Measure base = Median({trivial});
        Report("trivial program", base, base);
        Report("Tarquent -add", Median(firewallAdd, {}, firewallDel), base);
        Report("Tarquent -can", Median({tarquent, "-can", game}, firewallAdd, firewallDel), base);
        Report("Tarquent -del", Median(firewallDel, firewallAdd), base);
        Report("Velmora -guid:{..} -add all (3 tasks)", Median(addAll, {}, deleteById), base);
        Report("Velmora -del <path>", Median(deleteByPath, addAll), base);
        Report("Velmora -guid:{..} -del", Median(deleteById, addAll), base);
        std::filesystem::remove_all(directory);
    }
    return 0;
}
