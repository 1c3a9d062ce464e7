// The simulated registry with 10,000 keys in one process: opening a key, querying a value and
// setting one (each a transaction of the root's database).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "registry/registry_store.h"
#include "winsim/testing.h"
#include "winsim/windows.h"

namespace {

// Both the number of keys built and the modulus that keeps every index in 0 to 9999, so each path
// the benchmarks form names a key that exists.
constexpr int kKeyCount = 10000;

std::wstring KeyPath(int index) {
    return L"Software\\Bench\\Key" + std::to_wstring(index);
}

// A machine directory of its own whose HKCU holds kKeyCount keys with two values each.
class BenchMachine {
public:
    BenchMachine() {
        directory_ = std::filesystem::temp_directory_path() /
                     ("winsim-bench-" + std::to_string(std::random_device()()));
        // Set before the machine is opened, so that the open and the registry calls after it use
        // this directory.
        setenv("WINSIM_DIR", directory_.c_str(), 1);
        if (!winsim::OpenTheMachine()) {
            std::abort();
        }
        // One transaction for all the keys: a commit per call would take minutes.
        winsim::registry::RegistryTransaction transaction(
            winsim::registry::HiveRoot::CurrentUser,
            winsim::registry::RegistryTransaction::Kind::Write);
        for (int i = 0; i < kKeyCount; ++i) {
            HKEY key = nullptr;
            const std::wstring path = KeyPath(i);
            const std::wstring binary = L"C:\\Games\\Game" + std::to_wstring(i) + L"\\game.exe";
            const DWORD count = 42;
            // The calls are chained with ||, so a value is set only once the key has been created,
            // and the first failure aborts. The REG_SZ size is in bytes and counts the terminating
            // null: for i = 5000 the path has 26 characters, so 27 * sizeof(wchar_t) bytes are
            // stored.
            if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr) != ERROR_SUCCESS ||
                RegSetValueExW(
                    key, L"GDFBinaryPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(binary.c_str()),
                    static_cast<DWORD>((binary.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS ||
                RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                               sizeof count) != ERROR_SUCCESS) {
                std::abort();
            }
            RegCloseKey(key);
        }
        if (!transaction.Commit()) {
            std::abort();
        }
    }
    ~BenchMachine() {
        unsetenv("WINSIM_DIR");
        std::filesystem::remove_all(directory_);
    }

private:
    std::filesystem::path directory_;
};

// The machine is built on the first call and shared by the benchmarks after it. Each calls this
// before its timing loop, which keeps the build out of the measures. The static's destructor
// removes the directory at normal exit.
BenchMachine& Machine() {
    static BenchMachine machine;
    return machine;
}

void BM_OpenKey(benchmark::State& state) {
    Machine();
    int index = 0;
    for (auto _ : state) {
        HKEY key = nullptr;
        const std::wstring path = KeyPath(index);
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            state.SkipWithError("open failed");
            break;
        }
        RegCloseKey(key);
        // 7919 shares no factor with 10000, so the index goes 0, 7919, 5838, 3757 and so on
        // through every key before one repeats, rather than opening neighbours in turn.
        index = (index + 7919) % kKeyCount;
    }
}
BENCHMARK(BM_OpenKey);

// The key, number 5000, is opened once outside the loop, so only the query is timed.
void BM_QueryValue(benchmark::State& state) {
    Machine();
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(kKeyCount / 2).c_str(), 0, KEY_READ, &key);
    wchar_t buffer[MAX_PATH];
    for (auto _ : state) {
        // Reset on every pass, because the query takes the buffer's size in bytes here and
        // overwrites it with the length of the data.
        DWORD size = sizeof buffer;
        if (RegQueryValueExW(key, L"GDFBinaryPath", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
            state.SkipWithError("query failed");
            break;
        }
        benchmark::DoNotOptimize(buffer);
    }
    RegCloseKey(key);
}
BENCHMARK(BM_QueryValue);

// Rewrites only Count, of key 3333, so the path that BM_QueryValue reads stays as built.
void BM_SetValue(benchmark::State& state) {
    Machine();
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(kKeyCount / 3).c_str(), 0, KEY_READ | KEY_WRITE, &key);
    DWORD count = 0;
    for (auto _ : state) {
        ++count; // a new value each time, so every call writes the hive
        if (RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                           sizeof count) != ERROR_SUCCESS) {
            state.SkipWithError("set failed");
            break;
        }
    }
    RegCloseKey(key);
}
BENCHMARK(BM_SetValue)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
