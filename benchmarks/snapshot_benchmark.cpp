// winsim snapshot and winsim diff on a machine with many registered games: reading the live
// machine (the registry through its public functions, the files below the drives), writing
// and reading a snapshot's file, and comparing two snapshots. And, with --game, the whole
// commands on a new Windows 11 machine holding one large game, beside a walk that only stats
// the same files and reading every byte of them (read_hash_floor: plain reads into one
// page-aligned buffer, hashed with XXH3, what a snapshot cannot do without).
//
//   snapshot_benchmark [--games=1000,10000] [--game=GB:FILES] [--game-rounds=N]
//                      [--game-cold] [--machines=DIR] [Google Benchmark flags]
//
// --games= (empty) leaves the machines with games out; --game=20:10000 adds a game of 20 GB
// in 10,000 files of one size, in folders of 100, measured --game-rounds times (3 by
// default; five times that for the rows that read little). Each round of the snapshot, diff
// /full and the read floor reads every byte; with --game-cold it starts with the game's content
// dropped from the page cache, as a game larger than the cache would be anyway. Each winsim row
// runs its floor (the stat walk, or the read floor) beside it round by round and gives the ratio to
// it.
//
// Each game is registered the way the simulated Game Explorer does it, through the registry
// functions (its key under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\GameUX\Games
// with three values), and
// has a play task shortcut file below C:\ProgramData. The machines are built once, before
// the measures, in the host's temporary folder (TMPDIR) and removed afterwards; how long that
// took is printed. With --machines=DIR they are kept in DIR/games-N and used again by later
// runs, since building many games one registry call at a time takes long.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "machine_diff.h"
#include "machine_snapshot.h"
#include "quiet_spawn.h"
#include "registry/registry_store.h"
#include "snapshot_format.h"
#include "snapshot_store.h"
#include "winsim/testing.h"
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
        winsim::OpenTheMachine();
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
        if (!transaction.Commit()) {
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
    void Use() const {
        setenv("WINSIM_DIR", directory_.c_str(), 1);
        winsim::OpenTheMachine();
    }

private:
    bool keep_;
    fs::path directory_;
};

std::map<int, std::unique_ptr<GamesMachine>>& Machines() {
    static std::map<int, std::unique_ptr<GamesMachine>> machines;
    return machines;
}

winsim::snapshot::MachineSnapshot ReadOrFail(benchmark::State& state) {
    winsim::snapshot::MachineSnapshot snapshot;
    const winsim::core::Result read = winsim::snapshot::ReadLiveMachine(snapshot);
    if (!read) {
        state.SkipWithError(read.cause().c_str());
    }
    return snapshot;
}

void ReadRegistry(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    for (auto _ : state) {
        std::vector<winsim::snapshot::RegistryKeyRecord> keys;
        static_cast<void>(winsim::snapshot::ReadLiveRegistry(keys));
        benchmark::DoNotOptimize(keys.data());
    }
}

void ReadFiles(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    for (auto _ : state) {
        winsim::snapshot::MachineSnapshot snapshot;
        static_cast<void>(winsim::snapshot::ReadLiveFiles(snapshot));
        benchmark::DoNotOptimize(snapshot.files.data());
    }
}

// Beyond reading the machine: the file's text, and writing it in place (fsync, rename).
void SaveSnapshotFile(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    const winsim::snapshot::MachineSnapshot snapshot = ReadOrFail(state);
    for (auto _ : state) {
        if (const winsim::core::Result saved =
                winsim::snapshot::SaveSnapshot(L"bench", snapshot, true);
            !saved) {
            state.SkipWithError(saved.cause().c_str());
        }
    }
    state.counters["file_MB"] =
        static_cast<double>(winsim::snapshot::FormatSnapshot(snapshot).size()) / 1e6;
}

