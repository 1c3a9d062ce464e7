// The registry of the simulated machine from the inside: the machine's layout, the hive
// files' text, damaged hives, standard users and changes made by other processes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"
#include "platform.h"
#include "temporary_machine.h"
#include "winsim_internal/hive_text.h"
#include "winsim_internal/machine_layout.h"
#include "winsim_internal/simulated_classes.h"

namespace {

using winsim::registry::FormatHiveText;
using winsim::registry::HiveParseError;
using winsim::registry::Key;
using winsim::registry::ParseHiveText;

// The stream is a temporary, so the text is flushed and the file closed when the statement ends,
// and the next call in a test sees all of it. Binary mode keeps line ends as given.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The size passed is in bytes and follows the width of wchar_t. For "ab" it covers three
// characters with the NUL and two without it; withNul = false is how a test stores a string that
// lacks its terminator.
LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text, bool withNul = true) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t)));
}

// Failures come back as marker texts, so a caller can compare the result in one EXPECT_EQ. "<no
// key>" stands for any failure to open, not just a missing key. An empty subKey reads from the key
// itself, and a null name reads the key's default value.
std::wstring QueryString(HKEY key, const wchar_t* subKey, const wchar_t* name) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return L"<no key>";
    }
    // Zero-filled so that a value stored without its NUL still ends as a string when it is shorter
    // than the buffer.
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    // The status is kept until after the close, so the handle is released whether or not the value
    // was found.
    const LONG status =
        RegQueryValueExW(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(opened);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// Runs as a standard user for its lifetime.
class StandardUser {
public:
    // The environment belongs to the whole process, so every call made while this object lives is
    // affected. Setup that needs full rights has to come before it.
    StandardUser() { setenv("WINSIM_ELEVATED", "0", 1); }
    ~StandardUser() { unsetenv("WINSIM_ELEVATED"); }
};

TEST(MachineLayoutTest, ANewMachineHasItsHivesDriveAndRegistrations) {
    TemporaryMachine machine;
    ASSERT_TRUE(winsim::EnsureMachineLaidOut());
    EXPECT_TRUE(std::filesystem::is_regular_file(machine.Directory() / "registry" / "HKLM.reg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(machine.Directory() / "registry" / "HKCU.reg"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Directory() / "drive_c"));

    for (const winsim::SimulatedClass& simulated : winsim::kSimulatedClasses) {
        wchar_t keyForm[39];
        // A GUID in braces has 32 digits, 4 hyphens and 2 braces, 38 characters; with the NUL that
        // makes 39. StringFromGUID2 returns the count with the NUL, and 0 when the buffer is too
        // small.
        ASSERT_EQ(39, StringFromGUID2(simulated.clsid, keyForm, 39));
        // The table holds each class id twice, as a GUID and as text. This check fails if one is
        // changed without the other.
        EXPECT_EQ(std::wstring(simulated.keyForm), keyForm);
        const std::wstring path =
            std::wstring(L"Software\\Classes\\CLSID\\") + keyForm + L"\\InprocServer32";
        // The null name reads the default value of InprocServer32, which is where COM keeps the
        // path of an in-process server.
        EXPECT_EQ(std::wstring(winsim::kSimulatedServerPath),
                  QueryString(HKEY_LOCAL_MACHINE, path.c_str(), nullptr));
    }

    HKEY profile = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                            L"FirewallPolicy\\StandardProfile",
                            0, KEY_READ, &profile));
    for (const auto& [name, expected] :
         {std::pair{L"EnableFirewall", 1u}, std::pair{L"DoNotAllowExceptions", 0u}}) {
        // 99 is neither of the expected values, so a call that reports success without writing the
        // data is noticed.
        DWORD value = 99;
        // Set again for each value, because the call replaces it with the number of bytes it
        // returned.
        DWORD size = sizeof value;
        DWORD type = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(profile, name, nullptr, &type,
                                                  reinterpret_cast<BYTE*>(&value), &size));
        EXPECT_EQ(REG_DWORD, type);
        EXPECT_EQ(expected, value);
    }
    HKEY list = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(profile, L"AuthorizedApplications\\List", 0, KEY_READ, &list));
    wchar_t name[64];
    DWORD length = 64;
    // No item at index 0 means the list key exists but holds no values.
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueW(list, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(list);
    RegCloseKey(profile);
}

