// winsim snapshot and winsim diff: each kind of change against the lines diff prints for it,
// the switches, the stat data by which diff reads only the files that changed, the snapshots'
// own store (names, overwrite, list, delete), and damaged snapshots, which are reported and
// never used.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Debian's xxHash, from its header alone: the hashes a snapshot's file holds.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "host_tree_reading.h"
#include "process.h"
#include "temporary_machine.h"
#include "winsim/registry.h"

namespace {

namespace fs = std::filesystem;

// Runs the winsim command as a child process against a throwaway machine and compares its output,
// error text and exit code with literal expectations. A test first creates a TemporaryMachine,
// then changes the registry through the Win32 calls and the files through std::filesystem, both
// inside the test process, and runs winsim in between to take and compare snapshots. The two sides
// meet in the folder named by WINSIM_DIR, with drive_c and snapshots below it, so the helpers need
// that variable set. For diff, the tests expect exit code 0 for no change, 1 for changes and 2 for
// an error.
ProcessResult Winsim(const std::vector<std::string>& arguments) {
    return RunProgram(WINSIM_COMMAND_PATH, arguments);
}

// Opens the key or creates it along with its missing parents, so a case may start from a bare
// path. The ASSERT macros return from this helper alone: the calling test carries on after a
// failure, which is still recorded.
void SetValue(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type,
              const std::vector<BYTE>& data) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(
        RegSetValueExW(handle, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
    RegCloseKey(handle);
}

// The type may also be REG_EXPAND_SZ or REG_MULTI_SZ, as the bytes are stored the same way. Text
// with nulls inside must come as a wstring of explicit length, because a plain literal would end
// at the first null.
void SetText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
             DWORD type = REG_SZ) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    // The + 1 takes in the null that c_str() guarantees after the text. For the list a\0b\0, four
    // characters long, that fifth character is the empty string that ends a REG_MULTI_SZ.
    SetValue(root, key, name, type,
             std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t)));
}

void SetDword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    SetValue(root, key, name, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof value));
}

// Makes a key without values, which SetValue cannot do. A key that exists already is opened and
// left as it is.
void CreateKey(HKEY root, const std::wstring& key) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// Deletes the key with everything below it. RegDeleteKeyW would refuse a key that has subkeys,
// such as the one in the KeyRemoved case.
void DeleteKey(HKEY root, const std::wstring& key) {
    ASSERT_EQ(SHDeleteKeyW(root, key.c_str()), ERROR_SUCCESS);
}

// Opens the key rather than creating it, so a mistyped path fails here instead of adding a key
// that the next diff would print.
void DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WRITE, &handle), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(handle, name.c_str()), ERROR_SUCCESS);
    RegCloseKey(handle);
}

// A file below drive C: of the current machine, its folders made.
fs::path DriveC(const std::string& relative) {
    // Takes forward slashes and UTF-8 in the relative path. WINSIM_DIR must be set, since a path
    // cannot be built from the null getenv returns otherwise.
    return fs::path(std::getenv("WINSIM_DIR")) / "drive_c" / fs::u8path(relative);
}

// Replaces the whole content of an existing file. Folders made on the way are changes too: writing
// Games/Quest/quest.exe on a fresh machine gives three added lines, not one.
void WriteFile(const std::string& relative, const std::string& content) {
    const fs::path path = DriveC(relative);
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a winsim process can read it.
    std::ofstream(path, std::ios::binary) << content;
}

// A fixed distance from the file clock's epoch. Giving it to a file before and after a rewrite
// keeps "last-write time" out of the expected line.
const fs::file_time_type kSomeTime = fs::file_time_type(std::chrono::hours(24 * 365 * 50));
// In the past (kSomeTime may lie in the future, which makes a file racily clean for ever).
const fs::file_time_type kLastYear =
    fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);

// The time is set after the content, because writing would move it to now again.
void WriteFileTimed(const std::string& relative, const std::string& content,
                    fs::file_time_type lastWriteTime) {
    WriteFile(relative, content);
    fs::last_write_time(DriveC(relative), lastWriteTime);
}

// Waits into the next second, so that what was changed before is older than a snapshot taken
// next and not racily clean: diff then goes by the files' stat data alone.
void WaitForTheNextSecond() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The remainder is the part of the current second already gone. At 12.300 s this sleeps 0.700
    // s plus 0.050 s and wakes at about 13.050 s; the extra 50 ms keep the wake-up clear of the
    // boundary.
    std::this_thread::sleep_for(std::chrono::seconds(1) - now % std::chrono::seconds(1) +
                                std::chrono::milliseconds(50));
}

// The content hash a snapshot records, as diff /json prints it.
std::string ContentHashHex(const std::string& content) {
    const XXH128_hash_t hash = XXH3_128bits(content.data(), content.size());
    // Room for 32 digits and the null. The high half comes first, and each half is padded to 16
    // digits, so leading zeros are kept and the halves cannot run together.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return text;
}

// One row of the table below. The steps are functions because the table is built before any test
// runs, when there is no machine yet to act on.
struct ChangeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    std::function<void()> before; // the machine the snapshot records
    std::function<void()> change; // what happens afterwards
    std::string lines;            // what winsim diff prints
};

