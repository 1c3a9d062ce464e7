// winsim snapshot and winsim diff on a machine with many registered games: reading the live
// machine (the registry through its public functions, the files below the drives), writing
// and reading a snapshot's file, and comparing two snapshots.
//
//   snapshot_benchmark [--games=1000,10000] [--machines=DIR] [Google Benchmark flags]
//
// Each game is registered the way the simulated Game Explorer does it, through the registry
// functions (its key under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\GameUX\Games
// with three values), and
// has a play task shortcut file below C:\ProgramData. The machines are built once, before
// the measures, in the host's temporary folder (TMPDIR) and removed afterwards; how long that
// took is printed. With --machines=DIR they are kept in DIR/games-N and used again by later
// runs, since building many games one registry call at a time takes long.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine_diff.h"
#include "machine_snapshot.h"
#include "registry/registry_store.h"
#include "snapshot_format.h"
#include "snapshot_store.h"
#include "winsim/windows.h"

namespace {

namespace fs = std::filesystem;

std::wstring GameId(int index) {
    wchar_t id[40];
    std::swprintf(id, 40, L"{%08X-0000-4000-8000-%012X}", index, index);
    return id;
}

bool SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// A machine directory of its own with this many games; WINSIM_DIR points at the one in use.
class GamesMachine {
public:
    GamesMachine(int games, const std::string& keepIn) : keep_(!keepIn.empty()) {
        directory_ = keep_ ? fs::path(keepIn) / ("games-" + std::to_string(games))
                           : fs::temp_directory_path() / ("winsim-snapshot-bench-" +
                                                          std::to_string(std::random_device()()));
        const fs::path built = directory_ / "built";
        Use();
        if (fs::exists(built)) {
            std::fprintf(stderr, "using the machine with %d games in %s\n", games,
                         directory_.c_str());
            return;
        }
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        const auto start = std::chrono::steady_clock::now();
        // One registry transaction for all the games: a commit per call would dominate.
        using winsim::registry::RegistryTransaction;
        RegistryTransaction transaction(winsim::registry::HiveRoot::LocalMachine,
                                        RegistryTransaction::Kind::Write);
        for (int i = 0; i < games; ++i) {
            const std::wstring id = GameId(i);
            const std::wstring folder = L"C:\\Games\\Game" + std::to_wstring(i);
            HKEY key = nullptr;
            const std::wstring path =
                L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GameUX\\Games\\" + id;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key,
                                nullptr) != ERROR_SUCCESS ||
                !SetText(key, L"ConfigGDFBinaryPath", folder + L"\\game.exe") ||
                !SetText(key, L"ConfigApplicationPath", folder) ||
                !SetText(key, L"Title", L"Game")) {
                std::fprintf(stderr, "registering game %d failed\n", i);
                std::exit(1);
            }
            RegCloseKey(key);
            const fs::path tasks = directory_ / "drive_c" / "ProgramData" / "Microsoft" /
                                   "Windows" / "GameExplorer" / fs::path(id) / "PlayTasks" / "0";
            fs::create_directories(tasks);
            std::ofstream(tasks / "Play.lnk", std::ios::binary)
                << "shortcut to C:\\Games\\Game" << i << "\\game.exe";
        }
        if (transaction.Commit() != ERROR_SUCCESS) {
            std::fprintf(stderr, "the games cannot be kept\n");
            std::exit(1);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "built a machine with %d games in %.1f s\n", games, seconds);
        std::ofstream{built};
    }
    ~GamesMachine() {
        std::error_code ignored;
        if (keep_) {
            fs::remove_all(directory_ / "snapshots", ignored);
        } else {
            fs::remove_all(directory_, ignored);
        }
    }
    void Use() const { setenv("WINSIM_DIR", directory_.c_str(), 1); }

private:
    bool keep_;
    fs::path directory_;
};

std::map<int, std::unique_ptr<GamesMachine>>& Machines() {
    static std::map<int, std::unique_ptr<GamesMachine>> machines;
    return machines;
}

