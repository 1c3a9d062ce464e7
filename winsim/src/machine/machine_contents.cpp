/*
 * Builds, in memory only, the registry entries and the folder list that a new machine starts with.
 * StandardMachineRegistry fills one vector through two Entries objects, one for each root, which
 * append in the order of the calls. NewMachineRegistry then adds the simulated classes and the
 * code page behind them, and NewMachineKeys picks out one root at a time. The Windows version
 * selects the version values and the Game Explorer's keys, but has no effect on the folders.
 */
#include "machine/machine_contents.h"

#include <random>

#include "core/machine.h"
#include "winsim/registry.h"

namespace winsim::machine {
namespace {

using registry::HiveRoot;

// Collects the entries of one root.
class Entries {
public:
    Entries(std::vector<LayoutEntry>& entries, HiveRoot root) : entries_(entries), root_(root) {}

    // The empty last member means no value, so the entry makes the key alone.
    void Key(const std::wstring& path) { entries_.push_back({root_, path, {}}); }
    void String(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
        Value(path, name, REG_SZ, registry::StringValueData(text));
    }
    void ExpandString(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
        Value(path, name, REG_EXPAND_SZ, registry::StringValueData(text));
    }
    void Dword(const std::wstring& path, const wchar_t* name, DWORD number) {
        Value(path, name, REG_DWORD, registry::DwordValueData(number));
    }

private:
    // Each value becomes an entry of its own that repeats the key's path: on Windows 7 the Windows
    // NT\CurrentVersion key takes seven entries, one for each of its values.
    void Value(const std::wstring& path, const wchar_t* name, DWORD type, std::vector<BYTE> data) {
        entries_.push_back({root_, path, LayoutValue{name, type, std::move(data)}});
    }

    // Borrowed from the caller, so the vector must outlive this object.
    std::vector<LayoutEntry>& entries_;
    HiveRoot root_;
};

// Each number lies between 1 and 4294967295, so none is zero. C++ leaves open which of the three
// calls runs first, which does not matter for random numbers.
std::wstring NewUserSid() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> number(1, 0xFFFFFFFFu);
    return core::LocalAccountSid(number(random), number(random), number(random));
}

// These strings are built at start-up, in this order because kGameUx is made from kCurrentVersion.
// Static initialisers of other source files must therefore not call StandardMachineRegistry: the
// strings might still be unbuilt.
const std::wstring kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const std::wstring kGameUx = kCurrentVersion + L"\\GameUX";
const std::wstring kFirewallPolicy =
    L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy";

void AddVersion(const MachineSettings& settings, Entries& machine) {
    // As the platform reports it to installer scripts (Windows 11 still names itself
    // "Windows 10" in ProductName; its build number tells it apart).
    const std::wstring version = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    if (settings.windows == WindowsVersion::Windows7) {
        machine.String(version, L"ProductName", L"Windows 7 Professional");
        machine.String(version, L"CurrentVersion", L"6.1");
        machine.String(version, L"CurrentBuild", L"7601");
        machine.String(version, L"CurrentBuildNumber", L"7601");
        machine.String(version, L"CSDVersion", L"Service Pack 1");
    } else {
        machine.String(version, L"ProductName", L"Windows 10 Pro");
        // Windows 10 and 11 leave this string at 6.3 and give the real version, 10.0, in the two
        // DWORDs below.
        machine.String(version, L"CurrentVersion", L"6.3");
        machine.String(version, L"CurrentBuild", L"22631");
        machine.String(version, L"CurrentBuildNumber", L"22631");
        machine.Dword(version, L"CurrentMajorVersionNumber", 10);
        machine.Dword(version, L"CurrentMinorVersionNumber", 0);
        machine.String(version, L"DisplayVersion", L"23H2");
        machine.String(version, L"ReleaseId", L"2009"); // frozen since 20H2
        // Completes the full version number, 10.0.22631.2861.
        machine.Dword(version, L"UBR", 2861);
    }
    machine.String(version, L"EditionID", L"Professional");
    machine.String(version, L"InstallationType", L"Client");
}

} // namespace

