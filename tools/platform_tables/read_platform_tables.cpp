// Reads the platform's uppercase table and code page conversions, one UTF-16 code unit at a
// time, for winsim's tables (see make_tables.py). A Windows program, built and run by hand:
//
//     x86_64-w64-mingw32-g++-posix -O1 -static read_platform_tables.cpp -o read_platform_tables.exe
//     wine read_platform_tables.exe > tables.txt
//
// Each line: the code unit, its upper case, and its bytes in 1252, 1250 and 1251 (hex).

#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace {

using UpcaseFunction = WCHAR(WINAPI*)(WCHAR);

void PrintBytes(unsigned codePage, wchar_t c) {
    char bytes[8];
    const int length =
        WideCharToMultiByte(codePage, 0, &c, 1, bytes, sizeof(bytes), nullptr, nullptr);
    std::printf(" ");
    for (int i = 0; i < length; ++i) {
        std::printf("%02X", static_cast<unsigned char>(bytes[i]));
    }
}

} // namespace

int main() {
    const auto upcase = reinterpret_cast<UpcaseFunction>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar"));
    if (upcase == nullptr) {
        return 1;
    }
    for (unsigned c = 1; c < 0x10000; ++c) {
        if (c >= 0xD800 && c < 0xE000) {
            continue;
        }
        std::printf("%04X %04X", c, static_cast<unsigned>(upcase(static_cast<WCHAR>(c))));
        for (const unsigned codePage : {1252u, 1250u, 1251u}) {
            PrintBytes(codePage, static_cast<wchar_t>(c));
        }
        std::printf("\n");
    }
    return 0;
}