// GoogleTest finds this by argument-dependent lookup when it describes a parameter. Without it, a
// failure would show the struct as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

// The same key twice: relative to its root in wide characters for the registry calls, and with the
// root's name in UTF-8 as diff prints it. Change both together.
const std::wstring kDemo = L"Software\\Demo";
const std::string kDemoKey = "HKEY_CURRENT_USER\\Software\\Demo";

// In the expected lines + is added, - is removed and ~ is changed in place. Values are indented
// below their key, a changed value is a - line followed by a + line, and a folder's path ends in a
// backslash. The rows use kDemo and kDemoKey while the table is being built, so those must stay
// defined above it.
const ChangeCase kChangeCases[] = {
    {"KeyAdded", [] {}, [] { SetText(HKEY_CURRENT_USER, kDemo + L"\\Sub", L"Name", L"text"); },
     "+ " + kDemoKey + "\n+ " + kDemoKey + "\\Sub\n+     Name    REG_SZ    text\n"},
    {"KeyRemoved",
     [] {
         // Written as Software but expected as SOFTWARE: key lookup ignores case, and diff prints
         // the name as the machine stores it.
         SetDword(HKEY_LOCAL_MACHINE, L"Software\\Demo", L"Count", 3);
         // A subkey without values still gets its own line when the key above it is deleted.
         CreateKey(HKEY_LOCAL_MACHINE, L"Software\\Demo\\Empty");
     },
     [] { DeleteKey(HKEY_LOCAL_MACHINE, L"Software\\Demo"); },
     "- HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo\n-     Count    REG_DWORD    0x3\n"
     "- HKEY_LOCAL_MACHINE\\SOFTWARE\\Demo\\Empty\n"},
    {"ValueAdded", [] { CreateKey(HKEY_CURRENT_USER, kDemo); },
     [] { SetText(HKEY_CURRENT_USER, kDemo, L"", L"default"); },
     "~ " + kDemoKey + "\n+     (Default)    REG_SZ    default\n"},
    {"ValueRemoved",
     [] { SetText(HKEY_CURRENT_USER, kDemo, L"List", std::wstring(L"a\0b\0", 4), REG_MULTI_SZ); },
     [] { DeleteValue(HKEY_CURRENT_USER, kDemo, L"List"); },
     "~ " + kDemoKey + "\n-     List    REG_MULTI_SZ    a\\0b\n"},
    {"TypeChanged", [] { SetText(HKEY_CURRENT_USER, kDemo, L"Count", L"7"); },
     [] { SetDword(HKEY_CURRENT_USER, kDemo, L"Count", 7); },
     "~ " + kDemoKey + "\n-     Count    REG_SZ    7\n+     Count    REG_DWORD    0x7\n"},
    {"DataChanged", [] { SetText(HKEY_CURRENT_USER, kDemo, L"Path", L"C:\\Old"); },
     [] { SetText(HKEY_CURRENT_USER, kDemo, L"Path", L"C:\\New"); },
     "~ " + kDemoKey + "\n-     Path    REG_SZ    C:\\Old\n+     Path    REG_SZ    C:\\New\n"},
    {"KeyRenamedInCaseOnly", [] { SetDword(HKEY_CURRENT_USER, L"Software\\demo", L"Count", 1); },
     [] {
         // The key has to go first. Creating DEMO while demo exists would open the existing key
         // and keep its old spelling.
         DeleteKey(HKEY_CURRENT_USER, L"Software\\demo");
         // The value comes back exactly as it was, so the rename of the key is the one line
         // expected.
         SetDword(HKEY_CURRENT_USER, L"Software\\DEMO", L"Count", 1);
     },
     "~ HKEY_CURRENT_USER\\Software\\DEMO    (renamed from demo)\n"},
    {"ValueRenamedInCaseOnly", [] { SetDword(HKEY_CURRENT_USER, kDemo, L"count", 1); },
     [] {
         // Setting Count while count exists would write to the existing value and keep its name.
         // Unlike a key or a file, a value renamed in case is expected as a removed and an added
         // line.
         DeleteValue(HKEY_CURRENT_USER, kDemo, L"count");
         SetDword(HKEY_CURRENT_USER, kDemo, L"Count", 1);
     },
     "~ " + kDemoKey + "\n-     count    REG_DWORD    0x1\n+     Count    REG_DWORD    0x1\n"},
    {"FileAdded", [] {}, [] { WriteFile("Games/Quest/quest.exe", "MZ"); },
     "+ C:\\Games\\\n+ C:\\Games\\Quest\\\n+ C:\\Games\\Quest\\quest.exe\n"},
    {"FileRemoved", [] { WriteFile("Games/Quest/quest.exe", "MZ"); },
     [] { fs::remove_all(DriveC("Games/Quest")); },
     "- C:\\Games\\Quest\\\n- C:\\Games\\Quest\\quest.exe\n"},
    {"FileContentChanged", [] { WriteFileTimed("Games/game.ini", "level=1", kSomeTime); },
     [] { WriteFileTimed("Games/game.ini", "level=2", kSomeTime); },
     "~ C:\\Games\\game.ini    (content)\n"},
    // Rewritten with the same size and last-write time, older than the snapshot's second (so
    // not racily clean): only its change time tells it was rewritten.
    {"FileRewrittenWithTheSameSizeAndLastWriteTime",
     [] {
         WriteFileTimed("Games/game.ini", "level=1", kLastYear);
         WaitForTheNextSecond();
     },
     [] { WriteFileTimed("Games/game.ini", "level=2", kLastYear); },
     "~ C:\\Games\\game.ini    (content)\n"},
    {"FileShrankKeepingItsLastWriteTime",
     [] {
         // level=10 is 8 bytes and level=1 is 7, hence "size 8 -> 7". Both writes set the same
         // time, so the line does not mention it.
         WriteFileTimed("Games/game.ini", "level=10", kLastYear);
         WaitForTheNextSecond();
     },
     [] { WriteFileTimed("Games/game.ini", "level=1", kLastYear); },
     "~ C:\\Games\\game.ini    (size 8 -> 7, content)\n"},
    {"FileGrewAndWasWritten", [] { WriteFileTimed("Games/game.ini", "level=1", kSomeTime); },
     [] { WriteFile("Games/game.ini", "level=12"); },
     "~ C:\\Games\\game.ini    (size 7 -> 8, content, last-write time)\n"},
    {"FileRenamedInCaseOnly", [] { WriteFile("Games/readme.txt", "x"); },
     [] { fs::rename(DriveC("Games/readme.txt"), DriveC("Games/README.txt")); },
     "~ C:\\Games\\README.txt    (renamed from readme.txt)\n"},
    {"FolderLinkIsRecordedNotFollowed", [] { WriteFile("Games/Quest/quest.exe", "MZ"); },
     [] { fs::create_directory_symlink(DriveC("Games/Quest"), DriveC("Games/Link")); },
     "+ C:\\Games\\Link\n"},
    {"FileBecameFolder", [] { WriteFile("Games/Save", "x"); },
     [] {
         // The file must go before a folder can take its name. The expected result is a removal
         // and an addition, not a change, because a file and a folder are different kinds of
         // entry.
         fs::remove(DriveC("Games/Save"));
         fs::create_directory(DriveC("Games/Save"));
     },
     "- C:\\Games\\Save\n+ C:\\Games\\Save\\\n"},
    {"NonAsciiNames", [] { WriteFile("Spiele/alt.txt", "x"); },
     [] {
         // Characters of one, two and three UTF-8 bytes in a key's name, a value's name and its
         // data. The expected lines hold them as UTF-8, for example U+00DC as the bytes c3 9c.
         SetText(HKEY_CURRENT_USER, L"Software\\\u00dcbung \u65e5\u672c", L"Gr\u00fc\u00dfe",
                 L"\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439");
         // The literal is split after \x9f because a hex escape takes in every hex digit that
         // follows, and the next letter, e, is one. The expected lines below are split for the
         // same reason.
         WriteFile("Spiele/Stra\xc3\x9f"
                   "e \xe6\x97\xa5.txt",
                   "x");
     },
     "+ HKEY_CURRENT_USER\\Software\\\xc3\x9c"
     "bung \xe6\x97\xa5\xe6\x9c\xac\n"
     "+     Gr\xc3\xbc\xc3\x9f"
     "e    REG_SZ    "
     "\xd0\x97\xd0\xb4\xd1\x80\xd0\xb0\xd0\xb2\xd1\x81\xd1\x82\xd0\xb2\xd1\x83\xd0\xb9\n"
     "+ C:\\Spiele\\Stra\xc3\x9f"
     "e \xe6\x97\xa5.txt\n"},
};

