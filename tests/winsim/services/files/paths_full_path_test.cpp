// GetFullPathNameW through the platform interface only, so that the Windows build checks the
// same table against the real function.

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform.h"

namespace {

// Both texts stay empty when the call fails or the buffer is too short.
struct FullPath {
    DWORD result = 0;
    std::wstring text;
    std::wstring filePart; // "(null)" when the function set no file part
};

FullPath Full(const std::wstring& path) {
    wchar_t buffer[512];
    // Preset to the buffer, so a function that leaves the pointer alone shows up as a file part
    // equal to the whole path instead of "(null)".
    LPWSTR filePart = buffer;
    FullPath full;
    full.result = GetFullPathNameW(path.c_str(), 512, buffer, &filePart);
    // 0 means failure, and 512 or more is the size needed, with no path to read. Only a result in
    // between is the length of the text in the buffer.
    if (full.result != 0 && full.result < 512) {
        full.text = buffer;
        full.filePart = filePart == nullptr ? L"(null)" : std::wstring(filePart);
    }
    return full;
}

std::wstring CurrentDirectory() {
    return Full(L".").text;
}

TEST(GetFullPathNameTest, AbsolutePathsFollowThePlatformRules) {
    struct Case {
        const wchar_t* path;
        const wchar_t* full;
        const wchar_t* filePart;
    };
    // In the third row "." is dropped and ".." takes G away, which leaves C:\Games\H\h.exe. A path
    // that ends in a backslash names a folder and has no file part. For a network path the share
    // is the root, so the second ".." in the last row has nothing left to remove.
    const Case cases[] = {
        {L"C:\\Games\\G\\g.exe", L"C:\\Games\\G\\g.exe", L"g.exe"},
        {L"C:/Games/G/g.exe", L"C:\\Games\\G\\g.exe", L"g.exe"},
        {L"C:\\Games\\.\\G\\..\\H\\h.exe", L"C:\\Games\\H\\h.exe", L"h.exe"},
        {L"C:\\Games\\\\G", L"C:\\Games\\G", L"G"},
        {L"c:\\games", L"c:\\games", L"games"},
        {L"C:\\Games.\\G", L"C:\\Games\\G", L"G"},
        {L"C:\\Games\\G\\", L"C:\\Games\\G\\", L"(null)"},
        {L"C:\\", L"C:\\", L"(null)"},
        {L"C:\\Games\\G\\..", L"C:\\Games", L"Games"},
        {L"C:\\Games\\G\\.", L"C:\\Games\\G", L"G"},
        // .. never climbs out of the drive's root.
        {L"C:\\..\\..\\x", L"C:\\x", L"x"},
        {L"C:\\a\\..\\..\\..\\Windows\\x", L"C:\\Windows\\x", L"x"},
        // Trailing dots and spaces of a name are dropped.
        {L"C:\\Games\\g.exe.", L"C:\\Games\\g.exe", L"g.exe"},
        {L"C:\\Games\\g.exe . ", L"C:\\Games\\g.exe", L"g.exe"},
        {L"\\\\server\\share\\a\\..\\..\\b", L"\\\\server\\share\\b", L"b"},
    };
    for (const Case& c : cases) {
        const FullPath full = Full(c.path);
        EXPECT_EQ(full.text, c.full) << c.path;
        EXPECT_EQ(full.result, std::wcslen(c.full)) << c.path;
        EXPECT_EQ(full.filePart, c.filePart) << c.path;
    }
}

TEST(GetFullPathNameTest, RelativePathsStartFromTheCurrentDirectory) {
    const std::wstring here = CurrentDirectory();
    // The table below is built from this text, so its shape, a drive, a colon and a backslash, is
    // checked first.
    ASSERT_GE(here.size(), 3u);
    ASSERT_EQ(here[1], L':');
    ASSERT_NE(here.back(), L'\\') << "the tests run below a drive's root";
    const std::wstring drive = here.substr(0, 2);
    // For C:\a\b this gives C:\a. For a folder directly below the root it gives just C:, which
    // still forms C:\x once the backslash and name are added.
    const std::wstring parent = here.substr(0, here.rfind(L'\\'));
    const wchar_t otherDrive = here[0] == L'Q' ? L'R' : L'Q';

    struct Case {
        std::wstring path;
        std::wstring full;
    };
    // A leading backslash keeps only the drive. A drive letter without a backslash means that
    // drive's own current folder: the present folder for the current drive, the root for the other
    // one.
    const Case cases[] = {
        {L"x\\y.txt", here + L"\\x\\y.txt"},
        {L".\\x", here + L"\\x"},
        {L"..\\x", parent + L"\\x"},
        {L"\\x\\y", drive + L"\\x\\y"},
        {drive + L"x", here + L"\\x"},
        {std::wstring(1, otherDrive) + L":x", std::wstring(1, otherDrive) + L":\\x"},
        {L"x\\", here + L"\\x\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Full(c.path).text, c.full) << c.path;
    }
}

TEST(GetFullPathNameTest, ReturnsTheSizeNeededWhenTheBufferIsShort) {
    const std::wstring path = L"C:\\Games\\G\\g.exe";
    const auto length = static_cast<DWORD>(path.size());
    wchar_t buffer[64];
    // The filler makes any write to the buffer visible.
    std::wmemset(buffer, L'#', 64);
    LPWSTR filePart = nullptr;

    // Room for the characters but not the NUL: the size with the NUL, nothing written.
    EXPECT_EQ(GetFullPathNameW(path.c_str(), length, buffer, &filePart), length + 1);
    EXPECT_EQ(buffer[0], L'#');
    // A zero size with no buffer is the usual way to ask how much room is needed.
    EXPECT_EQ(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), length + 1);

    // The path has 16 characters. A size of 16 returned 17, the room needed with the NUL; a size
    // of 17 returns 16, the length without it.
    EXPECT_EQ(GetFullPathNameW(path.c_str(), length + 1, buffer, &filePart), length);
    EXPECT_EQ(std::wstring(buffer), path);
    // The file part points into the caller's buffer, here at index 11, just after the last
    // backslash.
    EXPECT_EQ(filePart, buffer + path.rfind(L'\\') + 1);
}

TEST(GetFullPathNameTest, AnEmptyPathFails) {
    wchar_t buffer[16];
    EXPECT_EQ(GetFullPathNameW(L"", 16, buffer, nullptr), 0u);
}

} // namespace
