/*
 * Checks FileStem on a table of paths with either slash, several dots, dots in folder names, and
 * empty stems.
 */
#include "file_stem.h"

#include <gtest/gtest.h>

namespace {

TEST(FileStemTest, NameWithoutFolderAndLastExtension) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\Games\\Game.exe", L"Game"},
        {L"C:/Games/game.tar.gz", L"game.tar"},
        {L"Game.exe", L"Game"},
        {L"Game", L"Game"},
        {L"C:\\My.Games\\Game", L"Game"},
        {L"C:\\Games\\Game.", L"Game"},
        {L"C:\\Games\\", L""},
        {L".exe", L""},
        {L"C:\\Games\\.exe", L""},
        {L"", L""},
        {L"C:\\Games\\My Game.exe", L"My Game"},
    };
    for (const auto& [path, stem] : cases) {
        // Narrowing the path character by character serves only the failure message and suits the
        // table's ASCII paths.
        EXPECT_EQ(FileStem(path), stem) << std::string(path.begin(), path.end());
    }
}

} // namespace
