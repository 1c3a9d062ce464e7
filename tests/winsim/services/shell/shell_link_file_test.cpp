// The shortcut files the shell link class writes: their bytes, an independent reader's view
// of them, and what loading makes of damaged files.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com_ptr.h"
#include "com_test_helpers.h"
#include "platform.h"
#include "process.h"
#include "services/shell/shell_link_file.h"
#include "temporary_machine.h"

namespace fs = std::filesystem;

namespace {

// Saves shortcuts through the shell link COM class on a temporary simulated machine, then checks
// the results from the host side as bytes, through the lnkinfo tool, or by decoding them again.
// The fixture starts COM and lays out the folder C:\Games\G, and its save helper leaves the
// outcome in a field that tests compare with the code they expect. The same file is thus reached
// by two names, a Windows path for the class and a path below drive_c for the test's own reads.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads four bytes lowest first, so 4C 00 00 00 gives 0x4C. The offset is not checked: offset + 3
// must lie inside the vector. The top byte is cast before its shift because a byte of 0x80 or
// more, shifted by 24 as an int, would not fit.
std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

class ShellLinkFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here makes gtest skip the test body, so no test runs without COM or
        // without its folder.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, L"C:\\Games\\G", nullptr), ERROR_SUCCESS);
        // The two bytes matter: the header test expects a target size of 2. The unnamed stream
        // closes at the end of the statement, so the file is complete before a test starts.
        std::ofstream(machine_.Directory() / "drive_c" / "Games" / "G" / "g.exe") << "MZ";
    }
    void TearDown() override { CoUninitialize(); }

    // Saves a task shortcut as the programs do and returns where it lies on the host.
    fs::path SaveShortcut(const wchar_t* target, const wchar_t* arguments,
                          const wchar_t* workingDirectory) {
        ComPtr<IShellLinkW> link;
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
        // return a path. The null check below does the stopping instead, and saved_ then keeps its
        // earlier value.
        EXPECT_EQ(NewShellLink(IID_IShellLinkW, link.ReceiveVoid()), S_OK);
        if (!link) {
            return {};
        }
        link->SetPath(target);
        if (arguments != nullptr) {
            link->SetArguments(arguments);
        }
        link->SetWorkingDirectory(workingDirectory);
        ComPtr<IPersistFile> file;
        EXPECT_EQ(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()), S_OK);
        // The result is kept, not checked, because some tests want the save refused. Callers that
        // need the file must look at saved_ themselves.
        saved_ = file->Save(L"C:\\Games\\G\\Play.lnk", TRUE);
        return machine_.Directory() / "drive_c" / "Games" / "G" / "Play.lnk";
    }

    TemporaryMachine machine_;
    // Starts as a failure, so a save that was never reached cannot pass for S_OK.
    HRESULT saved_ = E_FAIL;
};

TEST_F(ShellLinkFileTest, AnIndependentReaderSeesTheFields) {
    const fs::path shortcut =
        SaveShortcut(L"C:\\Games\\G\\g.exe", L"-play \"level one\"", L"C:\\Games\\G\\");
    ASSERT_EQ(saved_, S_OK);
    // A reader that shares no code with the writer catches a mistake that the project's own
    // encoder and decoder might make alike.
    const ProcessResult result = RunProcess({"/usr/bin/lnkinfo", shortcut.string()});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    const std::string& out = result.standardOutput;
    // The searched text runs to the newline, so extra characters after the path would fail the
    // test too.
    EXPECT_NE(out.find("Local path\t\t\t: C:\\Games\\G\\g.exe\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Working directory\t\t: C:\\Games\\G\\\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Command line arguments\t\t: -play \"level one\"\n"), std::string::npos)
        << out;
}

