// The remove flow in process, with a stand-in WMI and Game Explorer so that the Windows build
// runs the same tests: when it looks the identifier up, what it removes, and every line on its
// channel in its order.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "arg_list.h"
#include "com_ptr.h"
#include "flows.h"
#include "game_explorer_fakes.h"
#include "installed_game_lookup_fakes.h"
#include "platform.h"
#include "recording_line_sink.h"
#include "temporary_machine.h"

namespace {

const wchar_t kFoundKeyForm[] = L"{8D3A61F2-5C0B-4E47-9A1E-2F6C3B7D9E41}";
const GUID kFoundId = {
    0x8D3A61F2, 0x5C0B, 0x4E47, {0x9A, 0x1E, 0x2F, 0x6C, 0x3B, 0x7D, 0x9E, 0x41}};
// Differs from kFoundId, so the identifier that reaches the removal shows whether it was given or
// looked up.
const GUID kGivenId = {
    0x5E1A7C3D, 0x0B2F, 0x4A6E, {0x9D, 0x18, 0x27, 0x3C, 0x4B, 0x5A, 0x69, 0x78}};

const std::string kPath = "C:\\Games\\Quest\\quest.exe";

struct Stands {
    FakeWmi wmi;
    FakeGameExplorer explorer;
};

struct RemoveCase {
    const char* name;
    // GUID_NULL makes the flow look the identifier up; any other value here is used as it is.
    GUID id;                            // the driver's identifier
    std::function<void(Stands&)> setup; // how the stand-ins answer
    std::string standardOutput;         // the flow's own
    std::string standardError;
    std::vector<DebugLine> debugLines; // the flow's own
    int removeCalls;
    GUID removedId;
};

// The number tells the channel's two kinds of line apart: 0 for those that belong with standard
// output, 1 for those of standard error. Channel lines end in \r\n, while the expected standard
// output and error end in \n.
DebugLine Out(const std::string& line) {
    return {0, line + "\r\n"};
}
DebugLine Err(const std::string& line) {
    return {1, line + "\r\n"};
}

const auto kGameFound = [](Stands& s) { s.wmi.AddGame(kFoundKeyForm); };

// The "Bin path" and "Retrieving GUID" lines go to the debug channel alone. The third case has a
// game to find although an identifier is given, so a needless lookup would show. In the last case
// the tasks are reported removed before the registration fails, and that line stays.
const RemoveCase kCases[] = {
    {"looked up, tasks and registration removed",
     GUID_NULL,
     kGameFound,
     kPath + " tasks removed.\n" + kPath + " removed.\n",
     "",
     {Out("Bin path: " + kPath), Out("Retrieving GUID... "), Out(kPath + " tasks removed."),
      Out(kPath + " removed.")},
     1,
     kFoundId},
    {"not found: nothing removed",
     GUID_NULL,
     [](Stands&) {},
     "",
     kPath + " not removed. Cannot retrieve information\n",
     {Out("Bin path: " + kPath), Out("Retrieving GUID... "),
      Err(kPath + " not removed. Cannot retrieve information")},
     0,
     GUID_NULL},
    {"given identifier: no lookup",
     kGivenId,
     kGameFound,
     kPath + " tasks removed.\n" + kPath + " removed.\n",
     "",
     {Out("Bin path: " + kPath), Out(kPath + " tasks removed."), Out(kPath + " removed.")},
     1,
     kGivenId},
    {"registration not removed",
     kGivenId,
     [](Stands& s) { s.explorer.removeResult = E_ACCESSDENIED; },
     kPath + " tasks removed.\n",
     kPath + " not removed. Cannot remove\n",
     {Out("Bin path: " + kPath), Out(kPath + " tasks removed."),
      Err(kPath + " not removed. Cannot remove")},
     1,
     kGivenId},
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const RemoveCase& c, std::ostream* out) {
    *out << c.name;
}

class RemoveFlowTest : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(RemoveFlowTest, LinesAndRemovals) {
    TemporaryMachine machine;
    const RemoveCase& c = GetParam();
    ComApartment apartment;
    ASSERT_TRUE(apartment.Initialized());
    {
        Stands stands;
        ASSERT_EQ(stands.wmi.Registered(), S_OK);
        FakeGameExplorerRegistration explorer(stands.explorer);
        ASSERT_EQ(explorer.Result(), S_OK);
        c.setup(stands);

        // Velmora.exe -del <path> <ignored>; the identifier stands for what -guid: gave.
        const ArgList args = {L"Velmora.exe", L"-del", L"C:\\Games\\Quest\\quest.exe", L"ignored"};
        // A copy, because the flow takes the address and the case table is const.
        GUID id = c.id;
        // Drops lines recorded earlier, so that the comparison below sees only what this run of
        // the flow wrote.
        RecordedDebugLines().clear();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        RunRemoveFlow(args, 1, &id);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.standardError);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.standardOutput);
        EXPECT_EQ(RecordedDebugLines(), c.debugLines);

        // Asking the factory for an instance is the sign of a lookup: one when the driver gave no
        // identifier, none when it did.
        EXPECT_EQ(stands.wmi.factory.instancesAsked, IsEqualGUID(c.id, GUID_NULL) ? 1 : 0);
        EXPECT_EQ(stands.explorer.removeCalls, c.removeCalls);
        // Without a removal call there is no removed identifier to compare.
        if (c.removeCalls > 0) {
            EXPECT_TRUE(IsEqualGUID(stands.explorer.removedId, c.removedId));
        }
        EXPECT_TRUE(stands.wmi.AllReleased());
        // A reference the flow had taken and kept would leave the count above one.
        EXPECT_EQ(stands.explorer.references, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveFlowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RemoveCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so every other character becomes an underscore: "not found:
                             // nothing removed" gives "not_found__nothing_removed". Names must
                             // stay distinct after this change.
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 // The cast matters where char is signed: isalnum is undefined for
                                 // negative values other than EOF.
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

} // namespace
