// Names and text on the simulated machine: folding a name through the one case table, and
// converting a line of output to the machine's ANSI code page (ASCII text needs no registry
// read; other text reads the code page from the machine's registry each time).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/case_rule.h"
#include "winsim/testing.h"
#include "winsim/windows.h"

namespace {

const std::wstring kAsciiName = L"C:\\Program Files\\Games\\Some Game\\Binaries\\game.exe";
const std::wstring kGreekAndCyrillicName =
    L"C:\\\x3A0\x3C1\x3CC\x3B3\x3C1\x3B1\x3BC\x3BC\x3B1\\\x418\x433\x440\x44B\\\x3C2\x3C3.exe";

// A machine directory of its own, laid out on first use.
class BenchMachine {
public:
    BenchMachine() {
        directory_ = std::filesystem::temp_directory_path() /
                     ("winsim-bench-" + std::to_string(std::random_device()()));
        setenv("WINSIM_DIR", directory_.c_str(), 1);
        winsim::OpenTheMachine();
    }
    ~BenchMachine() {
        unsetenv("WINSIM_DIR");
        std::filesystem::remove_all(directory_);
    }

private:
    std::filesystem::path directory_;
};

void BM_UpperCaseName(benchmark::State& state, const std::wstring& name) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(winsim::core::UpperCaseName(name));
    }
}
BENCHMARK_CAPTURE(BM_UpperCaseName, Ascii, kAsciiName);
BENCHMARK_CAPTURE(BM_UpperCaseName, GreekAndCyrillic, kGreekAndCyrillicName);

void BM_ConvertToAnsiCodePage(benchmark::State& state, const std::wstring& text) {
    static BenchMachine machine;
    char buffer[256];
    const int length = static_cast<int>(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, buffer,
                                                     sizeof(buffer), nullptr, nullptr));
    }
}
BENCHMARK_CAPTURE(BM_ConvertToAnsiCodePage, Ascii, kAsciiName);
BENCHMARK_CAPTURE(BM_ConvertToAnsiCodePage, GreekAndCyrillic, kGreekAndCyrillicName);

} // namespace

BENCHMARK_MAIN();