TEST_F(ShellLinkFileTest, TheFileHasTheHeaderLinkInfoStringsAndEnd) {
    const fs::path shortcut = SaveShortcut(L"C:\\Games\\G\\g.exe", nullptr, L"C:\\Games\\G\\");
    ASSERT_EQ(saved_, S_OK);
    const std::vector<std::uint8_t> bytes = ReadBytes(shortcut);
    // Header, smallest link info and terminal block: 76 + 36 + 4 = 116 bytes. It is an ASSERT
    // because the fixed offsets below are read unchecked.
    ASSERT_GE(bytes.size(), 0x4Cu + 0x24u + 4u);
    EXPECT_EQ(U32At(bytes, 0), 0x4Cu);
    const std::uint8_t clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    EXPECT_TRUE(std::equal(clsid, clsid + 16, bytes.begin() + 4));
    // HasLinkInfo, HasWorkingDir, IsUnicode; no arguments.
    EXPECT_EQ(U32At(bytes, 0x14), 0x2u | 0x10u | 0x80u);
    EXPECT_EQ(U32At(bytes, 0x18), 0x20u) << "the target is a file";
    EXPECT_EQ(U32At(bytes, 0x34), 2u) << "the target's size";
    EXPECT_EQ(U32At(bytes, 0x3C), 1u) << "normal window";

    // The link info follows the header directly, as this link has no item list. The offsets stored
    // inside it count from its own start, hence the info + in each read below.
    const std::size_t info = 0x4C;
    const std::uint32_t infoSize = U32At(bytes, info);
    EXPECT_EQ(U32At(bytes, info + 4), 0x24u);
    EXPECT_EQ(U32At(bytes, info + 8), 0x1u);
    const std::string narrow(reinterpret_cast<const char*>(&bytes[info + U32At(bytes, info + 16)]));
    EXPECT_EQ(narrow, "C:\\Games\\G\\g.exe");
    const std::size_t unicode = info + U32At(bytes, info + 0x1C);
    // A 'C' followed by a zero byte shows two-byte characters, low byte first, where the narrow
    // copy would have ':' next.
    EXPECT_EQ(bytes[unicode], 'C');
    EXPECT_EQ(bytes[unicode + 1], 0);

    // The working directory as a counted UTF-16 string, then the terminal block.
    const std::size_t strings = info + infoSize;
    EXPECT_EQ(bytes[strings] | (bytes[strings + 1] << 8), 11); // the 11 characters of "C:\Games\G\"
    // Two bytes of count, 22 of text and 4 of terminal block must reach exactly to the end. A
    // terminating null after the string or an unexpected further string would break the sum.
    EXPECT_EQ(strings + 2 + 2 * 11 + 4, bytes.size());
    EXPECT_EQ(U32At(bytes, bytes.size() - 4), 0u);
}

TEST_F(ShellLinkFileTest, NonLatinTextSurvivesTheRoundTrip) {
    // The last character lies above U+FFFF and takes two UTF-16 units, so counting characters
    // instead of units would cut the text short.
    const wchar_t* arguments = L"-name \u00C9l\u00E8ve \u4E16\u754C \U0001F3AE";
    // The fixture makes no file of this name, so the save has to work for a target that does not
    // exist. A failed save would show at the Load below.
    SaveShortcut(L"C:\\Games\\G\\\u00E9t\u00E9.exe", arguments, L"C:\\Games\\G\\");
    ComPtr<IShellLinkW> link;
    ASSERT_EQ(NewShellLink(IID_IShellLinkW, link.ReceiveVoid()), S_OK);
    ComPtr<IPersistFile> file;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()), S_OK);
    // The case differs from the saved name on purpose: the host's file is Play.lnk, and the lookup
    // must still find it.
    ASSERT_EQ(file->Load(L"C:\\GAMES\\g\\play.LNK", STGM_READ), S_OK);
    wchar_t buffer[512];
    link->GetArguments(buffer, 512);
    EXPECT_EQ(std::wstring(buffer), arguments);
    link->GetPath(buffer, 512, nullptr, 0);
    EXPECT_EQ(std::wstring(buffer), L"C:\\Games\\G\\\u00E9t\u00E9.exe");
}

