// The add flow in process, with a stand-in Game Explorer so that the Windows build runs the
// same tests: the lines on each channel in their order, the scope and install directory it
// registers with, and the task shortcuts it makes from the task lines.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "arg_list.h"
#include "flows.h"
#include "game_explorer_fakes.h"
#include "game_tasks.h"
#include "game_tasks_test_support.h"
#include "missing_windows_declarations.h"
#include "parent_directory.h"
#include "platform.h"
#include "recording_line_sink.h"

namespace {

// The folder of this path, C:\Games\G, is what the flow must work out as the install directory.
// The expected debug lines, registration fields and error texts below spell the same path out by
// hand, so a change here has to be repeated there.
const wchar_t kBinary[] = L"C:\\Games\\G\\g.exe";

// What one run wrote, kept apart by channel. Text on the two standard streams ends its lines with
// a bare "\n", while the debug lines end with "\r\n", so the same message is expected in two
// spellings.
struct FlowRun {
    std::string standardOutput;
    std::string standardError;
    // Each entry pairs a channel number with its text: 0 for DebugOut, 1 for DebugErr. Both
    // channels share one list, so a comparison also checks how their lines interleave.
    std::vector<DebugLine> debugLines;
};

// Builds expected lines for channel 0 and adds the "\r\n" itself, so callers pass bare text. Lines
// for channel 1 are pushed by hand with their own line end.
std::vector<DebugLine> Out(std::initializer_list<std::string> lines) {
    std::vector<DebugLine> debugLines;
    for (const std::string& line : lines) {
        debugLines.push_back({0, line + "\r\n"});
    }
    return debugLines;
}

// The first list is taken by value and extended in place, so a shared constant such as kRegistered
// can be passed again and again without growing.
std::vector<DebugLine> Joined(std::vector<DebugLine> first, const std::vector<DebugLine>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The debug lines before the task loop of a run for all users of kBinary.
const std::vector<DebugLine> kRegistered =
    Out({"User: all", "bin:C:\\Games\\G\\g.exe", "install:C:\\Games\\G",
         "Game added. Adding tasks..."});

class AddFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its apartment or its registered fake.
        ASSERT_TRUE(apartment_.Initialized());
        ASSERT_EQ(registration_.Result(), S_OK);
        // A fresh identifier each time: the Windows build's folders outlive the test.
        ASSERT_EQ(CoCreateGuid(&fake_.assignedId), S_OK);
    }
    // Runs after a failed assertion too. It clears up under the identifier the fake holds at that
    // moment, so a test that changes assignedId on the way must remove the earlier folder itself.
    void TearDown() override { RemoveGameTasks(&fake_.assignedId); }

    // Velmora.exe -add <arguments...>
    FlowRun Run(std::vector<std::wstring> arguments) {
        // The 1 given to RunAddFlow is the index of "-add" in this list. The scope word therefore
        // stands at 2, the binary path at 3, and task lines start at 4.
        ArgList args{L"Velmora.exe", L"-add"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // The recorded list is shared by all runs in the process. Without this, a second Run in
        // the same test would also return the lines of the first.
        RecordedDebugLines().clear();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        {
            // The inner block ends the life of this object as soon as the flow has returned,
            // before the captured output is read.
            LiveCountsUnchanged counts;
            // Starts as zero and is dropped after the run. The tests look for shortcuts under
            // fake_.assignedId instead, the identifier the fake hands out when the registration
            // succeeds.
            GUID id = {};
            RunAddFlow(args, 1, &id);
        }
        FlowRun run;
        // Both captures must be collected on every run: GoogleTest allows one capture per stream
        // at a time, and the next Run would abort the process if one were still open.
        run.standardError = ::testing::internal::GetCapturedStderr();
        run.standardOutput = ::testing::internal::GetCapturedStdout();
        // A copy, so that the result keeps its lines when the next Run clears the shared list.
        run.debugLines = RecordedDebugLines();
        return run;
    }
    // Looks in the folder for all users. A run with "current" puts its shortcuts under
    // CSIDL_LOCAL_APPDATA, so a test of that scope has to build the path with GameFolder.
    std::wstring Task(const std::wstring& below) const {
        return GameFolder(CSIDL_COMMON_APPDATA, fake_.assignedId) + L"\\" + below;
    }

    // The order of these four members matters. The registration needs a thread in an apartment and
    // a live fake, so it is declared last and destroyed first, followed by the fake, the apartment
    // and the machine.
    TemporaryMachine machine_;
    ComApartment apartment_;
    FakeGameExplorer fake_;
    FakeGameExplorerRegistration registration_{fake_};
};

// Follows one play task through everything it leaves behind: the text on each channel, the
// arguments of AddGame and the fields of the stored shortcut.
TEST_F(AddFlowTest, OneTaskForAllUsers) {
    const FlowRun run = Run({L"all", kBinary, L"Play;C:\\Games\\G\\g.exe;play"});
    EXPECT_EQ(run.standardOutput, "task Play added at 0\n");
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.debugLines, Joined(kRegistered, Out({"Task line: Play;C:\\Games\\G\\g.exe;play",
                                                       "task Play added at 0"})));

