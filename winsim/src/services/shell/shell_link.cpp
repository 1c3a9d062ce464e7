// The shell link class: a shortcut's fields, written to and read from .lnk files.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "com/com_object.h"
#include "core/host_files.h"
#include "core/windows_codes.h"
#include "services/files/windows_paths.h"
#include "services/shell/shell_link.h"
#include "services/shell/shell_link_file.h"
#include "win32_error_result.h"
#include "winsim/shell.h"

// The simulated objects' interfaces, as COM's object template knows them.
namespace winsim::com {

// These specialisations tie each interface to its identifier for the object template that
// ShellLink derives from.
template <> inline constexpr const IID& InterfaceId<IShellLinkW> = IID_IShellLinkW;
template <> inline constexpr const IID& InterfaceId<IPersist> = IID_IPersist;
template <> inline constexpr const IID& InterfaceId<IPersistFile> = IID_IPersistFile;
// ShellLink lists only IPersistFile; this tells the template that IPersist is its base.
template <> struct InterfaceBase<IPersistFile> { using type = IPersist; };

} // namespace winsim::com

namespace winsim::services {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kFileAttributeDirectory = 0x10;
constexpr std::uint32_t kFileAttributeArchive = 0x20;
// FILETIME counts 100-nanosecond steps from 1601; the host counts seconds from 1970.
constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ULL;

// Moves the host's time to the 1601 epoch and then to 100-nanosecond steps: 0 seconds becomes
// 116444736000000000, and 250 nanoseconds add 2 steps, the rest being dropped. A time before 1970
// still comes out right, because the unsigned sum wraps back.
std::uint64_t ToFileTime(const timespec& time) {
    return (static_cast<std::uint64_t>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
           static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

// The capacity includes the terminator, and a longer text is cut without an error: "C:\Games" into
// a buffer of 4 gives "C:\" and S_OK. Refusing a capacity of 0 or less keeps the subtraction below
// from wrapping round.
HRESULT CopyOut(const std::wstring& text, LPWSTR buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return E_INVALIDARG;
    }
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
    std::wmemcpy(buffer, text.data(), count);
    buffer[count] = L'\0';
    return S_OK;
}

// One shortcut in memory. The setters change link_ and raise dirty_, Load replaces link_ as a
// whole, and Save writes a completed copy of it to disk. Only Load and Save touch the shortcut's
// file, so a change that is not saved is lost with the object.
class ShellLink final : public com::ComObject<IShellLinkW, IPersistFile> {
public:
    // IShellLinkW
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR file, int capacity, WIN32_FIND_DATAW*,
                                      DWORD) override {
        const HRESULT hr = CopyOut(link_.target, file, capacity);
        // A link without a target still gives the caller an empty string, but answers S_FALSE to
        // tell it from a real path.
        return FAILED(hr) || !link_.target.empty() ? hr : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* list) override {
        // The caller's pointer is cleared even though the call fails, so no stale list is used or
        // freed.
        if (list != nullptr) {
            *list = nullptr;
        }
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR name, int capacity) override {
        return CopyOut(link_.description, name, capacity);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR name) override {
        return Set(link_.description, name);
    }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR directory, int capacity) override {
        return CopyOut(link_.workingDirectory, directory, capacity);
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR directory) override {
        return Set(link_.workingDirectory, directory);
    }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR arguments, int capacity) override {
        return CopyOut(link_.arguments, arguments, capacity);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR arguments) override {
        return Set(link_.arguments, arguments);
    }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* hotkey) override {
        if (hotkey == nullptr) {
            return E_INVALIDARG;
        }
        *hotkey = link_.hotkey;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD hotkey) override {
        link_.hotkey = hotkey;
        dirty_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCommand) override {
        if (showCommand == nullptr) {
            return E_INVALIDARG;
        }
        *showCommand = link_.showCommand;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int showCommand) override {
        link_.showCommand = showCommand;
        dirty_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR iconPath, int capacity,
                                              int* iconIndex) override {
        // Tested before anything is written. The index is then handed out even when the copy of
        // the path fails for want of a buffer.
        if (iconIndex == nullptr) {
            return E_INVALIDARG;
        }
        *iconIndex = link_.iconIndex;
        return CopyOut(link_.iconLocation, iconPath, capacity);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR iconPath, int iconIndex) override {
        link_.iconIndex = iconIndex;
        // Set raises dirty_ for the index as well as for the path.
        return Set(link_.iconLocation, iconPath);
    }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR relativePath, DWORD) override {
        return Set(link_.relativePath, relativePath);
    }
    // Nothing moves on the simulated machine behind a link's back.
    HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return S_OK; }
    // The target is kept as its full path, as the shell does.
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR file) override {
        if (file == nullptr) {
            return E_INVALIDARG;
        }
        // An empty string skips the conversion and clears the target. A path that cannot be made
        // full leaves the old target and dirty_ as they were.
        std::wstring full;
        if (file[0] != L'\0' && !MakeFullPath(file, full)) {
            return E_INVALIDARG;
        }
        link_.target = full;
        dirty_ = true;
        return S_OK;
    }

    // IPersistFile
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override {
        if (classId == nullptr) {
            return E_POINTER;
        }
        *classId = CLSID_ShellLink;
        return S_OK;
    }
    // S_FALSE is a success code too, so a caller has to compare with S_OK; SUCCEEDED is true for
    // both answers.
    HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    // Reads and decodes the whole file before it changes the object, so a failed load leaves the
    // fields, the current file and dirty_ as they were.
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, DWORD) override {
        if (fileName == nullptr) {
            return E_INVALIDARG;
        }
        WindowsPath path;
        HostLocation location;
        core::Result found = ParseWindowsPath(fileName, path);
        if (found) {
            found = LocateOnHost(path, Access::Read, location);
        }
        if (found && !location.complete) {
            found = core::Fault::NotFound;
        }
        if (!found) {
            return core::HresultOf(found);
        }
        std::ifstream file(location.path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                              std::istreambuf_iterator<char>());
        // A file that could not be opened has its fail bit set without the end-of-file bit, and is
        // refused here. An empty file passes, and is refused by the decoder, which finds no
        // header.
        if (!file.good() && !file.eof()) {
            return E_FAIL;
        }
        ShellLinkData loaded;
        if (!DecodeShellLink(bytes, loaded)) {
            return E_FAIL;
        }
        link_ = std::move(loaded);
        // Remembered so that a later Save without a name writes back to the same place.
        currentFile_ = path.ToString();
        dirty_ = false;
        return S_OK;
    }
    // Without a name it saves to the current file, which exists only after a Load or a remembered
    // Save; a new link saved with no name gives E_INVALIDARG. The steps before the write only
    // check the destination, so a refusal leaves no file changed.
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR fileName, BOOL remember) override {
        const std::wstring name = fileName != nullptr ? fileName : currentFile_;
        if (name.empty()) {
            return E_INVALIDARG;
        }
        WindowsPath path;
        if (const core::Result parsed = ParseWindowsPath(name, path); !parsed) {
            return core::HresultOf(parsed);
        }
        if (path.names.empty()) {
            return FromWin32(ERROR_ACCESS_DENIED); // a drive root is no file
        }
        OpenedLocation location;
        if (const core::Result opened = OpenForChange(path, Access::Change, location); !opened) {
            return core::HresultOf(opened);
        }
        // The shortcut goes into an existing folder; nothing above it is made.
        if (location.existing + 1 < path.names.size()) {
            // For C:\A\B\x.lnk there are three names: if only A exists, 1 + 1 is less than 3 and
            // the save stops here; with A and B there, 2 + 1 is 3 and it goes on.
            return FromWin32(ERROR_PATH_NOT_FOUND);
        }
        if (location.complete && S_ISDIR(location.mode)) {
            return FromWin32(ERROR_ACCESS_DENIED);
        }
        // The target's details go into a copy, so link_ is the same after a save as before it.
        ShellLinkData data = link_;
        DescribeTarget(data);
        // Written beside its place, in the folder the walk opened, and renamed there: a reader
        // sees the old shortcut or the new one, and a link standing at the path is replaced,
        // not followed.
        const std::vector<std::uint8_t> bytes = EncodeShellLink(data);
        const std::error_code written = core::WriteFileAt(
            location.folder.Get(), location.leaf,
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            core::Placement::Replace, core::Durability::Cached, location.leftovers);
        if (written) {
            return core::HresultOf(core::FromHostError(written));
        }
        // Without remember the file is only a copy: the object keeps its old current file and
        // still counts as changed if it was.
        if (remember != FALSE) {
            currentFile_ = path.ToString();
            dirty_ = false;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName) override {
        if (fileName != nullptr) {
            *fileName = nullptr;
        }
        return E_NOTIMPL;
    }

private:
    // A null text clears the field. dirty_ is raised even when the new text equals the old one.
    HRESULT Set(std::wstring& field, LPCWSTR text) {
        field = text != nullptr ? text : L"";
        dirty_ = true;
        return S_OK;
    }

    // The header records the target's attributes, times and size as they are at saving.
    static void DescribeTarget(ShellLinkData& data) {
        WindowsPath target;
        HostLocation location;
        struct stat status {};
        // When the target is empty or cannot be found, the header fields keep the values they had,
        // for example those read by Load, and the save goes on: a link may point at something that
        // is not there.
        if (data.target.empty() || !ParseWindowsPath(data.target, target) ||
            !LocateOnHost(target, Access::Read, location) || !location.complete) {
            return;
        }
        // The status taken while walking the path is used where there is one, and the host is
        // asked only otherwise.
        if (location.statusKnown) {
            status = location.status;
        } else if (stat(location.path.c_str(), &status) != 0) {
            return;
        }
        data.fileAttributes =
            S_ISDIR(status.st_mode) ? kFileAttributeDirectory : kFileAttributeArchive;
        // The host's stat structure has no creation time, so the last modification stands in for
        // it.
        data.creationTime = ToFileTime(status.st_mtim);
        data.accessTime = ToFileTime(status.st_atim);
        data.writeTime = ToFileTime(status.st_mtim);
        // The field is 32 bits wide and holds the low part of the size: a file of 5 GiB is
        // recorded as 1073741824.
        data.fileSize = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint32_t>(status.st_size);
    }

    ShellLinkData link_;
    // The Windows path, not the host's, of the file last loaded or saved with remember; empty
    // until then.
    std::wstring currentFile_;
    bool dirty_ = false;
};

} // namespace

HRESULT CreateShellLink(REFIID riid, void** object) {
    return com::CreateObject<ShellLink>(riid, object);
}

} // namespace winsim::services