void LoadSnapshotFile(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    const winsim::snapshot::MachineSnapshot snapshot = ReadOrFail(state);
    static_cast<void>(winsim::snapshot::SaveSnapshot(L"bench", snapshot, true));
    for (auto _ : state) {
        winsim::snapshot::MachineSnapshot loaded;
        if (const winsim::core::Result read = winsim::snapshot::LoadSnapshot(L"bench", loaded);
            !read) {
            state.SkipWithError(read.cause().c_str());
        }
        benchmark::DoNotOptimize(loaded.keys.data());
    }
}

// Comparing two snapshots of which one game's value differs, and printing the lines.
void CompareAndPrint(benchmark::State& state, int games) {
    Machines().at(games)->Use();
    const winsim::snapshot::MachineSnapshot before = ReadOrFail(state);
    winsim::snapshot::MachineSnapshot after = before;
    const std::wstring id = GameId(games / 2);
    const std::string changed(id.begin(), id.end()); // ASCII
    for (winsim::snapshot::RegistryKeyRecord& key : after.keys) {
        if (!key.values.empty() && key.path.find(changed) != std::string::npos) {
            key.values[0].data.assign(4, '\0');
        }
    }
    for (auto _ : state) {
        const winsim::snapshot::MachineDiff diff =
            winsim::snapshot::CompareMachines(before, after, true, true);
        std::ostringstream text;
        winsim::snapshot::PrintDiffText(diff, text);
        benchmark::DoNotOptimize(text.str().size());
    }
}

// ---- A machine with one large game, measured as whole processes ----

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

struct ProcessMeasure {
    double seconds = 0;
    double cpuSeconds = 0; // user and system, the process and what it ran
    // The largest of the process and what it ran, and at least this benchmark's own: a child
    // counts the memory of the process that started it.
    long peakKilobytes = 0;
    int exitCode = -1;
};