// Expects a run that printed exactly this on standard output, nothing on standard error.
void ExpectRunExit(const ProcessResult& run, const std::string& standardOutput, int exitCode) {
    // These are EXPECT, not ASSERT, so one failing run shows its output, its error text and its
    // exit code together.
    EXPECT_EQ(run.standardOutput, standardOutput);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitCode, exitCode);
}

// Takes a snapshot and expects it to succeed quietly.
void TakeSnapshot(const std::string& name, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"snapshot", name};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ProcessResult run = Winsim(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;
    ASSERT_EQ(run.standardError, "");
    // rfind with position 0 can match at the very start alone, which makes this a test for a
    // prefix. What follows the colon is not checked.
    ASSERT_EQ(run.standardOutput.rfind("Took the snapshot " + name + ": ", 0), 0u)
        << run.standardOutput;
}

// The file bears the snapshot's name with nothing added. An empty name gives the snapshots folder
// itself, which is how the tests create it and list its content.
fs::path SnapshotFile(const std::string& name) {
    return fs::path(std::getenv("WINSIM_DIR")) / "snapshots" / name;
}

class DiffLinesTest : public ::testing::TestWithParam<ChangeCase> {};

// The first diff must print nothing, so the lines of the second can come from the change alone.
// The machine is made in the body, which gives each case a fresh one.
TEST_P(DiffLinesTest, PrintsTheChangeAndExitsWithOne) {
    TemporaryMachine machine;
    GetParam().before();
    TakeSnapshot("before");
    ExpectRun(Winsim({"diff", "before"}), "", ""); // nothing changed yet
    GetParam().change();
    const ProcessResult run = Winsim({"diff", "before"});
    EXPECT_EQ(run.standardOutput, GetParam().lines);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.exitCode, 1);
}