TEST_F(ShellLinkFileTest, DamagedFilesAreRefusedWholeAtEveryLength) {
    const std::vector<std::uint8_t> bytes =
        ReadBytes(SaveShortcut(L"C:\\Games\\G\\g.exe", L"-x", L"C:\\Games\\G\\"));
    winsim::services::ShellLinkData link;
    // The whole file must decode first; otherwise the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(winsim::services::DecodeShellLink(bytes, link));
    // Cut short anywhere before the strings end: no read past the end, no partial link.
    for (std::size_t length = 0; length + 4 < bytes.size(); ++length) {
        // A separate vector of just this length, so the bytes after the cut are not there to be
        // read by accident.
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + length);
        EXPECT_FALSE(winsim::services::DecodeShellLink(cut, link)) << length;
    }
    // Offsets that point far outside the file.
    std::vector<std::uint8_t> bad = bytes;
    // Sets the two low bytes of the Unicode path's offset, which makes it at least 65535, far
    // beyond this small file.
    bad[0x4C + 0x1C] = 0xFF;
    bad[0x4C + 0x1D] = 0xFF;
    EXPECT_FALSE(winsim::services::DecodeShellLink(bad, link));
}

TEST_F(ShellLinkFileTest, ObjectsAreGoneOnceReleased) {
    // Compared with a count taken beforehand, not with zero, so objects alive for other reasons do
    // not matter. The helper's pointers have released theirs by the time it returns.
    const long before = winsim::com::LiveObjects().load();
    SaveShortcut(L"C:\\Games\\G\\g.exe", nullptr, L"C:\\Games\\G\\");
    EXPECT_EQ(winsim::com::LiveObjects().load(), before);
}

TEST_F(ShellLinkFileTest, AStandardUserCannotSaveOutsideItsProfile) {
    ComPtr<IShellLinkW> link;
    ASSERT_EQ(NewShellLink(IID_IShellLinkW, link.ReceiveVoid()), S_OK);
    link->SetPath(L"C:\\Games\\G\\g.exe");
    ComPtr<IPersistFile> file;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()), S_OK);
    // Set only now, after the fixture has made its folder. The variable belongs to the whole test
    // process, so it is unset right after the save, and the check between is an EXPECT so that the
    // unset is reached.
    setenv("WINSIM_ELEVATED", "0", 1);
    EXPECT_EQ(file->Save(L"C:\\Games\\G\\Play.lnk", TRUE), E_ACCESSDENIED);
    unsetenv("WINSIM_ELEVATED");
    EXPECT_FALSE(fs::exists(machine_.Directory() / "drive_c" / "Games" / "G" / "Play.lnk"));
}

TEST_F(ShellLinkFileTest, ALinkAtTheShortcutsPlaceIsNotFollowed) {
    // Lies beside the machine's folder and borrows its name to stay distinct. The test removes it
    // at the end by hand.
    const fs::path outside = machine_.Directory().parent_path() /
                             (machine_.Directory().filename().string() + "-outside.lnk");
    std::ofstream(outside) << "keep";
    const fs::path place = machine_.Directory() / "drive_c" / "Games" / "G" / "Play.lnk";
    fs::create_symlink(outside, place);
    SaveShortcut(L"C:\\Games\\G\\g.exe", nullptr, L"C:\\Games\\G\\");
    EXPECT_EQ(saved_, E_ACCESSDENIED);
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    fs::remove(outside);
}

// A writer killed between creating its temporary file and renaming it leaves the file behind;
// saving a shortcut into that folder removes it, whether the shortcut is new (the folder is
// listed to find it in any case) or replaces one of the same name.
TEST_F(ShellLinkFileTest, ASaveRemovesTemporaryFilesLeftInItsFolder) {
    const fs::path folder = machine_.Directory() / "drive_c" / "Games" / "G";
    // The order counts: the first round leaves the Play.lnk that the second one replaces, as the
    // check before each save confirms.
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing a shortcut" : "a new shortcut");
        const fs::path leftover = folder / ".tmpabcd1234";
        std::ofstream(leftover) << "left";
        // Made an hour old to look abandoned rather than in use by a running writer. This must
        // follow the write, which would set the time anew.
        fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));
        EXPECT_EQ(fs::exists(folder / "Play.lnk"), replacing);
        SaveShortcut(L"C:\\Games\\G\\g.exe", nullptr, L"C:\\Games\\G\\");
        EXPECT_EQ(saved_, S_OK);
        EXPECT_FALSE(fs::exists(leftover));
    }
}

} // namespace