    EXPECT_EQ(fake_.addCalls, 1);
    EXPECT_EQ(fake_.addedBinaryPath, kBinary);
    // The registered directory has no separator at its end, while the shortcut's working directory
    // below keeps one. The two are checked as separate spellings of the same folder.
    EXPECT_EQ(fake_.addedInstallDirectory, L"C:\\Games\\G");
    EXPECT_EQ(fake_.addedScope, GIS_ALL_USERS);
    // The 0 is the task's index among the play tasks, the same number that "task Play added at 0"
    // reports.
    const ShortcutFields play = ReadShortcut(Task(L"PlayTasks\\0\\Play.lnk"));
    ASSERT_EQ(play.loaded, S_OK);
    EXPECT_EQ(play.target, kBinary);
    EXPECT_EQ(play.workingDirectory, L"C:\\Games\\G\\");
    EXPECT_EQ(play.arguments, L"");
}

// The whole word is compared without regard to case. "currentuser" merely begins with it and
// "everyone" is no known word, and both register for all users rather than being refused.
TEST_F(AddFlowTest, OnlyTheWordCurrentInAnyCaseMeansTheCurrentUser) {
    const struct {
        const wchar_t* word;
        int scope;
    } cases[] = {{L"current", GIS_CURRENT_USER}, {L"CURRENT", GIS_CURRENT_USER},
                 {L"Current", GIS_CURRENT_USER}, {L"all", GIS_ALL_USERS},
                 {L"ALL", GIS_ALL_USERS},        {L"everyone", GIS_ALL_USERS},
                 {L"currentuser", GIS_ALL_USERS}};
    for (const auto& c : cases) {
        const FlowRun run = Run({c.word, kBinary, L"Play;C:\\Games\\G\\g.exe;play"});
        // On a mismatch the message shows the first debug line, "User: ...", which tells how the
        // flow read the word.
        EXPECT_EQ(fake_.addedScope, c.scope) << run.debugLines.front().text;
        EXPECT_EQ(run.standardOutput, "task Play added at 0\n");
        const int folder = c.scope == GIS_CURRENT_USER ? CSIDL_LOCAL_APPDATA : CSIDL_COMMON_APPDATA;
        EXPECT_TRUE(ExistsOnHost(machine_, GameFolder(folder, fake_.assignedId) +
                                               L"\\PlayTasks\\0\\Play.lnk"));
        // All the cases share the one identifier drawn in SetUp. If the shortcut made for
        // "current" stayed, the check for "CURRENT" would pass even when that run made none.
        RemoveGameTasks(&fake_.assignedId);
    }
}

TEST_F(AddFlowTest, WithoutTaskLinesTheFlowEndsAfterRegistering) {
    const FlowRun run = Run({L"current", L"C:\\Games\\X\\"});
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.debugLines, Out({"User: current", "bin:C:\\Games\\X\\", "install:C:\\Games\\X",
                                   "Game added. Adding tasks..."}));
}