// Names each instance after its case instead of its index, so a single case can be picked with a
// test filter and inserting a row does not rename the others.
INSTANTIATE_TEST_SUITE_P(Changes, DiffLinesTest, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) {
                             return std::string(info.param.name);
                         });

// The changes are made out of order on purpose. Expected are HKEY_CURRENT_USER before
// HKEY_LOCAL_MACHINE, then files, with names sorted regardless of case.
TEST(DiffTest, OrderIsRegistryThenFilesEachByPathWhateverTheOrderOfTheChanges) {
    TemporaryMachine machine;
    TakeSnapshot("base");
    WriteFile("b.txt", "b");
    SetDword(HKEY_LOCAL_MACHINE, L"Software\\B", L"z", 1);
    WriteFile("A\\a.txt", "a");
    SetDword(HKEY_CURRENT_USER, L"Software\\b", L"Z", 1);
    // Value a is expected before Z, although Z (0x5A) sorts before a (0x61) by character code.
    SetDword(HKEY_CURRENT_USER, L"Software\\b", L"a", 2);
    SetDword(HKEY_CURRENT_USER, L"Software\\A", L"x", 3);
    ExpectRunExit(Winsim({"diff", "base"}),
                  "+ HKEY_CURRENT_USER\\Software\\A\n+     x    REG_DWORD    0x3\n"
                  "+ HKEY_CURRENT_USER\\Software\\b\n+     a    REG_DWORD    0x2\n"
                  "+     Z    REG_DWORD    0x1\n"
                  "+ HKEY_LOCAL_MACHINE\\SOFTWARE\\B\n+     z    REG_DWORD    0x1\n"
                  "+ C:\\A\\a.txt\n+ C:\\b.txt\n",
                  1);
}

// Names equal but for case side by side on the host: the walk then lists a folder's subtree
// before a later name of the same letters, out of the order in which the diff merges, and the
// diff compares every record as a whole instead.
TEST(DiffTest, NamesEqualButForCaseOnTheHostAreComparedInTheirOrder) {
    TemporaryMachine machine;
    // The two folders and the file SAVE can exist together only on a case-sensitive host file
    // system.
    WriteFile("Dup/Save/a.txt", "a");
    WriteFile("Dup/save/b.txt", "b");
    WriteFile("Dup/SAVE", "file");
    WriteFile("Dup/z.txt", "z");
    TakeSnapshot("base");
    // With nothing changed, the records must still pair up despite their order; a merge that lost
    // its place would print additions and removals here.
    ExpectRunExit(Winsim({"diff", "base"}), "", 0);
    // The folder Save stays behind empty, so the file's line is the only one expected for it.
    fs::remove(DriveC("Dup/Save/a.txt"));
    fs::remove(DriveC("Dup/z.txt"));
    WriteFile("Dup/save/c.txt", "c");
    ExpectRunExit(Winsim({"diff", "base", "/files"}),
                  "- C:\\Dup\\Save\\a.txt\n+ C:\\Dup\\save\\c.txt\n- C:\\Dup\\z.txt\n", 1);
}

TEST(DiffTest, RegistryAndFilesSwitchesLimitTheComparison) {
    TemporaryMachine machine;
    TakeSnapshot("base");
    SetDword(HKEY_CURRENT_USER, kDemo, L"Count", 1);
    WriteFile("new.txt", "x");
    const std::string registryLines = "+ " + kDemoKey + "\n+     Count    REG_DWORD    0x1\n";
    ExpectRunExit(Winsim({"diff", "base", "/registry"}), registryLines, 1);
    // Switches are accepted in any case and before the snapshot's name as well as after it.
    ExpectRunExit(Winsim({"diff", "/FILES", "base"}), "+ C:\\new.txt\n", 1);
    // Both switches together compare both parts; neither cancels the other.
    ExpectRunExit(Winsim({"diff", "base", "/registry", "/files"}),
                  registryLines + "+ C:\\new.txt\n", 1);
    DeleteKey(HKEY_CURRENT_USER, kDemo);
    // new.txt still differs, yet the exit code is 0: it reflects the compared part alone.
    ExpectRunExit(Winsim({"diff", "base", "/registry"}), "", 0);
}

