// The simulated registry with 10,000 keys in one process: opening a key, querying a value and
// setting one (each a transaction of the root's database). The machine starts from an older
// machine's text hive, which the first call imports.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "winsim/windows.h"

namespace {

constexpr int kKeyCount = 10000;

std::wstring KeyPath(int index) {
    return L"Software\\Bench\\Key" + std::to_wstring(index);
}

// A machine directory of its own whose HKCU text hive holds kKeyCount keys with two values each.
class BenchMachine {
public:
    BenchMachine() {
        directory_ = std::filesystem::temp_directory_path() /
                     ("winsim-bench-" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(directory_ / "registry");
        setenv("WINSIM_DIR", directory_.c_str(), 1);
        std::ofstream hive(directory_ / "registry" / "HKCU.reg", std::ios::binary);
        hive << "Windows Registry Editor Version 5.00\n\n"
             << "[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Bench]\n\n";
        for (int i = 0; i < kKeyCount; ++i) {
            hive << "[HKEY_CURRENT_USER\\Software\\Bench\\Key" << i << "]\n"
                 << "\"GDFBinaryPath\"=\"C:\\\\Games\\\\Game" << i << "\\\\game.exe\"\n"
                 << "\"Count\"=dword:0000002a\n\n";
        }
    }
    ~BenchMachine() {
        unsetenv("WINSIM_DIR");
        std::filesystem::remove_all(directory_);
    }

private:
    std::filesystem::path directory_;
};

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
        index = (index + 7919) % kKeyCount;
    }
}
BENCHMARK(BM_OpenKey);

void BM_QueryValue(benchmark::State& state) {
    Machine();
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(kKeyCount / 2).c_str(), 0, KEY_READ, &key);
    wchar_t buffer[MAX_PATH];
    for (auto _ : state) {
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
