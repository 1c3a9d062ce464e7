// The machine's ANSI code page: recorded in the registry where the platform keeps it, and
// used by every CP_ACP and CP_THREAD_ACP conversion, whatever the host's locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>

#include "platform.h"
#include "temporary_machine.h"

namespace {

constexpr wchar_t kCodePageKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

// Letters of several scripts, a best fit (Ā), the euro sign, a CJK character and an emoji.
const std::wstring kText = L"\xE9 \x142 \x436 \x100 \x20AC \x4E2D \x1F600";

std::string Convert(UINT codePage, const std::wstring& text) {
    const int length = static_cast<int>(text.size());
    const int needed =
        WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), length, bytes.data(), needed, nullptr,
                                  nullptr),
              needed);
    return bytes;
}

void SetAnsiCodePage(const wchar_t* value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCodePageKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // String data crosses the interface as the build's wide characters, with the NUL.
    const auto size = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, L"ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(CodePageTest, ANewMachineRecordsCodePage1252) {
    TemporaryMachine machine;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCodePageKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    wchar_t data[16] = {};
    DWORD size = sizeof(data);
    EXPECT_EQ(RegQueryValueExW(key, L"ACP", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::wstring(data, size / sizeof(wchar_t)), std::wstring(L"1252", 5));
    EXPECT_EQ(GetACP(), 1252u);
}

TEST(CodePageTest, AnsiConversionsFollowTheMachineNotTheHostLocale) {
    struct Case {
        const wchar_t* acp; // the value recorded, or null for none
        UINT expectedAcp;
        std::string expected;
    };
    const Case cases[] = {
        {L"1252", 1252, "\xE9 l ? A \x80 ? ??"},
        {L"1250", 1250, "\xE9 \xB3 ? A \x80 ? ??"},
        {L"1251", 1251, "e l \xE6 A \x88 ? ??"},
        {L"65001", 65001,
         "\xC3\xA9 \xC5\x82 \xD0\xB6 \xC4\x80 \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80"},
        // A code page without a table: every non-ASCII character is a question mark.
        {L"932", 932, "? ? ? ? ? ? ??"},
        // A machine laid out before the value existed, or one with a broken value.
        {nullptr, 1252, "\xE9 l ? A \x80 ? ??"},
        {L"12x", 1252, "\xE9 l ? A \x80 ? ??"},
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        std::setlocale(LC_CTYPE, locale);
        for (const Case& c : cases) {
            TemporaryMachine machine;
            if (c.acp == nullptr) {
                HKEY key = nullptr;
                ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCodePageKey, 0, KEY_WRITE, &key),
                          ERROR_SUCCESS);
                EXPECT_EQ(RegDeleteValueW(key, L"ACP"), ERROR_SUCCESS);
                RegCloseKey(key);
            } else {
                SetAnsiCodePage(c.acp);
            }
            const char* shown = c.acp == nullptr ? "none" : "set";
            EXPECT_EQ(GetACP(), c.expectedAcp) << shown;
            EXPECT_EQ(Convert(CP_THREAD_ACP, kText), c.expected) << locale << " " << c.expectedAcp;
            EXPECT_EQ(Convert(CP_ACP, kText), c.expected) << locale << " " << c.expectedAcp;
        }
    }
    std::setlocale(LC_CTYPE, "C");
}

TEST(CodePageTest, ExplicitCodePagesConvertAsThePlatformDoes) {
    TemporaryMachine machine;
    // Lone surrogates: a question mark in a single-byte page, U+FFFD in UTF-8.
    const std::wstring lone = {L'a', static_cast<wchar_t>(0xD83D), L'b'};
    EXPECT_EQ(Convert(1252, lone), "a?b");
    EXPECT_EQ(Convert(CP_UTF8, lone), "a\xEF\xBF\xBD"
                                      "b");
    // Best fits of each page: Œ has a byte in 1252 only, and ’ in all three.
    EXPECT_EQ(Convert(1252, L"\x152\x2019"), "\x8C\x92");
    EXPECT_EQ(Convert(1250, L"\x152\x2019"), "O\x92");
    EXPECT_EQ(Convert(1251, L"\x152\x2019\x401"), "?\x92\xA8");
    // A code page the machine has no table of converts nothing.
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"a", 1, nullptr, 0, nullptr, nullptr), 0);
}

} // namespace
