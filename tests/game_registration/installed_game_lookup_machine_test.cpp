// The lookup against the simulated machine's WMI: a path finds its game whatever its case, a
// path that tries to widen the query finds nothing and leaves the store as it was, and the
// lookup leaves no object or string behind.

#include <gtest/gtest.h>

#include <string>

#include "core/windows_codes.h"
#include "installed_game_lookup.h"
#include "services/games/game_store.h"
#include "temporary_machine.h"
#include "winsim/testing.h"
#include "winsim/windows.h"

namespace {

const GUID kQuestId = {
    0x8D3A61F2, 0x5C0B, 0x4E47, {0x9A, 0x1E, 0x2F, 0x6C, 0x3B, 0x7D, 0x9E, 0x41}};
const GUID kOtherId = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
// Preloaded into the output before lookups that must fail: finding it unchanged afterwards shows
// that a failed lookup leaves the caller's identifier alone. It is not GUID_NULL, so clearing the
// output would show too.
const GUID kCallerId = {
    0x0BADF00D, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A}};
const wchar_t kQuestPath[] = L"C:\\Games\\Quest\\quest.exe";

// The lookup's answer and identifier, checking that it left no object or string behind.
HRESULT Lookup(const wchar_t* path, GUID& id) {
    // Counted before and after the call, so objects the test already holds cancel out. Failed
    // lookups are held to the same balance as successful ones.
    const long objects = winsim::LiveObjectCount();
    const long strings = winsim::LiveStringCount();
    const HRESULT result = LookupInstalledGameId(path, &id);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function returning HRESULT.
    EXPECT_EQ(winsim::LiveObjectCount(), objects);
    EXPECT_EQ(winsim::LiveStringCount(), strings);
    return result;
}

TEST(LookupOnMachineTest, FindsTheGameByItsPathInAnyCase) {
    TemporaryMachine machine{WindowsVersion::Seven};
    ASSERT_EQ(winsim::core::Win32CodeOf(winsim::services::WriteRegisteredGame(
                  {kQuestId, kQuestPath, L"C:\\Games\\Quest", winsim::services::kScopeAllUsers,
                   L"Quest"})),
              ERROR_SUCCESS);
    GUID id = GUID_NULL;
    EXPECT_EQ(Lookup(L"c:\\GAMES\\quest\\Quest.exe", id), S_OK);
    EXPECT_TRUE(IsEqualGUID(id, kQuestId));

    id = kCallerId;
    // The whole path must match: neither the path without its extension nor the install folder,
    // which the stored game also holds, is enough.
    EXPECT_EQ(Lookup(L"C:\\Games\\Quest\\quest", id), E_FAIL);
    EXPECT_EQ(Lookup(L"C:\\Games\\Quest", id), E_FAIL);
    EXPECT_TRUE(IsEqualGUID(id, kCallerId));
}

TEST(LookupOnMachineTest, APathWithQuotesMatchesNothingAndBreaksNothing) {
    TemporaryMachine machine{WindowsVersion::Seven};
    // Without a stored game, every lookup below would fail simply for want of a match and the test
    // would prove nothing.
    ASSERT_EQ(winsim::core::Win32CodeOf(winsim::services::WriteRegisteredGame(
                  {kQuestId, kQuestPath, L"C:\\Games\\Quest", winsim::services::kScopeAllUsers,
                   L"Quest"})),
              ERROR_SUCCESS);
    // Pasted unescaped between double quotes, the first entry would end the literal after x and
    // add a condition naming the stored path. A trailing backslash would instead escape the
    // closing quote.
    const wchar_t* const paths[] = {
        L"x\" OR GDFBinaryPath = \"C:\\Games\\Quest\\quest.exe",
        L"C:\\Games\\Quest\\quest.exe\" OR \"1\" = \"1",
        L"\" OR InstallScope = \"3",
        L"C:\\Games\\Quest\\quest.exe\\",
        L"\"",
        L"\\",
        L"x' OR GDFBinaryPath = 'C:\\Games\\Quest\\quest.exe",
    };
    for (const wchar_t* path : paths) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(path)));
        // Set afresh for each path, so a value written by one lookup cannot carry over into the
        // next check.
        GUID id = kCallerId;
        EXPECT_EQ(Lookup(path, id), E_FAIL);
        EXPECT_TRUE(IsEqualGUID(id, kCallerId));
    }
    winsim::services::RegisteredGame game{};
    EXPECT_TRUE(winsim::services::FindRegisteredGame(kQuestId, game));
    std::vector<winsim::services::RegisteredGame> games;
    EXPECT_TRUE(winsim::services::ListRegisteredGames(games));
    EXPECT_EQ(games.size(), 1u);
}

TEST(LookupOnMachineTest, TwoGamesWithOnePathGiveTheOneListedFirst) {
    TemporaryMachine machine{WindowsVersion::Seven};
    ASSERT_EQ(winsim::core::Win32CodeOf(winsim::services::WriteRegisteredGame(
                  {kQuestId, kQuestPath, L"C:\\Games\\Quest", winsim::services::kScopeAllUsers,
                   L"Quest"})),
              ERROR_SUCCESS);
    // Same path in another case, stored second: the expected answer therefore cannot come from the
    // order of writing.
    ASSERT_EQ(winsim::core::Win32CodeOf(winsim::services::WriteRegisteredGame(
                  {kOtherId, L"C:\\GAMES\\QUEST\\QUEST.EXE", L"C:\\",
                   winsim::services::kScopeCurrentUser, L"Quest"})),
              ERROR_SUCCESS);
    // The current user's games come first.
    GUID id = GUID_NULL;
    EXPECT_EQ(Lookup(kQuestPath, id), S_OK);
    // The other game wins even though kQuestPath spells the first game's path exactly; an
    // exact-case match gets no preference.
    EXPECT_TRUE(IsEqualGUID(id, kOtherId));
}

} // namespace
