// The one case rule as the programs meet it, through the platform interface only: registry
// key names, file names and _wcsicmp, in one table of characters where case rules commonly
// disagree. The Windows build runs the same table under Wine.

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>

#include "platform.h"
#include "shell_test_folder.h"

namespace {

struct CaseRow {
    const wchar_t* created;
    const wchar_t* lookedUp;
    bool sameName;    // the registry and the file system take them for one name
    bool wcsicmpSame; // _wcsicmp returns 0
    // Wine's uppercase table leaves out the one-way mappings (ς, µ, ı to Σ, Μ, I) that the
    // platform documents as part of its simple uppercase mapping; there the names differ.
    bool oneWay;
};

const CaseRow kRows[] = {
    {L"A\x3C3", L"a\x3A3", true, true, false},         // σ Σ
    {L"A\x3C2", L"a\x3A3", true, false, true},         // ς Σ: both fold to Σ; Σ lowers to σ
    {L"A\x3C2", L"a\x3C3", true, false, true},         // ς σ
    {L"\x3AC\x3AD", L"\x386\x388", true, true, false}, // ά έ Ά Έ
    {L"\x390", L"\x3AA", false, false, false},         // ΐ has no one-character upper case
    {L"\x436\x451", L"\x416\x401", true, true, false}, // жё ЖЁ
    {L"\x463\x491", L"\x462\x490", true, true, false}, // ѣґ ѢҐ
    {L"\xE9\xFF", L"\xC9\x178", true, true, false},    // éÿ ÉŸ
    {L"\xDF", L"SS", false, false, false},             // ß
    {L"\xDF", L"\x1E9E", false, false, false},         // ß ẞ
    {L"\xB5", L"\x39C", true, false, true},            // µ Μ
    {L"\x131", L"I", true, false, true},               // ı I
    {L"\xD801\xDC28", L"\xD801\xDC00", false, false, false}, // 𐐨 𐐀: outside the BMP
};

// Wide text as the build keeps it: UTF-16 code units under Windows, code points on Linux.
std::wstring Text(const wchar_t* utf16) {
    std::wstring text;
    for (const wchar_t* c = utf16; *c != L'\0'; ++c) {
        const auto unit = static_cast<unsigned>(*c);
        if (sizeof(wchar_t) == 4 && unit >= 0xD800 && unit < 0xDC00 && c[1] != L'\0') {
            text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) +
                                                (static_cast<unsigned>(c[1]) - 0xDC00)));
            ++c;
        } else {
            text.push_back(*c);
        }
    }
    return text;
}

bool UnderWine() {
#if defined(_WIN32)
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

class CaseRuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What the programs do first; under Windows it decides how _wcsicmp folds.
        std::setlocale(LC_CTYPE, "");
        keyPath_ = L"Software\\CaseRuleTest-" + std::to_wstring(std::random_device()());
    }
    void TearDown() override { SHDeleteKeyW(HKEY_CURRENT_USER, keyPath_.c_str()); }

    bool KeyFound(const std::wstring& created, const std::wstring& lookedUp, int row) {
        const std::wstring base = keyPath_ + L"\\" + std::to_wstring(row) + L"\\";
        HKEY key = nullptr;
        DWORD disposition = 0;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base + created).c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key,
                                  &disposition),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        const LONG opened =
            RegOpenKeyExW(HKEY_CURRENT_USER, (base + lookedUp).c_str(), 0, KEY_READ, &key);
        if (opened == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
        return opened == ERROR_SUCCESS;
    }

    bool FolderFound(const std::wstring& created, const std::wstring& lookedUp, int row) {
        const std::wstring base = folder_.Below(std::to_wstring(row)) + L"\\";
        EXPECT_EQ(SHCreateDirectoryExW(nullptr, (base + created).c_str(), nullptr), ERROR_SUCCESS);
        const int second = SHCreateDirectoryExW(nullptr, (base + lookedUp).c_str(), nullptr);
        EXPECT_TRUE(second == ERROR_ALREADY_EXISTS || second == ERROR_SUCCESS) << second;
        return second == ERROR_ALREADY_EXISTS;
    }

    ShellTestFolder folder_;
    std::wstring keyPath_;
};

TEST_F(CaseRuleTest, RegistryFilesAndWcsicmpFoldCaseByOneTable) {
    const bool wine = UnderWine();
    int row = 0;
    for (const CaseRow& c : kRows) {
        ++row;
        const std::wstring created = Text(c.created);
        const std::wstring lookedUp = Text(c.lookedUp);
        const bool same = c.sameName && !(wine && c.oneWay);
        EXPECT_EQ(KeyFound(created, lookedUp, row), same) << "registry, row " << row;
        EXPECT_EQ(FolderFound(created, lookedUp, row), same) << "files, row " << row;
        EXPECT_EQ(_wcsicmp(created.c_str(), lookedUp.c_str()) == 0, c.wcsicmpSame)
            << "_wcsicmp, row " << row;
    }
}

TEST_F(CaseRuleTest, WcsicmpOrdersByLowerCase) {
    // "_" lies between the upper- and the lower-case letters: it sorts before "a" and "A".
    EXPECT_LT(_wcsicmp(L"_", L"A"), 0);
    EXPECT_LT(_wcsicmp(L"_", L"a"), 0);
    EXPECT_LT(_wcsicmp(L"a", L"B"), 0);
    EXPECT_EQ(_wcsicmp(L"-ADD", L"-add"), 0);
}

} // namespace