std::vector<LayoutEntry> StandardMachineRegistry(const MachineSettings& settings) {
    std::vector<LayoutEntry> entries;
    Entries machine(entries, HiveRoot::LocalMachine);
    // The same test as in NewMachineRegistry, which leaves out the Game Explorer's class on other
    // versions. The two must agree, or a machine would have the class without its keys or the keys
    // without the class.
    const bool hasGameExplorer = settings.windows == WindowsVersion::Windows7;
    const std::wstring profileFolder = core::UserProfileFolder();
    // Drawn once, so that the ProfileList key and the user's GameUX key name the same account.
    const std::wstring sid = NewUserSid();

    // Where programs go (a 64-bit Windows, with the 32-bit programs' folder and view).
    machine.String(kCurrentVersion, L"ProgramFilesDir", L"C:\\Program Files");
    machine.String(kCurrentVersion, L"CommonFilesDir", L"C:\\Program Files\\Common Files");
    machine.String(kCurrentVersion, L"ProgramFilesDir (x86)", L"C:\\Program Files (x86)");
    machine.String(kCurrentVersion, L"ProgramW6432Dir", L"C:\\Program Files");
    for (const wchar_t* subkey : {L"App Paths", L"Run", L"RunOnce", L"Uninstall"}) {
        machine.Key(kCurrentVersion + L"\\" + subkey);
    }
    // NewMachineRegistry later adds its classes below this key with the path spelled Software; the
    // spelling that comes first, SOFTWARE, is the one that stays.
    machine.Key(L"SOFTWARE\\Classes");
    machine.Key(L"SOFTWARE\\WOW6432Node");
    AddVersion(settings, machine);
    // The user's account.
    machine.ExpandString(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid,
                         L"ProfileImagePath", profileFolder);
    // The Game Explorer's games (all users', the user's), and the list of games to find after
    // an upgrade, where a machine without the Game Explorer records them.
    if (hasGameExplorer) {
        machine.Key(kGameUx + L"\\Games");
        machine.Key(kGameUx + L"\\" + sid);
    }
    machine.Key(kGameUx + L"\\GamesToFindOnWindowsUpgrade");
    // The firewall's three profiles (the standard one is the private one) and its rules.
    for (const wchar_t* profile : {L"DomainProfile", L"StandardProfile", L"PublicProfile"}) {
        // 1 turns the profile's firewall on, and the 0 below lets its exceptions apply.
        machine.Dword(kFirewallPolicy + L"\\" + profile, L"EnableFirewall", 1);
        machine.Dword(kFirewallPolicy + L"\\" + profile, L"DoNotAllowExceptions", 0);
    }
    machine.Key(kFirewallPolicy + L"\\FirewallRules");

    // Appends to the same vector, but its entries carry the other root, by which NewMachineKeys
    // tells them apart.
    Entries user(entries, HiveRoot::CurrentUser);
    const std::wstring userVersion = L"Software\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring shellFolders = userVersion + L"\\Explorer\\Shell Folders";
    const std::wstring userShellFolders = userVersion + L"\\Explorer\\User Shell Folders";
    const struct {
        const wchar_t* name;
        const wchar_t* below; // the profile folder
    } kShellFolders[] = {{L"AppData", L"AppData\\Roaming"},
                         {L"Desktop", L"Desktop"},
                         {L"Local AppData", L"AppData\\Local"},
                         {L"Personal", L"Documents"}};
    // Each folder is written twice. Personal gets the finished path, the profile folder with
    // \Documents, under Shell Folders, and %USERPROFILE%\Documents under User Shell Folders, as
    // REG_EXPAND_SZ because the variable is still to be expanded.
    for (const auto& folder : kShellFolders) {
        user.String(shellFolders, folder.name, profileFolder + L"\\" + folder.below);
        user.ExpandString(userShellFolders, folder.name,
                          std::wstring(L"%USERPROFILE%\\") + folder.below);
    }
    // The user's list lies below Software\Classes, with a second Software inside the path, unlike
    // the machine's list, which is directly under its GameUX key. It is made on every version.
    user.Key(L"Software\\Classes\\Software\\Microsoft\\Windows\\CurrentVersion\\GameUX\\"
             L"GamesToFindOnWindowsUpgrade");
    return entries;
}

std::vector<std::wstring> StandardMachineFolders(const MachineSettings&) {
    // Nothing is listed between C:\Users and this folder, so it must lie directly in a folder
    // listed before it.
    const std::wstring profile = core::UserProfileFolder();
    return {L"C:\\Windows", L"C:\\Windows\\System32", L"C:\\Program Files",
            L"C:\\Program Files\\Common Files", L"C:\\Program Files (x86)", L"C:\\ProgramData",
            // The Game Explorer's task folders, for all users and for the user.
            L"C:\\ProgramData\\Microsoft", L"C:\\ProgramData\\Microsoft\\Windows",
            L"C:\\ProgramData\\Microsoft\\Windows\\GameExplorer", L"C:\\Users",
            L"C:\\Users\\Public", profile, profile + L"\\AppData", profile + L"\\AppData\\Local",
            profile + L"\\AppData\\Local\\Microsoft",
            profile + L"\\AppData\\Local\\Microsoft\\Windows",
            profile + L"\\AppData\\Local\\Microsoft\\Windows\\GameExplorer",
            profile + L"\\AppData\\Roaming", profile + L"\\Desktop", profile + L"\\Documents",
            profile + L"\\Saved Games"};
}

} // namespace winsim::machine