TEST_F(AddFlowTest, AFailedRegistrationStopsBeforeAnyTask) {
    fake_.addResult = E_ACCESSDENIED;
    const FlowRun run = Run({L"all", kBinary, L"Play;C:\\Games\\G\\g.exe;play"});
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "C:\\Games\\G\\g.exe not added.\n");
    // Takes kRegistered without its last line, "Game added. Adding tasks...". The user, bin and
    // install lines are written before the Game Explorer answers, so they remain, and the failure
    // follows on channel 1.
    std::vector<DebugLine> expected(kRegistered.begin(), kRegistered.end() - 1);
    expected.push_back({1, "C:\\Games\\G\\g.exe not added.\r\n"});
    EXPECT_EQ(run.debugLines, expected);
    // Not even the game's own folder may exist, which shows that the flow ended before it reached
    // the task line.
    EXPECT_FALSE(ExistsOnHost(machine_, GameFolder(CSIDL_COMMON_APPDATA, fake_.assignedId)));
}

// One shortcut a case expects to find, as a path below the folder for all users.
struct Shortcut {
    std::wstring below; // the game's folder
    std::wstring arguments;
    // Empty means not compared. Most cases use the relative "x.exe", whose stored form depends on
    // how it is made full, so they leave this out.
    std::wstring target = L""; // checked where given (a relative one is stored made full)
};

struct TaskLinesCase {
    const char* name;
    // The command line arguments after the binary path, one task line in each.
    std::vector<std::wstring> lines;
    std::string standardOutput;
    std::string standardError;
    std::vector<DebugLine> taskDebugLines; // after "Game added. Adding tasks..."
    // An empty list is a check of its own: the test then expects that the game has no folder at
    // all.
    std::vector<Shortcut> shortcuts;
};

// The debug lines of a task line that gives no task: its own line on DebugOut, then the
// failure on DebugErr.
std::vector<DebugLine> Skipped(const std::string& line, const std::string& debugLine,
                               const std::string& reason) {
    std::vector<DebugLine> lines = Out({"Task line: " + line, debugLine});
    // The message repeats the task line unchanged. For "Name;x.exe" it reads "task line Name;x.exe
    // not added. Too few parameters", while the debug line before it has its own wording of the
    // reason.
    lines.push_back({1, "task line " + line + " not added. " + reason + "\r\n"});
    return lines;
}