TEST(MachineLayoutTest, AnExistingMachineIsNeverReset) {
    TemporaryMachine machine;
    // This succeeds only if the registrations are already there. Their absence then serves as a
    // marker: a second layout of the hive would bring them back and change the file's text.
    ASSERT_EQ(ERROR_SUCCESS, SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Kept", L"yes"));
    const std::string localMachine = ReadFile(machine.Directory() / "registry" / "HKLM.reg");
    // Only the drive is taken away. The layout below has to make the missing folder again while it
    // leaves both hives alone.
    std::filesystem::remove_all(machine.Directory() / "drive_c");

    ASSERT_TRUE(winsim::EnsureMachineLaidOut());
    EXPECT_EQ(localMachine, ReadFile(machine.Directory() / "registry" / "HKLM.reg"));
    EXPECT_EQ(L"yes", QueryString(HKEY_CURRENT_USER, L"", L"Kept"));
    EXPECT_TRUE(std::filesystem::is_directory(machine.Directory() / "drive_c"));
}

TEST(HiveFileTest, StringsAreStoredAsUtf16BytesExactlyAsGiven) {
    TemporaryMachine machine;
    // The é takes two bytes in UTF-8 and the last character four. The latter lies beyond U+FFFF,
    // so it needs two units in UTF-16.
    const std::wstring smile = L"Caf\u00e9 \U0001F600";
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Clean", smile));
    // The quoted form of a string implies a final NUL. Without one the value is written as raw
    // bytes, 61,00,62,00 for "ab", so that reading the hive back does not add a terminator the
    // caller never stored.
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"NoNul", L"ab", false));
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Quoted", L"C:\\a \"b\""));

    const std::string text = ReadFile(machine.Directory() / "registry" / "HKCU.reg");
    EXPECT_NE(std::string::npos, text.find("\"Clean\"=\"Caf\xC3\xA9 \xF0\x9F\x98\x80\"\n"));
    EXPECT_NE(std::string::npos, text.find("\"NoNul\"=hex(1):61,00,62,00\n"));
    EXPECT_NE(std::string::npos, text.find("\"Quoted\"=\"C:\\\\a \\\"b\\\"\"\n"));

    // Six characters and the NUL as the caller counts them (2 x 8 bytes as stored, since the
    // last character is a surrogate pair).
    DWORD size = 0;
    // A null data pointer asks for the size alone.
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(HKEY_CURRENT_USER, L"Clean", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(7 * sizeof(wchar_t), size);
    EXPECT_EQ(smile, QueryString(HKEY_CURRENT_USER, L"", L"Clean"));
}

TEST(HiveFileTest, TextReadsBackToTheSameText) {
    // Each value takes the one spelling the formatter must pick. A REG_DWORD of two bytes cannot
    // be written as dword:, so it becomes hex(4). A string with a line feed inside would break the
    // line format, so "a", line feed, "b", NUL becomes hex(1):61,00,0a,00,62,00,00,00. "Long" has
    // to break at exactly this place, after 21 bytes, and continue with an indent of two spaces.
    const std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER]\n"
        "@=\"root default\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Example]\n"
        "@=\"x\"\n"
        "\"Text\"=\"a \\\\ \\\"b\\\"\"\n"
        "\"Count\"=dword:0000002a\n"
        "\"Short\"=hex(4):01,02\n"
        "\"Empty\"=hex:\n"
        "\"Embedded\"=hex(1):61,00,0a,00,62,00,00,00\n"
        "\"Long\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,3b,00,78,00,79,00,7a,00,78,\\\n"
        "  00,79,00,7a,00,00,00\n"
        "\"Wide\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n"
        "\n";
    Key root;
    HiveParseError error;
    ASSERT_TRUE(ParseHiveText(text, L"HKEY_CURRENT_USER", root, error))
        << error.line << ": " << error.message;
    // Comparing the text rather than the tree also checks the order of keys and values, the blank
    // lines and the point where long values wrap.
    EXPECT_EQ(text, FormatHiveText(root, L"HKEY_CURRENT_USER"));
}

