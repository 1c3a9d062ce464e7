// The Reg* functions and SHDeleteKeyW over the hive files.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>

#include "winsim/registry.h"
#include "winsim_internal/hive_file.h"
#include "winsim_internal/machine.h"

using winsim::registry::ChangeHive;
using winsim::registry::FindKey;
using winsim::registry::HiveRoot;
using winsim::registry::Key;
using winsim::registry::KeyPath;
using winsim::registry::ReadHive;
using winsim::registry::Value;

// An open key: the path it was opened by and the access granted. Operations find the key
// again by path, so a handle sees changes made by other processes.
struct HKEY__ {
    HiveRoot root;
    KeyPath path;
    REGSAM access;
};

namespace {

constexpr REGSAM kWriteAccess =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

std::mutex& HandleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::set<HKEY>& OpenHandles() {
    static std::set<HKEY> handles;
    return handles;
}

struct Target {
    HiveRoot root = HiveRoot::CurrentUser;
    KeyPath path;
    REGSAM access = KEY_ALL_ACCESS;
};

LONG Resolve(HKEY key, Target& target) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        target.root = key == HKEY_LOCAL_MACHINE ? HiveRoot::LocalMachine : HiveRoot::CurrentUser;
        target.path.clear();
        target.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(HandleMutex());
    if (key == nullptr || OpenHandles().count(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    target.root = key->root;
    target.path = key->path;
    target.access = key->access;
    return ERROR_SUCCESS;
}

// Resolves key and appends subKey to its path.
LONG ResolveSubkey(HKEY key, LPCWSTR subKey, Target& target) {
    const LONG resolved = Resolve(key, target);
    if (resolved != ERROR_SUCCESS) {
        return resolved;
    }
    KeyPath relative;
    if (!winsim::registry::SplitKeyPath(subKey == nullptr ? L"" : subKey, relative)) {
        return ERROR_BAD_PATHNAME;
    }
    target.path.insert(target.path.end(), relative.begin(), relative.end());
    return ERROR_SUCCESS;
}

bool MayWrite(HiveRoot root) {
    return root != HiveRoot::LocalMachine || winsim::UserIsAdministrator();
}

HKEY NewHandle(const Target& target, REGSAM access) {
    HKEY handle = new HKEY__{target.root, target.path, access};
    std::lock_guard<std::mutex> lock(HandleMutex());
    OpenHandles().insert(handle);
    return handle;
}

std::vector<BYTE> StoredData(DWORD type, const BYTE* data, DWORD size) {
    if (!winsim::registry::IsStringType(type)) {
        return std::vector<BYTE>(data, data + size);
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
    return winsim::registry::EncodeUtf16Le(text);
}

// The data as the caller sees it: strings as wide characters.
std::vector<BYTE> PresentedData(const Value& value) {
    if (!winsim::registry::IsStringType(value.type)) {
        return value.data;
    }
    const std::wstring text = winsim::registry::DecodeUtf16Le(value.data);
    std::vector<BYTE> bytes(text.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Hands data to a caller's buffer the way the platform does: the size is always reported,
// and a buffer too small gets ERROR_MORE_DATA.
LONG GiveData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (type != nullptr) {
        *type = value.type;
    }
    if (dataSize == nullptr) {
        return ERROR_SUCCESS;
    }
    const std::vector<BYTE> presented = PresentedData(value);
    const auto needed = static_cast<DWORD>(presented.size());
    if (data != nullptr && *dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr) {
        std::copy(presented.begin(), presented.end(), data);
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// Copies name with its NUL into a buffer of *length characters; the length becomes the
// name's, without the NUL.
LONG GiveName(const std::wstring& name, LPWSTR buffer, LPDWORD length) {
    if (*length <= name.size()) {
        return ERROR_MORE_DATA;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// The key a handle stands for; null when it was deleted (which the caller reports).
Key* HandleKey(const Key& root, const Target& target) {
    return FindKey(root, target.path);
}

LONG DeleteKey(HKEY key, LPCWSTR subKey, bool withSubkeys) {
    Target target;
    const LONG resolved = ResolveSubkey(key, subKey, target);
    if (resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if (target.path.empty()) {
        return ERROR_ACCESS_DENIED; // a root is never deleted
    }
    const KeyPath parentPath(target.path.begin(), target.path.end() - 1);
    return ChangeHive(target.root, [&](Key& root, bool& changed) {
        Key* parent = FindKey(root, parentPath);
        const Key* doomed = parent == nullptr ? nullptr : parent->FindSubkey(target.path.back());
        if (doomed == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (!MayWrite(target.root) || (!withSubkeys && !doomed->subkeys.empty())) {
            return ERROR_ACCESS_DENIED;
        }
        parent->RemoveSubkey(target.path.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Target base;
    if (const LONG resolved = Resolve(key, base); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    Target target = base;
    if (const LONG resolved = ResolveSubkey(key, subKey, target); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    const LONG status = ReadHive(target.root, [&](const Key& root) {
        if (HandleKey(root, base) == nullptr) {
            return ERROR_KEY_DELETED;
        }
        if (FindKey(root, target.path) == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        return (access & kWriteAccess) != 0 && !MayWrite(target.root) ? ERROR_ACCESS_DENIED
                                                                      : ERROR_SUCCESS;
    });
    if (status == ERROR_SUCCESS) {
        *result = NewHandle(target, access);
    }
    return status;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Target base;
    if (const LONG resolved = Resolve(key, base); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    KeyPath relative;
    if (!winsim::registry::SplitKeyPath(subKey == nullptr ? L"" : subKey, relative)) {
        return ERROR_BAD_PATHNAME;
    }
    Target target = base;
    target.path.insert(target.path.end(), relative.begin(), relative.end());

    bool exists = false;
    LONG status = ReadHive(target.root, [&](const Key& root) {
        if (HandleKey(root, base) == nullptr) {
            return ERROR_KEY_DELETED;
        }
        exists = FindKey(root, target.path) != nullptr;
        return ERROR_SUCCESS;
    });
    bool created = false;
    if (status == ERROR_SUCCESS) {
        if (!MayWrite(target.root) && (!exists || (access & kWriteAccess) != 0)) {
            status = ERROR_ACCESS_DENIED;
        } else if (!exists) {
            status = ChangeHive(target.root, [&](Key& root, bool& changed) {
                Key* parent = HandleKey(root, base);
                if (parent == nullptr) {
                    return ERROR_KEY_DELETED;
                }
                for (const std::wstring& name : relative) {
                    bool added = false;
                    parent = &parent->AddSubkey(name, added);
                    created = created || added;
                }
                changed = created;
                return ERROR_SUCCESS;
            });
        }
    }
    if (status != ERROR_SUCCESS) {
        return status;
    }
    *result = NewHandle(target, access);
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    Target target;
    if (const LONG resolved = Resolve(key, target); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if (!MayWrite(target.root) || (target.access & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (data == nullptr && dataSize != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<BYTE> stored =
        data == nullptr ? std::vector<BYTE>() : StoredData(type, data, dataSize);
    const std::wstring name = valueName == nullptr ? L"" : valueName;
    return ChangeHive(target.root, [&](Key& root, bool& changed) {
        Key* found = HandleKey(root, target);
        if (found == nullptr) {
            return ERROR_KEY_DELETED;
        }
        const Value* existing = found->FindValue(name);
        if (existing != nullptr && existing->type == type && existing->data == stored) {
            return ERROR_SUCCESS;
        }
        found->SetValue(name, type, std::move(stored));
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    Target target;
    if (const LONG resolved = Resolve(key, target); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if ((target.access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::wstring name = valueName == nullptr ? L"" : valueName;
    return ReadHive(target.root, [&](const Key& root) {
        const Key* found = HandleKey(root, target);
        if (found == nullptr) {
            return ERROR_KEY_DELETED;
        }
        const Value* value = found->FindValue(name);
        if (value == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        return GiveData(*value, type, data, dataSize);
    });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    Target target;
    if (const LONG resolved = Resolve(key, target); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if (!MayWrite(target.root) || (target.access & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    const std::wstring name = valueName == nullptr ? L"" : valueName;
    return ChangeHive(target.root, [&](Key& root, bool& changed) {
        Key* found = HandleKey(root, target);
        if (found == nullptr) {
            return ERROR_KEY_DELETED;
        }
        changed = found->RemoveValue(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return DeleteKey(key, subKey, false);
}

LONG SHDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return DeleteKey(key, subKey, true);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
    Target target;
    if (const LONG resolved = Resolve(key, target); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if ((target.access & KEY_ENUMERATE_SUB_KEYS) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (name == nullptr || nameLength == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return ReadHive(target.root, [&](const Key& root) {
        const Key* found = HandleKey(root, target);
        if (found == nullptr) {
            return ERROR_KEY_DELETED;
        }
        if (index >= found->subkeys.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const Key& subkey = *std::next(found->subkeys.begin(), index)->second;
        const LONG given = GiveName(subkey.name, name, nameLength);
        if (given == ERROR_SUCCESS) {
            if (classLength != nullptr) {
                if (keyClass != nullptr && *classLength > 0) {
                    keyClass[0] = L'\0';
                }
                *classLength = 0;
            }
            if (lastWriteTime != nullptr) {
                *lastWriteTime = FILETIME{0, 0};
            }
        }
        return given;
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    Target target;
    if (const LONG resolved = Resolve(key, target); resolved != ERROR_SUCCESS) {
        return resolved;
    }
    if ((target.access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (valueName == nullptr || valueNameLength == nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ReadHive(target.root, [&](const Key& root) {
        const Key* found = HandleKey(root, target);
        if (found == nullptr) {
            return ERROR_KEY_DELETED;
        }
        if (index >= found->values.size()) {
            return ERROR_NO_MORE_ITEMS;
        }
        const Value& value = found->values[index];
        const LONG named = GiveName(value.name, valueName, valueNameLength);
        if (named != ERROR_SUCCESS) {
            return named;
        }
        return GiveData(value, type, data, dataSize);
    });
}

LONG RegCloseKey(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(HandleMutex());
    if (key == nullptr || OpenHandles().erase(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