// The debug lines of a task whose creation failed.
std::vector<DebugLine> NotAdded(const std::string& line, const std::string& name) {
    // Here the line was split and its name accepted, so the failure names the task and not the
    // whole line, unlike in Skipped.
    std::vector<DebugLine> lines = Out({"Task line: " + line});
    lines.push_back({1, "task " + name + " not added.\r\n"});
    return lines;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TaskLinesCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TaskLinesCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<TaskLinesCase> TaskLinesCases() {
    // CON is a reserved device name on Windows, and the case relies on its shortcut failing. Play
    // comes second on the command line yet gets index 0, because a failed task does not use up a
    // number.
    const std::vector<DebugLine> failed =
        Joined(NotAdded("CON;x.exe;play", "CON"),
               Out({"Task line: Play;x.exe;play", "task Play added at 0"}));
    // Play and support tasks are numbered separately, in command line order. In the first row A
    // takes play 0, B takes support 0 because "SUPPORT" matches in any case, and C takes play 1
    // because any other third field means play. The remaining rows vary one part of the line
    // syntax each.
    return {
        {"PlaySupportPlayInOrder",
         {L"A;x.exe;play", L"B;x.exe;SUPPORT", L"C;x.exe;anything"},
         "task A added at 0\ntask B added at 0\ntask C added at 1\n",
         "",
         Out({"Task line: A;x.exe;play", "task A added at 0", "Task line: B;x.exe;SUPPORT",
              "task B added at 0", "Task line: C;x.exe;anything", "task C added at 1"}),
         {{L"PlayTasks\\0\\A.lnk", L""},
          {L"SupportTasks\\0\\B.lnk", L""},
          {L"PlayTasks\\1\\C.lnk", L""}}},
        {"AFailedTaskLeavesItsIndexFree",
         {L"CON;x.exe;play", L"Play;x.exe;play"},
         "task Play added at 0\n",
         "task CON not added.\n",
         failed,
         {{L"PlayTasks\\0\\Play.lnk", L""}}},
        // A line that gives no task is reported on standard error, subject first, besides its
        // old lines: an installer sees no other sign of it.
        {"TooFewFields",
         {L"Name;x.exe", L"Name;x.exe;", L"Name"},
         "",
         "task line Name;x.exe not added. Too few parameters\n"
         "task line Name;x.exe; not added. Too few parameters\n"
         "task line Name not added. Too few parameters\n",
         Joined(Joined(Skipped("Name;x.exe", "Skipped because of too few parameters",
                               "Too few parameters"),
                       Skipped("Name;x.exe;", "Skipped because of too few parameters",
                               "Too few parameters")),
                Skipped("Name", "Skipped because of too few parameters", "Too few parameters")),
         {}},
        {"ABlankThirdFieldMakesAPlayTask",
         {L"Name;x.exe; "},
         "task Name added at 0\n",
         "",
         Out({"Task line: Name;x.exe; ", "task Name added at 0"}),
         {{L"PlayTasks\\0\\Name.lnk", L""}}},
        {"EmptyBlankAndQuotedNames",
         {L";x.exe;support", L"  ;x.exe;play", L"\"Quoted\";x.exe;play"},
         "Task name is empty\nTask name is empty\nTask name is empty\n",
         "task line ;x.exe;support not added. Task name is empty\n"
         "task line   ;x.exe;play not added. Task name is empty\n"
         "task line \"Quoted\";x.exe;play not added. Task name is empty\n",
         Joined(
             Joined(Skipped(";x.exe;support", "Task name is empty. Skipped", "Task name is empty"),
                    Skipped("  ;x.exe;play", "Task name is empty. Skipped", "Task name is empty")),
             Skipped("\"Quoted\";x.exe;play", "Task name is empty. Skipped", "Task name is empty")),
         {}},
        // An empty target would make a shortcut to nothing: the task is not added and its index
        // stays free. A quoted path field gives an empty token before the quoted text, so its
        // target is empty too; the quoted span written right after the name is the path.
        {"AnEmptyTargetIsNotAddedAndKeepsItsIndex",
         {L"Play;;play", L"Quoted;\"C:\\Games\\E\\quest.exe\";play", L"Next;x.exe;play"},
         "task Next added at 0\n",
         "task Play not added.\ntask Quoted not added.\n",
         Joined(Joined(NotAdded("Play;;play", "Play"),
                       NotAdded("Quoted;\"C:\\Games\\E\\quest.exe\";play", "Quoted")),
                Out({"Task line: Next;x.exe;play", "task Next added at 0"})),
         {{L"PlayTasks\\0\\Next.lnk", L""}}},
        // An apostrophe opens a quoted span that never closes: the rest of the line is dropped.
        // Double quotes around the path, right after the name and right before the kind, carry
        // it whole.
        {"ApostropheInThePath",
         {L"Play;C:\\L'Editeur\\quest.exe;play", L"Play \"C:\\L'Editeur\\quest.exe\" play"},
         "task Play added at 0\n",
         "task line Play;C:\\L'Editeur\\quest.exe;play not added. Too few parameters\n",
         Joined(Skipped("Play;C:\\L'Editeur\\quest.exe;play",
                        "Skipped because of too few parameters", "Too few parameters"),
                Out({"Task line: Play \"C:\\L'Editeur\\quest.exe\" play", "task Play added at 0"})),
         {{L"PlayTasks\\0\\Play.lnk", L"", L"C:\\L'Editeur\\quest.exe"}}},
        // Arguments in double quotes after the kind keep an apostrophe and a ';'.
        {"QuotedArgumentsKeepAnApostropheAndASemicolon",
         {L"Play \"x.exe\" play \"-n=L'x;y\""},
         "task Play added at 0\n",
         "",
         Out({"Task line: Play \"x.exe\" play \"-n=L'x;y\"", "task Play added at 0"}),
         {{L"PlayTasks\\0\\Play.lnk", L"-n=L'x;y"}}},
        {"BlanksAroundFieldsAreDropped",
         {L" Manual ;  x.exe  ; Support ;  -page 2  "},
         "task Manual added at 0\n",
         "",
         Out({"Task line:  Manual ;  x.exe  ; Support ;  -page 2  ", "task Manual added at 0"}),
         {{L"SupportTasks\\0\\Manual.lnk", L"-page 2"}}},
        {"AFifthFieldIsIgnoredAndABlankFourthMeansNoArguments",
         {L"A;x.exe;play;-a;-b", L"B;x.exe;play; "},
         "task A added at 0\ntask B added at 1\n",
         "",
         Out({"Task line: A;x.exe;play;-a;-b", "task A added at 0", "Task line: B;x.exe;play; ",
              "task B added at 1"}),
         {{L"PlayTasks\\0\\A.lnk", L"-a"}, {L"PlayTasks\\1\\B.lnk", L""}}},
    };
}

// The fixture derives from plain ::testing::Test, so the parameter comes in through
// WithParamInterface. Each row thereby gets a fresh machine, fake and identifier.
class AddFlowTaskLinesTest : public AddFlowTest,
                             public ::testing::WithParamInterface<TaskLinesCase> {};

TEST_P(AddFlowTaskLinesTest, LinesBecomeTasksOrSayWhyNot) {
    const TaskLinesCase& c = GetParam();
    // The scope has to be "all" here: kRegistered begins with "User: all", and Task looks in the
    // folder for all users.
    std::vector<std::wstring> arguments{L"all", kBinary};
    arguments.insert(arguments.end(), c.lines.begin(), c.lines.end());
    const FlowRun run = Run(arguments);
    EXPECT_EQ(run.standardOutput, c.standardOutput);
    EXPECT_EQ(run.standardError, c.standardError);
    EXPECT_EQ(run.debugLines, Joined(kRegistered, c.taskDebugLines));
    for (const Shortcut& shortcut : c.shortcuts) {
        const ShortcutFields fields = ReadShortcut(Task(shortcut.below));
        // Copying the wide characters one by one into a narrow string works because the paths in
        // the table are plain ASCII. A failure does not end the loop, so the other shortcuts are
        // still checked.
        EXPECT_EQ(fields.loaded, S_OK) << std::string(shortcut.below.begin(), shortcut.below.end());
        EXPECT_EQ(fields.arguments, shortcut.arguments);
        if (!shortcut.target.empty()) {
            EXPECT_EQ(fields.target, shortcut.target);
        }
    }
    // Without this, a row in which every line is refused would prove nothing about the disk, since
    // the loop above has nothing to visit.
    if (c.shortcuts.empty()) {
        EXPECT_FALSE(ExistsOnHost(machine_, GameFolder(CSIDL_COMMON_APPDATA, fake_.assignedId)));
    }
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TaskLines, AddFlowTaskLinesTest, ::testing::ValuesIn(TaskLinesCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Either slash counts as a separator, and whichever comes last decides: C:\Games/X\x.exe is cut at
// the final backslash and gives C:\Games/X. A colon is no separator, so C:x.exe gives an empty
// string, and so does \x.exe, where nothing stands before the separator.
TEST(ParentDirectoryTest, EverythingBeforeTheLastSeparator) {
    const struct {
        const wchar_t* path;
        const wchar_t* parent;
    } cases[] = {
        {L"C:\\Games\\X\\x.exe", L"C:\\Games\\X"},
        {L"C:/Games/X/x.exe", L"C:/Games/X"},
        {L"C:\\Games/X\\x.exe", L"C:\\Games/X"},
        {L"C:/Games\\X/x.exe", L"C:/Games\\X"},
        {L"C:\\Games\\X\\", L"C:\\Games\\X"},
        {L"x.exe", L""},
        {L"C:x.exe", L""},
        {L"\\x.exe", L""},
        {L"", L""},
        {L"\\\\server\\share", L"\\\\server"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParentDirectory(c.path), c.parent);
    }
}

} // namespace