// Runs a shell command line with its output thrown away, started with posix_spawn, so that
// starting it costs neither a copy of this process's memory nor the time to make one.
ProcessMeasure RunShell(const std::string& line) {
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                    const_cast<char*>(line.c_str()), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (SpawnQuietly(pid, argv) != 0) {
        return {};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(),
            Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A new Windows 11 machine with one game of this many bytes in this many files of one size,
// below C:\Games\Large Game in folders of 100 files; the content is pseudo-random, so no file
// is sparse or like another.
class GameMachine {
public:
    GameMachine(double gigabytes, int files, const std::string& keepIn)
        : keep_(!keepIn.empty()), files_(files) {
        char name[64];
        std::snprintf(name, sizeof name, "game-%gGB-%d", gigabytes, files);
        directory_ = keep_ ? fs::path(keepIn) / name
                           : fs::temp_directory_path() / ("winsim-snapshot-bench-" +
                                                          std::to_string(std::random_device()()));
        game_ = directory_ / "drive_c" / "Games" / "Large Game";
        const fs::path built = directory_ / "built";
        if (fs::exists(built)) {
            std::fprintf(stderr, "using the machine %s\n", directory_.c_str());
            return;
        }
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        const auto start = std::chrono::steady_clock::now();
        if (Winsim("init --windows 11").exitCode != 0) {
            std::fprintf(stderr, "winsim init failed\n");
            std::exit(1);
        }
        const auto fileSize = static_cast<std::size_t>(gigabytes * 1e9 / files);
        std::vector<std::uint64_t> block(1 << 17); // 1 MiB
        std::mt19937_64 random(files);
        for (std::uint64_t& word : block) {
            word = random();
        }
        for (int i = 0; i < files; ++i) {
            const fs::path path = File(i);
            fs::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary);
            for (std::size_t written = 0; written < fileSize;) {
                block[written / 8 % block.size()] ^= static_cast<std::uint64_t>(i) + 1;
                const std::size_t count = std::min(fileSize - written, block.size() * 8);
                out.write(reinterpret_cast<const char*>(block.data()),
                          static_cast<std::streamsize>(count));
                written += count;
            }
            if (!out) {
                std::fprintf(stderr, "writing %s failed\n", path.c_str());
                std::exit(1);
            }
        }
        sync();
        std::fprintf(
            stderr, "built a machine with %d files of %zu bytes in %.1f s\n", files, fileSize,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::ofstream{built};
    }
    ~GameMachine() {
        std::error_code ignored;
        fs::remove_all(keep_ ? directory_ / "snapshots" : directory_, ignored);
    }
    // The command line that runs winsim with these arguments on this machine.
    std::string WinsimLine(const std::string& arguments) const {
        return "WINSIM_DIR=" + Quoted(directory_.string()) + " " + Quoted(WINSIM_COMMAND_PATH) +
               " " + arguments;
    }
    ProcessMeasure Winsim(const std::string& arguments) const {
        return RunShell(WinsimLine(arguments));
    }
    bool HasSnapshot(const std::string& name) const {
        return fs::exists(directory_ / "snapshots" / name);
    }
    std::string Drive() const { return Quoted((directory_ / "drive_c").string()); }
    // Drops the game's content from the host's page cache (its folders stay cached), so the
    // next read of it comes from the disk.
    void Evict() const {
        for (const auto& entry : fs::recursive_directory_iterator(game_)) {
            const int descriptor = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor >= 0) {
                posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
                close(descriptor);
            }
        }
    }
    // Rewrites ten files spread over the game, as a patch would: the same size, new content
    // (which the page cache then holds, as after an installer wrote it) and new times.
    void ChangeTenFiles(int round) const {
        for (int i = 0; i < 10; ++i) {
            const fs::path path = File(i * files_ / 10 + files_ / 20);
            const std::string content(fs::file_size(path), static_cast<char>('a' + round % 26));
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
    }

private:
    fs::path File(int i) const {
        char name[64];
        std::snprintf(name, sizeof name, "Data%03d/pack%05d.dat", i / 100, i);
        return game_ / name;
    }
    bool keep_;
    int files_;
    fs::path directory_;
    fs::path game_;
};

std::unique_ptr<GameMachine>& Game() {
    static std::unique_ptr<GameMachine> game;
    return game;
}

// Measures a command per round as a whole process (wall time, the figure here), with its CPU
// time and peak memory as counters; prepare runs before each round, unmeasured. With a floor
// command, each round first runs the floor in the same state (prepare again between them where
// the floor changes it, such as reading the game into the cache), and the counters give the
// floor's mean wall time and the command's against it: a ratio of rounds measured side by
// side holds even while other work on the host changes what either takes.
void MeasureProcess(benchmark::State& state, const std::string& command,
                    const std::function<void(int)>& prepare, const std::string& floor,
                    bool prepareAfterFloor) {
    double cpuSeconds = 0;
    double seconds = 0;
    double floorSeconds = 0;
    long peakKilobytes = 0;
    int round = 0;
    for (auto _ : state) {
        if (prepare) {
            prepare(round);
        }
        if (!floor.empty()) {
            floorSeconds += RunShell(floor).seconds;
            if (prepare && prepareAfterFloor) {
                prepare(round);
            }
        }
        ++round;
        const ProcessMeasure measure = RunShell(command);
        if (measure.exitCode > 1) { // diff: 1 when something changed
            state.SkipWithError(("exit code " + std::to_string(measure.exitCode)).c_str());
            break;
        }
        state.SetIterationTime(measure.seconds);
        seconds += measure.seconds;
        cpuSeconds += measure.cpuSeconds;
        peakKilobytes = std::max(peakKilobytes, measure.peakKilobytes);
    }
    state.counters["cpu_s"] = cpuSeconds / std::max(round, 1);
    state.counters["peak_MB"] = static_cast<double>(peakKilobytes) / 1024;
    if (!floor.empty() && floorSeconds > 0) {
        state.counters["floor_ms"] = floorSeconds * 1000 / std::max(round, 1);
        state.counters["vs_floor"] = seconds / floorSeconds;
    }
}

// cold: each round of the rows that read every byte starts with the game out of the cache.
void RegisterGameBenchmarks(int rounds, bool cold) {
    const std::string drive = Game()->Drive();
    const auto evict = [cold](int) {
        if (cold) {
            Game()->Evict();
        }
    };
    // The diffs compare with the snapshot the row before takes; without it, they take it.
    const auto snapshotFirst = [](int round) {
        if (round == 0 && !Game()->HasSnapshot("bench") &&
            Game()->Winsim("snapshot bench").exitCode != 0) {
            std::fprintf(stderr, "winsim snapshot failed\n");
        }
    };
    // Only the stat data, as diff needs them of every file: size, times, inode.
    const std::string walk = "find " + drive + " -printf '%s %T@ %C@ %i\\n' > /dev/null";
    const std::string read =
        "find " + drive + " -type f -exec " READ_HASH_FLOOR_PATH " {} + > /dev/null";
    struct Row {
        std::string name;
        std::string line;
        std::function<void(int)> prepare;
        std::string floor; // measured beside the command, round by round
        bool prepareAfterFloor = false;
    };
    const std::vector<Row> rows{
        {"StatWalk", walk, {}, {}},
        {"ReadEveryByte", read, evict, {}},
        {"WinsimSnapshot", "snapshot bench /f", evict, read, true},
        {"WinsimDiffUnchanged", "diff bench", snapshotFirst, walk},
        {"WinsimDiffTenChanged", "diff bench",
         [snapshotFirst](int round) {
             snapshotFirst(round);
             Game()->ChangeTenFiles(round);
         },
         walk},
        {"WinsimDiffFull", "diff bench /full",
         [snapshotFirst, evict](int round) {
             snapshotFirst(round);
             evict(round);
         },
         read, true},
    };
    for (const Row& row : rows) {
        const std::string command =
            row.name.rfind("Winsim", 0) == 0 ? Game()->WinsimLine(row.line) : row.line;
        // The rows that read little take a fraction of a second: more rounds steady them.
        const bool quick = row.name == "StatWalk" ||
                           (row.name.rfind("WinsimDiff", 0) == 0 && row.name != "WinsimDiffFull");
        benchmark::RegisterBenchmark(("Game/" + row.name).c_str(),
                                     [command, row](benchmark::State& state) {
                                         MeasureProcess(state, command, row.prepare, row.floor,
                                                        row.prepareAfterFloor);
                                     })
            ->Iterations(quick ? 5 * rounds : rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

// Takes this program's own flags out of the arguments.
struct Options {
    std::string machines;
    double gameGigabytes = 0;
    int gameFiles = 0;
    int gameRounds = 3;
    bool gameCold = false;
};

std::vector<int> GameCounts(int& argc, char** argv, Options& options) {
    std::vector<int> counts{1000, 10000};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--machines=", 0) == 0) {
            options.machines = argument.substr(11);
        } else if (argument.rfind("--game=", 0) == 0) {
            if (std::sscanf(argument.c_str() + 7, "%lf:%d", &options.gameGigabytes,
                            &options.gameFiles) != 2 ||
                options.gameGigabytes <= 0 || options.gameFiles <= 0) {
                std::fprintf(stderr, "--game takes GB:FILES, such as 20:10000\n");
                std::exit(1);
            }
        } else if (argument == "--game-cold") {
            options.gameCold = true;
        } else if (argument.rfind("--game-rounds=", 0) == 0) {
            options.gameRounds = std::max(1, std::stoi(argument.substr(14)));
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
    Options options;
    const std::vector<int> counts = GameCounts(argc, argv, options);
    benchmark::Initialize(&argc, argv);
    if (options.gameFiles > 0) {
        Game() = std::make_unique<GameMachine>(options.gameGigabytes, options.gameFiles,
                                               options.machines);
        RegisterGameBenchmarks(options.gameRounds, options.gameCold);
    }
    for (int games : counts) {
        Machines()[games] = std::make_unique<GamesMachine>(games, options.machines);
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
    Game().reset();
    return 0;
}