TEST(DiffTest, JsonGivesEachChangeWithItsFormerState) {
    TemporaryMachine machine;
    // The quotes and the backslash must each come out escaped in the JSON.
    SetText(HKEY_CURRENT_USER, kDemo, L"Path", L"C:\\Old \"1\"");
    WriteFile("gone.txt", "");
    WriteFile("grown.txt", "a");
    TakeSnapshot("base");
    SetText(HKEY_CURRENT_USER, kDemo, L"Path", L"C:\\New");
    fs::remove(DriveC("gone.txt"));
    fs::create_directory(DriveC("Made"));
    WriteFile("grown.txt", "ab");
    const ProcessResult run = Winsim({"diff", "base", "/json"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, "");
    // The last-write times as printed, in order.
    std::vector<std::string> times;
    // Collects the times from the output itself, since the test cannot know them beforehand. The
    // search resumes behind each match, so it ends after the last one.
    for (std::size_t at = 0;
         (at = run.standardOutput.find("\"lastWriteTime\": \"", at)) != std::string::npos;) {
        // The searched text is 18 characters long, which puts the position on the first character
        // of the time. The 28 taken next must be the whole time, as the comparison below expects
        // the closing quote right after it.
        at += 18;
        times.push_back(run.standardOutput.substr(at, 28));
    }
    // One time for gone.txt and two for grown.txt, its present and its former one; the folder Made
    // prints none. This must be an ASSERT, because the code below indexes times up to 2.
    ASSERT_EQ(times.size(), 3u) << run.standardOutput;
    EXPECT_EQ(
        run.standardOutput,
        "{\n  \"changed\": true,\n  \"registry\": [\n"
        "    {\"change\": \"changed\", \"key\": \"HKEY_CURRENT_USER\\\\Software\\\\Demo\", "
        "\"value\": \"Path\", \"type\": \"REG_SZ\", \"data\": \"C:\\\\New\", \"before\": "
        "{\"value\": \"Path\", \"type\": \"REG_SZ\", \"data\": \"C:\\\\Old \\\"1\\\"\"}}\n"
        "  ],\n  \"files\": [\n"
        "    {\"change\": \"removed\", \"path\": \"C:\\\\gone.txt\", \"kind\": \"file\", "
        "\"size\": 0, \"lastWriteTime\": \"" +
            times[0] + "\", \"hash\": \"" + ContentHashHex("") +
            "\"},\n"
            "    {\"change\": \"changed\", \"path\": \"C:\\\\grown.txt\", \"kind\": \"file\", "
            "\"size\": 2, \"lastWriteTime\": \"" +
            times[1] + "\", \"hash\": \"" + ContentHashHex("ab") +
            "\", \"before\": {\"path\": \"C:\\\\grown.txt\", \"kind\": \"file\", \"size\": 1, "
            "\"lastWriteTime\": \"" +
            times[2] + "\", \"hash\": \"" + ContentHashHex("a") +
            "\"}},\n"
            "    {\"change\": \"added\", \"path\": \"C:\\\\Made\\\\\", \"kind\": \"folder\"}\n"
            "  ]\n}\n");
    const ProcessResult registryOnly = Winsim({"diff", "base", "/json", "/registry"});
    EXPECT_EQ(registryOnly.exitCode, 1);
    // The part left out stays in the JSON as an empty array, so a reader finds the same members
    // whatever the switches.
    EXPECT_NE(registryOnly.standardOutput.find("\"files\": []\n}\n"), std::string::npos);
    EXPECT_EQ(registryOnly.standardOutput.find("gone.txt"), std::string::npos);
}

TEST(DiffTest, SnapshotsAreNotPartOfTheMachine) {
    TemporaryMachine machine;
    TakeSnapshot("first");
    TakeSnapshot("second");
    // Both this snapshot and the first one were written around the one compared next, so any
    // snapshot file counted as machine content would show up in that diff.
    TakeSnapshot("first", {"/f"});
    ExpectRunExit(Winsim({"diff", "second"}), "", 0);
    ExpectRunExit(Winsim({"snapshot", "/delete", "second"}), "Deleted the snapshot second.\n", 0);
    ExpectRunExit(Winsim({"diff", "first"}), "", 0);
}

TEST(SnapshotTest, KeepsAnExistingSnapshotUnlessForcedAndListsAndDeletes) {
    TemporaryMachine machine;
    TakeSnapshot("install");
    // The file's bytes, held to prove that the refused attempt below leaves them alone.
    const std::string kept = ReadFile(SnapshotFile("install"));
    SetDword(HKEY_CURRENT_USER, kDemo, L"Count", 1);
    const ProcessResult again = Winsim({"snapshot", "install"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.standardError, "ERROR: There is a snapshot install already; /f replaces it.\n");
    EXPECT_EQ(ReadFile(SnapshotFile("install")), kept);
    TakeSnapshot("install", {"/f"});
    // Empty only if /f recorded the new state: against the old snapshot, the added Count would be
    // printed.
    ExpectRunExit(Winsim({"diff", "install"}), "", 0);
    TakeSnapshot("\xc3\xa9tape 2");
    ExpectRunExit(Winsim({"snapshot", "/list"}), "install\n\xc3\xa9tape 2\n", 0);
    ExpectRunExit(Winsim({"snapshot", "/delete", "install"}), "Deleted the snapshot install.\n", 0);
    const ProcessResult missing = Winsim({"snapshot", "/delete", "install"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.standardError, "ERROR: There is no snapshot install.\n");
    ExpectRunExit(Winsim({"snapshot", "/list"}), "\xc3\xa9tape 2\n", 0);
    // The folder holds the remaining snapshot and nothing else, so taking, replacing and deleting
    // leave no temporary file behind.
    EXPECT_EQ(NamesIn(SnapshotFile("")), (std::set<std::string>{"\xc3\xa9tape 2"}));
}

// A name that is taken is refused before the machine is read: on a machine too damaged to
// read, the answer is still that the snapshot exists.
TEST(SnapshotTest, ATakenNameIsRefusedBeforeTheMachineIsRead) {
    TemporaryMachine machine;
    TakeSnapshot("install");
    const fs::path database = machine.Directory() / "registry" / "HKCU.db";
    // SQLite keeps recent writes in the -wal file, with -shm as its index. Left in place, the log
    // could still supply content that emptying the database is meant to destroy.
    fs::remove(database.string() + "-wal");
    fs::remove(database.string() + "-shm");
    fs::resize_file(database, 0);
    const ProcessResult again = Winsim({"snapshot", "install"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.standardError, "ERROR: There is a snapshot install already; /f replaces it.\n");
    // The counterpart: a free name gets as far as reading the machine and fails, which shows that
    // the damage is real and the refusal above came first.
    EXPECT_NE(Winsim({"snapshot", "other"}).exitCode, 0);
}

TEST(SnapshotTest, ALinkAtTheSnapshotsFileIsReplacedNeverWrittenThrough) {
    TemporaryMachine machine;
    // Placed beside the machine's folder and named after it, so the link leads out of the machine.
    // It has to be removed by hand at the end of the test.
    const fs::path outside =
        machine.Directory().parent_path() / (machine.Directory().filename().string() + "-outside");
    std::ofstream(outside) << "outside the machine";
    // No snapshot has been taken yet, so the folder for the link is made here.
    fs::create_directories(SnapshotFile(""));
    fs::create_symlink(outside, SnapshotFile("install"));
    const ProcessResult kept = Winsim({"snapshot", "install"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.standardError, "ERROR: There is a snapshot install already; /f replaces it.\n");
    TakeSnapshot("install", {"/f"});
    // Had the snapshot been written through the link, this text would be gone. The check after it
    // shows that a regular file took the link's place.
    EXPECT_EQ(ReadFile(outside), "outside the machine");
    EXPECT_FALSE(fs::is_symlink(SnapshotFile("install")));
    EXPECT_EQ(NamesIn(SnapshotFile("")), (std::set<std::string>{"install"}));
    ExpectRunExit(Winsim({"diff", "install"}), "", 0);
    fs::remove(outside);
}

// 70 characters, but 210 bytes in UTF-8.
std::string LongInBytes() {
    std::string name;
    for (int i = 0; i < 70; ++i) {
        name += "\xe6\x97\xa5";
    }
    return name;
}

TEST(SnapshotTest, HostileNamesAreRefusedAndNothingIsWritten) {
    TemporaryMachine machine;
    // The names cover an empty one, dots, both separators, a leading dot, a trailing dot or space,
    // a control character, a colon, 101 characters, and one within 100 characters but too long in
    // bytes.
    const std::string names[] = {
        "",     ".",         "..",  "../escape",           "a/b",        "a\\b", ".hidden", "end.",
        "end ", "tab\there", "x:y", std::string(101, 'n'), LongInBytes()};
    for (const std::string& name : names) {
        SCOPED_TRACE("name '" + name + "'");
        const ProcessResult snapshot = Winsim({"snapshot", name});
        EXPECT_EQ(snapshot.exitCode, 1);
        EXPECT_EQ(snapshot.standardOutput, "");
        EXPECT_EQ(snapshot.standardError.rfind("ERROR: ", 0), 0u);
        const ProcessResult diff = Winsim({"diff", name});
        EXPECT_EQ(diff.exitCode, 2);
        EXPECT_EQ(diff.standardOutput, "");
        const ProcessResult remove = Winsim({"snapshot", "/delete", name});
        EXPECT_EQ(remove.exitCode, 1);
    }
    EXPECT_TRUE(NamesIn(SnapshotFile("")).empty());
    // From the snapshots folder, ../escape would land here, next to it.
    EXPECT_FALSE(fs::exists(machine.Directory() / "escape"));
    // The longest name that is accepted; with one character more it is refused above.
    TakeSnapshot(std::string(100, 'n'));
}

TEST(DiffTest, DamagedSnapshotIsReportedNeverUsed) {
    TemporaryMachine machine;
    TakeSnapshot("good");
    const std::string intact = ReadFile(SnapshotFile("good"));
    // A way to spoil the file bad and the reason diff must then give, which is set into the middle
    // of the common message.
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
        std::string reason;
    };
    const Damage damages[] = {
        {"cut off",
         [&](const fs::path& file) { std::ofstream(file) << intact.substr(0, intact.size() / 2); },
         "it does not end with a complete line"},
        {"cut at a line",
         [&](const fs::path& file) {
             // The file ends in a line feed, so the search starts one character before it and
             // finds the end of the line above. For "a\nend\n" it finds index 1 and keeps "a\n":
             // complete lines, but no end line.
             std::ofstream(file) << intact.substr(0, intact.rfind('\n', intact.size() - 2) + 1);
         },
         "its last line is not the end line (is it cut off?)"},
        {"one byte changed",
         [&](const fs::path& file) {
             std::string text = intact;
             // Flips one bit in the middle. The length and the last line stay as they were, so the
             // hash alone can tell.
             text[text.size() / 2] ^= 0x01;
             std::ofstream(file) << text;
         },
         "its content does not match its hash"},
        {"empty", [&](const fs::path& file) { std::ofstream{file}; },
         "it does not end with a complete line"},
        {"a link to another snapshot",
         [&](const fs::path& file) { fs::create_symlink(SnapshotFile("good"), file); },
         "it is a symbolic link, not a snapshot"},
        {"a folder", [&](const fs::path& file) { fs::create_directory(file); }, "it is not a file"},
        // Sparse, and no snapshot: refused by its last bytes, before it is read whole.
        {"sparse",
         [&](const fs::path& file) {
             // resize_file needs an existing file, so an empty one is created first. It then grows
             // to 256 MiB without data being written.
             std::ofstream{file};
             fs::resize_file(file, std::uintmax_t{256} << 20);
         },
         "it does not end with a complete line"},
        // A terabyte, sparse: larger than this host's memory could hold.
        {"huge",
         [&](const fs::path& file) {
             std::ofstream{file};
             // 1 << 40 is 1099511627776, the number of bytes the message must name.
             fs::resize_file(file, std::uintmax_t{1} << 40);
         },
         "it is too large to read (1099511627776 bytes)"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        damage.apply(SnapshotFile("bad"));
        const ProcessResult run = Winsim({"diff", "bad"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, "ERROR: The snapshot bad is damaged and was not used: " +
                                         damage.reason + ". Take it again.\n");
        // Each round needs the name free, as making a link or a folder fails where something
        // exists. For the link, remove takes away the link and not the snapshot it points to.
        fs::remove(SnapshotFile("bad"));
    }
    ExpectRunExit(Winsim({"diff", "good"}), "", 0);
}

TEST(DiffTest, SnapshotOfAnOlderFormatIsReportedNeverUsed) {
    TemporaryMachine machine;
    fs::create_directories(SnapshotFile(""));
    // The format stands in the file's first line. These files must get a message of their own
    // naming it, not the one for damage.
    for (const char* format : {"1", "2"}) {
        SCOPED_TRACE(format);
        std::ofstream(SnapshotFile("old"))
            << "winsim snapshot " << format << "\nD\t0\tC:\nend\t1\t0123456789abcdef\n";
        const ProcessResult run = Winsim({"diff", "old"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, "ERROR: The snapshot old was not used: it is of format " +
                                         std::string(format) +
                                         ", which this version of winsim no longer reads. Take "
                                         "it again.\n");
    }
}

// Rewrites a snapshot's file as if the given files in C:\ had had other content hashes, with
// an end line that matches.
void ForgeContentHashes(const std::string& snapshot, const std::set<std::string>& names) {
    // Works on the text of the file: the end line is cut off, the records are copied with the
    // chosen hashes replaced, and a new end line is computed. A name matches only if the record
    // spells it out whole, so it must not begin with letters it shares with the path before it.
    std::string text = ReadFile(SnapshotFile(snapshot));
    text.erase(text.rfind("end\t"));
    std::string forged;
    std::size_t records = 0;
    for (std::size_t start = 0; start < text.size();) {
        // Cutting off the end line left complete lines, so a line feed is always found.
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // F, the bytes shared with the path before, the rest: in the root, its name after C:\ .
        const std::size_t rest = line.find('\t', 2) + 1;
        std::string name = line.substr(rest, line.find('\t', rest) - rest);
        name.erase(0, name.rfind('\\') + 1);
        // The line at 0 is the format line. It is copied unchanged and does not count as a record.
        if (start > 0 && line[0] == 'F' && names.count(name) != 0) {
            // The hash is the last field. It gets 32 digits again, so the record keeps its form.
            line.replace(line.rfind('\t') + 1, std::string::npos, std::string(32, '0'));
        }
        forged += line + '\n';
        records += start > 0 ? 1 : 0;
        start = end + 1;
    }
    char end[64];
    // The hash covers everything before the end line, the format line included, while the count
    // leaves that line out. Both must match, or diff would reject the file as damaged before
    // comparing anything.
    std::snprintf(end, sizeof end, "end\t%zu\t%016llx\n", records,
                  static_cast<unsigned long long>(XXH3_64bits(forged.data(), forged.size())));
    std::ofstream(SnapshotFile(snapshot), std::ios::binary | std::ios::trunc) << forged + end;
}

// diff takes the content hash of a file whose stat data are unchanged from the snapshot, unless
// the file is racily clean: changed in the second the snapshot was taken in, when it could
// have changed again within the same tick of the host's clock. /full hashes every file.
TEST(DiffTest, ReadsAgainOnlyChangedOrRacilyCleanFilesUnlessFull) {
    TemporaryMachine machine;
    WriteFile("old.txt", "old");
    // Puts old.txt into an earlier second than the snapshot. recent.txt is written after the wait,
    // so that it shares its second with the snapshot.
    WaitForTheNextSecond();
    WriteFile("recent.txt", "recent");
    TakeSnapshot("base");
    ExpectRunExit(Winsim({"diff", "base"}), "", 0);
    // The files themselves stay as they were, so a forged hash shows only where diff reads the
    // file again. The lines printed next therefore tell which files were read.
    ForgeContentHashes("base", {"old.txt", "recent.txt"});
    ExpectRunExit(Winsim({"diff", "base"}), "~ C:\\recent.txt    (content)\n", 1);
    ExpectRunExit(Winsim({"diff", "base", "/FULL"}),
                  "~ C:\\old.txt    (content)\n~ C:\\recent.txt    (content)\n", 1);
}

// Names and text the snapshot's file must escape (%, tab, line ends, an unpaired surrogate),
// beside names that differ only in a character's last byte, come back as they were taken.
TEST(DiffTest, NamesAndTextThatNeedEscapesComeBackUnchanged) {
    TemporaryMachine machine;
    const std::wstring key = L"Software\\100% sure\tor not";
    SetText(HKEY_CURRENT_USER, key + L"\\caf\u00e8", L"caf\u00e9 %41\t", L"line\r\n\u00e9");
    SetText(HKEY_CURRENT_USER, key + L"\\caf\u00e9", std::wstring(1, wchar_t(0xD800)) + L"x",
            std::wstring(L"half ") + wchar_t(0xDC00) + L" pair", REG_EXPAND_SZ);
    // This name holds a real percent sign followed by text that looks like an escape. It must come
    // back as these characters and stay apart from the value above.
    SetText(HKEY_CURRENT_USER, key + L"\\caf\u00e9", L"%u0000D800x", L"not escaped");
    // The accented letters are c3 a8 and c3 a9 in UTF-8. Neighbouring paths therefore share the
    // first byte of a character but not the second, and cutting off the shared bytes splits the
    // letter.
    WriteFile("caf\xc3\xa8/caf\xc3\xa9 100%.txt", "x");
    WriteFile("caf\xc3\xa9/caf\xc3\xa8\t.txt", "y");
    TakeSnapshot("base");
    ExpectRunExit(Winsim({"diff", "base"}), "", 0);
    // Changes one of the two similar values, so the diff must name this one and leave out its
    // neighbour with the surrogate. The tab in the key's name is expected as it is.
    SetText(HKEY_CURRENT_USER, key + L"\\caf\u00e9", L"%u0000D800x", L"changed");
    ExpectRunExit(Winsim({"diff", "base"}),
                  "~ HKEY_CURRENT_USER\\Software\\100% sure\tor not\\caf\xc3\xa9\n"
                  "-     %u0000D800x    REG_SZ    not escaped\n"
                  "+     %u0000D800x    REG_SZ    changed\n",
                  1);
}

// A line feed or another control character in a name or in data is escaped in the text, so
// that no name can forge a line of its own; /json keeps the names exactly.
TEST(DiffTest, ControlCharactersInNamesCannotForgeALine) {
    TemporaryMachine machine;
    TakeSnapshot("base");
    // Printed raw, each of these line feeds would start a line that looks like another change.
    SetText(HKEY_CURRENT_USER, L"Software\\a\n+ HKEY_LOCAL_MACHINE", L"v\r\n- x", L"d\n+ y");
    // A POSIX host allows both the line feed and the backslash in a name, so this is a single file
    // in the root.
    WriteFile("f\n- C:\\forged.txt", "x");
    ExpectRunExit(Winsim({"diff", "base"}),
                  "+ HKEY_CURRENT_USER\\Software\\a\\x0a+ HKEY_LOCAL_MACHINE\n"
                  "+     v\\x0d\\x0a- x    REG_SZ    d\\x0a+ y\n"
                  "+ C:\\f\\x0a- C:\\forged.txt\n",
                  1);
    const ProcessResult json = Winsim({"diff", "base", "/json"});
    EXPECT_NE(json.standardOutput.find("a\\u000a+ HKEY_LOCAL_MACHINE\""), std::string::npos)
        << json.standardOutput;
}

TEST(DiffTest, MissingSnapshotAndBadArgumentsAreErrorsNotChanges) {
    TemporaryMachine machine;
    const ProcessResult missing = Winsim({"diff", "never"});
    // 2 and not 1, so a script that goes by the exit code cannot take an error for a difference.
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.standardError, "ERROR: There is no snapshot never.\n");
    // No snapshot name, two names, and an unknown switch. Each must print the usage on standard
    // error and leave standard output empty.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"diff"}, {"diff", "a", "b"}, {"diff", "a", "/bogus"}}) {
        const ProcessResult run = Winsim(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_NE(run.standardError.find("Usage:"), std::string::npos);
    }
}

} // namespace