TEST(HiveFileTest, FaultsAreReportedWithTheirLine) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    struct Case {
        std::string text;
        std::size_t line;
    };
    const Case cases[] = {
        {"", 1},
        {"REGEDIT4\n", 1},
        {header + "\"Orphan\"=\"x\"\n", 3},
        {header + "[HKEY_CURRENT_USER\\Software\n", 3},
        {header + "[HKEY_LOCAL_MACHINE\\Software]\n", 3},
        {header + "[HKEY_CURRENT_USER\\\\Software]\n", 3},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=dword:xyz\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=dword:123456789\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=\"unterminated\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=\"bad \\escape\"\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=hex:0g\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=hex:01,\\\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\"a\"=word:1\n", 4},
        {header + "[HKEY_CURRENT_USER]\n\n\n\"a\"=\"\xff\"\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Key root;
        HiveParseError error;
        EXPECT_FALSE(ParseHiveText(c.text, L"HKEY_CURRENT_USER", root, error));
        EXPECT_EQ(c.line, error.line);
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(HiveFileTest, ADamagedHiveFailsEveryCallOnItsRootAndIsKept) {
    TemporaryMachine machine;
    // The layout has to come first: it makes the registry folder, which WriteFile does not.
    ASSERT_TRUE(winsim::EnsureMachineLaidOut());
    const auto hive = machine.Directory() / "registry" / "HKCU.reg";
    // The text breaks off inside a value, after a header and a key line that are both well formed.
    // A reader that kept the part before the fault would still find Software, and the open below
    // would wrongly succeed.
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=dwor";
    WriteFile(hive, damaged);

    HKEY key = nullptr;
    DWORD size = 0;
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
              RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
              RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SetString(HKEY_CURRENT_USER, L"Value", L"x"));
    // Nor is the answer ERROR_FILE_NOT_FOUND here: what a damaged hive holds is unknown, so
    // nothing may be reported as missing.
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
              RegQueryValueExW(HKEY_CURRENT_USER, L"a", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegDeleteValueW(HKEY_CURRENT_USER, L"a"));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SHDeleteKeyW(HKEY_CURRENT_USER, L"Software"));
    // None of the failed writes may have replaced the file with a fresh hive.
    EXPECT_EQ(damaged, ReadFile(hive));

    // The other root goes on working.
    EXPECT_EQ(ERROR_SUCCESS, SetString(HKEY_LOCAL_MACHINE, L"Value", L"x"));
}

TEST(HiveFileTest, ChangesByOtherProcessesAreSeen) {
    TemporaryMachine machine;
    ASSERT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Value", L"old"));
    // This read matters: it gives the process the chance to keep the old contents, which the last
    // read must then not return.
    ASSERT_EQ(L"old", QueryString(HKEY_CURRENT_USER, L"", L"Value"));
    // Another writer replaces the file, as every writer does.
    const auto hive = machine.Directory() / "registry" / "HKCU.reg";
    // The new text is as long as the old, so the file's size stays the same and cannot be what
    // reveals the change.
    std::string text = ReadFile(hive);
    text.replace(text.find("\"old\""), 5, "\"new\"");
    WriteFile(hive.string() + ".other", text);
    // A rename within one folder swaps the file in a single step, so a reader finds either the
    // whole old hive or the whole new one.
    std::filesystem::rename(hive.string() + ".other", hive);
    EXPECT_EQ(L"new", QueryString(HKEY_CURRENT_USER, L"", L"Value"));
}

TEST(HiveFileTest, AChangeThatWritesNothingReleasesTheLock) {
    TemporaryMachine machine;
    ASSERT_TRUE(winsim::EnsureMachineLaidOut());
    // Each of these reads the hive under the lock and finds nothing to change.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(HKEY_CURRENT_USER, L"Missing"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, SHDeleteKeyW(HKEY_CURRENT_USER, L"Missing"));
    // A flock lock belongs to the open file, not to the process. A separate open therefore
    // conflicts with a lock that the registry calls left behind, even though they ran in this same
    // process.
    const int fd = open((machine.Directory() / "registry" / "HKCU.reg").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a held lock fail the test at once instead of hanging it.
    EXPECT_EQ(0, flock(fd, LOCK_EX | LOCK_NB)); // another writer could go ahead
    close(fd);
}

TEST(HiveFileTest, AHandleWhoseKeyWasDeletedSaysSo) {
    TemporaryMachine machine;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Gone", 0, nullptr, 0,
                                             KEY_READ | KEY_WRITE, nullptr, &key, nullptr));
    // The key is deleted by its path while the handle to it is still open.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Gone"));
    // The write must not bring the key back under its old path.
    EXPECT_EQ(ERROR_KEY_DELETED, SetString(key, L"Value", L"x"));
    RegCloseKey(key);
}

TEST(StandardUserTest, NothingIsWrittenUnderLocalMachine) {
    TemporaryMachine machine;
    ASSERT_TRUE(winsim::EnsureMachineLaidOut());
    const auto hive = machine.Directory() / "registry" / "HKLM.reg";
    // Taken before the switch to a standard user, so that it holds the finished layout.
    const std::string before = ReadFile(hive);
    StandardUser user;

    HKEY key = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\New", 0, nullptr,
                                                   0, KEY_WRITE, nullptr, &key, nullptr));
    // The key exists, as the read further down shows, so it is the KEY_WRITE asked for that is
    // refused, before any write is tried.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_WRITE, &key));
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetString(HKEY_LOCAL_MACHINE, L"Value", L"x"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Classes"));
    // This key exists and has no subkeys, so nothing but the missing rights stands in the way of
    // deleting it.
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegDeleteKeyW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\"
                            L"FirewallPolicy\\StandardProfile\\AuthorizedApplications\\List"));
    EXPECT_EQ(before, ReadFile(hive));

    // Reading is allowed, and so is everything under the user's own root.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &key));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Value", L"x"));
}

} // namespace