MachineSnapshot ReadOrFail(benchmark::State& state) {
    MachineSnapshot snapshot;
    const std::string problem = ReadLiveMachine(snapshot);
    if (!problem.empty()) {
        state.SkipWithError(problem.c_str());
    }
    return snapshot;
}

void ReadRegistry(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    for (auto _ : state) {
        std::vector<RegistryKeyRecord> keys;
        ReadLiveRegistry(keys);
        benchmark::DoNotOptimize(keys.data());
    }
}

void ReadFiles(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    for (auto _ : state) {
        std::vector<FileRecord> files;
        ReadLiveFiles(files);
        benchmark::DoNotOptimize(files.data());
    }
}

// Beyond reading the machine: the file's text, and writing it in place (fsync, rename).
void SaveSnapshotFile(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    const MachineSnapshot snapshot = ReadOrFail(state);
    std::string problem;
    for (auto _ : state) {
        if (SaveSnapshot(L"bench", snapshot, true, problem) != StoreResult::Done) {
            state.SkipWithError(problem.c_str());
        }
    }
    state.counters["file_MB"] = static_cast<double>(FormatSnapshot(snapshot).size()) / 1e6;
}

void LoadSnapshotFile(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    const MachineSnapshot snapshot = ReadOrFail(state);
    std::string problem;
    SaveSnapshot(L"bench", snapshot, true, problem);
    for (auto _ : state) {
        MachineSnapshot loaded;
        if (LoadSnapshot(L"bench", loaded, problem) != StoreResult::Done) {
            state.SkipWithError(problem.c_str());
        }
        benchmark::DoNotOptimize(loaded.keys.data());
    }
}

// Comparing two snapshots of which one game's value differs, and printing the lines.
void CompareAndPrint(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    const MachineSnapshot before = ReadOrFail(state);
    MachineSnapshot after = before;
    const std::wstring id = GameId(games / 2);
    const std::string changed(id.begin(), id.end()); // ASCII
    for (RegistryKeyRecord& key : after.keys) {
        if (!key.values.empty() && key.path.find(changed) != std::string::npos) {
            key.values[0].data.assign(4, '\0');
        }
    }
    for (auto _ : state) {
        const MachineDiff diff = CompareMachines(before, after, true, true);
        std::ostringstream text;
        PrintDiffText(diff, text);
        benchmark::DoNotOptimize(text.str().size());
    }
}

// Takes this program's own flags out of the arguments.
std::vector<int> GameCounts(int& argc, char** argv, std::string& machines) {
    std::vector<int> counts{1000, 10000};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--machines=", 0) == 0) {
            machines = argument.substr(11);
        } else if (argument.rfind("--games=", 0) == 0) {
            counts.clear();
            std::istringstream list(argument.substr(8));
            for (std::string count; std::getline(list, count, ',');) {
                counts.push_back(std::stoi(count));
            }
        } else {
            continue;
        }
        for (int j = i; j + 1 < argc; ++j) {
            argv[j] = argv[j + 1];
        }
        --argc;
        --i;
    }
    return counts;
}

} // namespace

int main(int argc, char** argv) {
    std::string machines;
    const std::vector<int> counts = GameCounts(argc, argv, machines);
    benchmark::Initialize(&argc, argv);
    for (int games : counts) {
        Machines()[games] = std::make_unique<GamesMachine>(games, machines);
        const std::string suffix = "/games:" + std::to_string(games);
        for (const auto& [name, function] :
             std::vector<std::pair<std::string, void (*)(benchmark::State&, int)>>{
                 {"ReadRegistry", ReadRegistry},
                 {"ReadFiles", ReadFiles},
                 {"SaveSnapshotFile", SaveSnapshotFile},
                 {"LoadSnapshotFile", LoadSnapshotFile},
                 {"CompareAndPrint", CompareAndPrint}}) {
            benchmark::RegisterBenchmark((name + suffix).c_str(), function, games)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Machines().clear();
    return 0;
}
