// The simulated Game Explorer: a game is added from the game definition (GDF) in its binary's
// resources and registered in the machine's registry (see game_store.h), and the current
// user's parental controls can block a game's binary.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cwchar>

#include "com/com_object.h"
#include "core/machine.h"
#include "core/windows_codes.h"
#include "host_handles.h"
#include "missing_windows_declarations.h"
#include "registry/registry_store.h"
#include "services/files/windows_paths.h"
#include "services/game_explorer/game_definition.h"
#include "services/game_explorer/game_explorer.h"
#include "services/game_explorer/pe_resources.h"
#include "services/games/game_store.h"
#include "win32_error_result.h"
#include "winsim/windows.h"

// The simulated objects' interfaces, as COM's object template knows them.
namespace winsim::com {

template <> inline constexpr const IID& InterfaceId<IGameExplorer> = IID_IGameExplorer;

} // namespace winsim::com

namespace winsim::services {
namespace {

// Binary paths listed here, as value names, are blocked for the current user. The key is
// winsim's own: how Windows keeps its parental controls is not documented.
constexpr const wchar_t* kBlockedGamesKey = L"Software\\Winsim\\ParentalControls\\BlockedGames";

bool IsEmpty(const wchar_t* text) {
    return text == nullptr || text[0] == L'\0';
}

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Length of a UNC name component (server or share) starting at text, which must be
// followed by a backslash; 0 when there is none.
std::size_t UncComponent(const wchar_t* text) {
    std::size_t length = 0;
    while (text[length] != L'\0' && text[length] != L'\\' && text[length] != L'/') {
        ++length;
    }
    return text[length] == L'\\' ? length : 0;
}

// A full Windows path: a drive root "X:\..." or a UNC share "\\server\share\...". The device
// namespaces "\\.\" and "\\?\" are not shares.
bool IsFullWindowsPath(const wchar_t* path) {
    if (IsAsciiLetter(path[0]) && path[1] == L':' && path[2] == L'\\') {
        return true;
    }
    if (path[0] != L'\\' || path[1] != L'\\') {
        return false;
    }
    const wchar_t* server = path + 2;
    const std::size_t serverLength = UncComponent(server);
    if (serverLength == 0 || (serverLength == 1 && (server[0] == L'.' || server[0] == L'?'))) {
        return false;
    }
    return UncComponent(server + serverLength + 1) != 0;
}

// Reads the GDF out of the game binary on the machine. The result says why it cannot: the
// file is missing (or no file), is no PE file, carries no GDF, or its GDF is malformed.
core::Result ReadGameDefinition(const wchar_t* gdfBinaryPath, GameDefinition& definition) {
    WindowsPath path;
    HostLocation location;
    if (!ParseWindowsPath(gdfBinaryPath, path) || !LocateOnHost(path, Access::Read, location) ||
        !location.complete) {
        return core::Fault::NotFound;
    }
    // Non-blocking, so that a pipe at the path cannot hold the caller up.
    const FileDescriptor fd(open(location.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!fd || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return core::Fault::NotFound;
    }
    const FileBytes file(fd.Get(), static_cast<std::uint64_t>(status.st_size));
    std::string xml;
    const Lookup found =
        FindNamedResource(file, u"DATA", u"__GDF_XML", kMaxGameDefinitionBytes, xml);
    switch (found) {
    case Lookup::NotPe:
        return core::Fault::BadExecutableFormat;
    case Lookup::TypeNotFound:
        return core::Fault::ResourceTypeNotFound;
    case Lookup::NameNotFound:
        return core::Fault::ResourceNameNotFound;
    case Lookup::TooLarge:
        return core::Fault::InvalidData;
    case Lookup::Found:
        break;
    }
    return ParseGameDefinition(xml, definition) ? core::Result::Success()
                                                : core::Fault::InvalidData;
}

class GameExplorer final : public com::ComObject<IGameExplorer> {
public:
    HRESULT STDMETHODCALLTYPE AddGame(BSTR gdfBinaryPath, BSTR installDirectory,
                                      GAME_INSTALL_SCOPE installScope, GUID* instanceId) override {
        if (IsEmpty(gdfBinaryPath) || IsEmpty(installDirectory) ||
            !IsFullWindowsPath(gdfBinaryPath)) {
            return E_INVALIDARG;
        }
        if (instanceId == nullptr) {
            return E_POINTER;
        }
        if (installScope != GIS_CURRENT_USER && installScope != GIS_ALL_USERS) {
            return E_INVALIDARG; // GIS_NOT_INSTALLED and unknown values register nothing
        }
        GameDefinition definition;
        if (const core::Result read = ReadGameDefinition(gdfBinaryPath, definition); !read) {
            return core::HresultOf(read);
        }
        if (installScope == GIS_ALL_USERS && !core::UserIsAdministrator()) {
            return E_ACCESSDENIED;
        }
        GUID id = *instanceId;
        if (id == GUID_NULL) {
            if (const HRESULT hr = CoCreateGuid(&id); FAILED(hr)) {
                return hr;
            }
        }
        // Registering an identifier again replaces its entry, whichever scope held it.
        if (const core::Result deleted = DeleteRegisteredGame(id);
            !deleted && deleted != core::Fault::ElementNotFound) {
            return core::HresultOf(deleted);
        }
        const RegisteredGame game{id,
                                  gdfBinaryPath,
                                  installDirectory,
                                  static_cast<int>(installScope),
                                  definition.name,
                                  definition.gameId,
                                  definition.description};
        if (const core::Result written = WriteRegisteredGame(game); !written) {
            static_cast<void>(DeleteRegisteredGame(id)); // no half-written entry
            return core::HresultOf(written);
        }
        *instanceId = id;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE RemoveGame(GUID instanceId) override {
        return core::HresultOf(DeleteRegisteredGame(instanceId));
    }

    HRESULT STDMETHODCALLTYPE UpdateGame(GUID instanceId) override {
        RegisteredGame game{};
        const core::Result found = FindRegisteredGame(instanceId, game);
        return found == core::Fault::NotFound ? FromWin32(ERROR_NOT_FOUND) : core::HresultOf(found);
    }

    HRESULT STDMETHODCALLTYPE VerifyAccess(BSTR gdfBinaryPath, BOOL* hasAccess) override {
        if (hasAccess == nullptr) {
            return E_POINTER;
        }
        *hasAccess = FALSE;
        if (IsEmpty(gdfBinaryPath)) {
            return E_INVALIDARG;
        }
        // A parental-controls list that cannot be read fails the check rather than letting a
        // blocked game through.
        // Value names compare without regard to case, as paths do.
        registry::StoredValue entry;
        const core::Result listed = registry::ReadValueAt(registry::HiveRoot::CurrentUser,
                                                          kBlockedGamesKey, gdfBinaryPath, entry);
        if (!listed && listed != core::Fault::NotFound) {
            return core::HresultOf(listed);
        }
        *hasAccess = listed ? FALSE : TRUE;
        return S_OK;
    }
};

} // namespace

HRESULT CreateGameExplorer(REFIID riid, void** object) {
    return com::CreateObject<GameExplorer>(riid, object);
}

} // namespace winsim::services
