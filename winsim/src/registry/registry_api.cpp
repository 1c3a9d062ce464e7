// The Reg* functions and SHDeleteKeyW over the registry store: each call is one transaction
// of its root's database.

#include <algorithm>
#include <mutex>
#include <set>

#include "core/machine.h"
#include "core/windows_codes.h"
#include "registry/registry_store.h"
#include "registry/value_data.h"
#include "winsim/registry.h"

using winsim::core::Fault;
using winsim::core::Result;
using winsim::core::Win32CodeOf;
using winsim::registry::HiveRoot;
using winsim::registry::KeyId;
using winsim::registry::KeyPath;
using winsim::registry::RegistryTransaction;
using winsim::registry::StoredValue;

// An open key: the path it was opened by and the access granted. Operations find the key
// again by path, so a handle sees changes made by other processes.
struct HKEY__ {
    // These fields are read under HandleMutex, after the pointer has been found in OpenHandles.
    HiveRoot root;
    KeyPath path;
    REGSAM access;
};

namespace {

// An open or create that asks for any of these rights must pass MayWrite; a request without them
// does not need an administrator, even under HKEY_LOCAL_MACHINE.
constexpr REGSAM kWriteAccess =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;

// A static inside the function is constructed on first use, and the language makes that
// construction thread-safe.
std::mutex& HandleMutex() {
    static std::mutex mutex;
    return mutex;
}

// The handles given out and not yet closed, guarded by HandleMutex. A handle is looked up here by
// its pointer value before it is dereferenced, so a closed or made-up HKEY is refused without
// reading its memory.
std::set<HKEY>& OpenHandles() {
    static std::set<HKEY> handles;
    return handles;
}

// A copy of what a handle stands for. A call works on the copy after the handle lock is released,
// so another thread may close the handle meanwhile without pulling the path away.
struct Target {
    HiveRoot root = HiveRoot::CurrentUser;
    KeyPath path;
    REGSAM access = KEY_ALL_ACCESS;
};

// The two predefined roots are constants, never members of OpenHandles, and must be recognised
// first. They get an empty path and full access, which leaves MayWrite as the check that can still
// refuse a write through them.
Result Resolve(HKEY key, Target& target) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        target.root = key == HKEY_LOCAL_MACHINE ? HiveRoot::LocalMachine : HiveRoot::CurrentUser;
        target.path.clear();
        target.access = KEY_ALL_ACCESS;
        return Result::Success();
    }
    std::lock_guard<std::mutex> lock(HandleMutex());
    // The lookup has to come before the fields are read, and under the same lock that RegCloseKey
    // holds while it deletes the handle.
    if (key == nullptr || OpenHandles().count(key) == 0) {
        return Fault::InvalidHandle;
    }
    target.root = key->root;
    target.path = key->path;
    target.access = key->access;
    return Result::Success();
}

// Splits subKey; BadPathName for an empty part.
Result SplitSubkey(LPCWSTR subKey, KeyPath& relative) {
    // A null subKey is treated like an empty one and gives no names, so the path stays that of the
    // handle itself.
    return winsim::registry::SplitKeyPath(subKey == nullptr ? L"" : subKey, relative)
               ? Result::Success()
               : Fault::BadPathName;
}

// Resolves key and appends subKey to its path.
Result ResolveSubkey(HKEY key, LPCWSTR subKey, Target& target) {
    const Result resolved = Resolve(key, target);
    if (!resolved) {
        return resolved;
    }
    KeyPath relative;
    if (const Result split = SplitSubkey(subKey, relative); !split) {
        return split;
    }
    target.path.insert(target.path.end(), relative.begin(), relative.end());
    return Result::Success();
}

// Everyone may write to the current user's root; the machine's root needs an administrator.
bool MayWrite(HiveRoot root) {
    return root != HiveRoot::LocalMachine || winsim::core::UserIsAdministrator();
}

HKEY NewHandle(const Target& target, REGSAM access) {
    // The allocation belongs to the set of open handles from here on, and RegCloseKey frees it.
    HKEY handle = new HKEY__{target.root, target.path, access};
    std::lock_guard<std::mutex> lock(HandleMutex());
    OpenHandles().insert(handle);
    return handle;
}

// Hands data to a caller's buffer the way the platform does: the size is always reported,
// and a buffer too small gets MoreData.
Result GiveData(const StoredValue& value, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    // The type is written before the size is looked at, so the caller learns it even when no size
    // is asked for or the buffer turns out too small.
    if (type != nullptr) {
        *type = value.type;
    }
    if (dataSize == nullptr) {
        return Result::Success();
    }
    // Strings as wide characters.
    const std::vector<BYTE> presented =
        winsim::registry::PresentedData(value.type, value.data.data(), value.data.size());
    const auto needed = static_cast<DWORD>(presented.size());
    // With a null buffer this test is skipped and the call succeeds with just the size. With a
    // 4-byte buffer for 10 bytes of data, the size becomes 10, nothing is copied and MoreData is
    // returned.
    if (data != nullptr && *dataSize < needed) {
        *dataSize = needed;
        return Fault::MoreData;
    }
    if (data != nullptr) {
        std::copy(presented.begin(), presented.end(), data);
    }
    *dataSize = needed;
    return Result::Success();
}

// Copies name with its NUL into a buffer of *length characters; the length becomes the
// name's, without the NUL.
Result GiveName(const std::wstring& name, LPWSTR buffer, LPDWORD length) {
    // The comparison includes equality to leave room for the NUL: a name of 3 characters needs a
    // length of at least 4. On MoreData neither the buffer nor the length is changed.
    if (*length <= name.size()) {
        return Fault::MoreData;
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
    *length = static_cast<DWORD>(name.size());
    return Result::Success();
}

// The key a handle stands for; KeyDeleted when it is gone.
Result HandleKey(const Target& target, KeyId& id) {
    // Only NotFound is translated. Callers can then tell a handle whose own key was deleted from a
    // subkey that is missing below a living key.
    const Result found = winsim::registry::FindKey(target.root, target.path, id);
    return found == Fault::NotFound ? Fault::KeyDeleted : found;
}

// Runs call in one transaction of root, keeping its changes only when it succeeds.
template <typename Call> Result InTransaction(HiveRoot root, bool write, Call call) {
    // Each early return below leaves the transaction uncommitted, and its destructor then rolls it
    // back. The result of Commit is returned too, so a call whose work went well still fails if
    // the commit does.
    RegistryTransaction transaction(root, write ? RegistryTransaction::Kind::Write
                                                : RegistryTransaction::Kind::Read);
    if (!transaction.Status()) {
        return transaction.Status();
    }
    const Result status = call();
    if (!status) {
        return status;
    }
    return transaction.Commit();
}

// Runs work on the key of the handle in one transaction of its root; KeyDeleted when
// the key is gone.
template <typename Work> Result OnHandleKey(const Target& target, bool write, Work work) {
    // The path is looked up again inside the transaction, so the id that work receives cannot go
    // stale before work uses it.
    return InTransaction(target.root, write, [&]() -> Result {
        KeyId id = 0;
        const Result handle = HandleKey(target, id);
        return handle.Succeeded() ? work(id) : handle;
    });
}

// The path must be the whole one from the root, not just the part a caller passed: a handle 510
// levels deep has room for 2 more under the limit of 512.
bool WithinLimits(const KeyPath& path) {
    if (path.size() > winsim::registry::kMaxKeyDepth) {
        return false;
    }
    return std::all_of(path.begin(), path.end(), [](const std::wstring& name) {
        return winsim::registry::Utf16Length(name) <= winsim::registry::kMaxKeyNameLength;
    });
}

// Shared by RegDeleteKeyW and SHDeleteKeyW, which differ only in withSubkeys. The path is looked
// up from the root, so a handle whose own key is gone gives NotFound here, not KeyDeleted.
Result DeleteKey(HKEY key, LPCWSTR subKey, bool withSubkeys) {
    Target target;
    const Result resolved = ResolveSubkey(key, subKey, target);
    if (!resolved) {
        return resolved;
    }
    if (target.path.empty()) {
        return Fault::AccessDenied; // a root is never deleted
    }
    const bool mayWrite = MayWrite(target.root);
    // A user who may not write still gets a read transaction, just to find out whether the answer
    // is NotFound or AccessDenied.
    return InTransaction(target.root, mayWrite, [&]() -> Result {
        KeyId id = 0;
        Result status = winsim::registry::FindKey(target.root, target.path, id);
        if (!status) {
            return status;
        }
        bool hasSubkeys = false;
        // Looked up only when subkeys would stand in the way; for a whole-tree delete hasSubkeys
        // stays false and the test below lets it through.
        if (!withSubkeys) {
            status = winsim::registry::HasSubkeys(target.root, id, hasSubkeys);
            if (!status) {
                return status;
            }
        }
        // Checked after the lookup, so a missing key is reported as missing even to a user who
        // could not have deleted it.
        if (!mayWrite || hasSubkeys) {
            return Fault::AccessDenied;
        }
        return winsim::registry::DeleteKeyTree(target.root, id);
    });
}

} // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    // The handle's own key is kept apart from the full target, because its absence is reported as
    // KeyDeleted while a missing name below it is NotFound.
    Target base;
    if (const Result resolved = Resolve(key, base); !resolved) {
        return Win32CodeOf(resolved);
    }
    Target target = base;
    if (const Result resolved = ResolveSubkey(key, subKey, target); !resolved) {
        return Win32CodeOf(resolved);
    }
    const Result status = InTransaction(target.root, false, [&]() -> Result {
        KeyId id = 0;
        const Result handle = HandleKey(base, id);
        if (!handle) {
            return handle;
        }
        // The target's path begins with the base's, so the rest is what subKey added: with 2 names
        // in the base and 5 in the target, the last 3 are walked.
        KeyPath relative(target.path.begin() + static_cast<std::ptrdiff_t>(base.path.size()),
                         target.path.end());
        for (const std::wstring& name : relative) {
            // The same id serves as parent and result. This works because the parent is passed by
            // value, and each step starts from the key the last one found.
            const Result found = winsim::registry::FindSubkey(target.root, id, name, id);
            if (!found) {
                return found;
            }
        }
        // Comes after the walk, so that asking for write access to a key that does not exist gives
        // NotFound, not AccessDenied.
        return (access & kWriteAccess) != 0 && !MayWrite(target.root) ? Fault::AccessDenied
                                                                      : Result::Success();
    });
    // The handle is made once the transaction has ended and records the requested access bits as
    // they are; later calls test those bits.
    if (status.Succeeded()) {
        *result = NewHandle(target, access);
    }
    return Win32CodeOf(status);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access,
                     LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    Target base;
    if (const Result resolved = Resolve(key, base); !resolved) {
        return Win32CodeOf(resolved);
    }
    KeyPath relative;
    if (const Result split = SplitSubkey(subKey, relative); !split) {
        return Win32CodeOf(split);
    }
    Target target = base;
    target.path.insert(target.path.end(), relative.begin(), relative.end());
    // Checked before a transaction is opened, so a path that is too deep or has too long a name
    // leaves no keys behind.
    if (!WithinLimits(target.path)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Without write permission the call can still open an existing key, and a read transaction is
    // enough for that. It is refused at the first name that would have to be made, or at the end
    // if write access was asked for.
    const bool mayWrite = MayWrite(target.root);
    bool created = false;
    const Result status = InTransaction(target.root, mayWrite, [&]() -> Result {
        KeyId id = 0;
        const Result handle = HandleKey(base, id);
        if (!handle) {
            return handle;
        }
        for (const std::wstring& name : relative) {
            KeyId next = 0;
            Result found = winsim::registry::FindSubkey(target.root, id, name, next);
            if (found == Fault::NotFound) {
                if (!mayWrite) {
                    return Fault::AccessDenied;
                }
                bool added = false;
                found = winsim::registry::AddSubkey(target.root, id, name, next, added);
                // Set if any name on the path was added. A new key has no subkeys, so once one
                // name is added all later ones are too, and the flag tells whether the last key is
                // new.
                created = created || added;
            }
            if (!found) {
                return found;
            }
            id = next;
        }
        return !mayWrite && (access & kWriteAccess) != 0 ? Fault::AccessDenied : Result::Success();
    });
    // A failed commit arrives here as well, so no handle is given for keys that were rolled back.
    if (!status) {
        return Win32CodeOf(status);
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
    if (const Result resolved = Resolve(key, target); !resolved) {
        return Win32CodeOf(resolved);
    }
    // Two separate conditions: the user's right to change this root, asked again at each call, and
    // the right the handle was opened with. A handle opened for reading cannot write, even for an
    // administrator.
    if (!MayWrite(target.root) || (target.access & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    // Null data with size 0 is accepted and stores a value with no bytes.
    if (data == nullptr && dataSize != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // A null name and an empty name both mean the key's default value.
    const std::wstring name = valueName == nullptr ? L"" : valueName;
    if (winsim::registry::Utf16Length(name) > winsim::registry::kMaxValueNameLength) {
        return ERROR_INVALID_PARAMETER;
    }
    // Converted before the transaction begins, so the store is not locked for the conversion.
    const std::vector<BYTE> stored =
        data == nullptr ? std::vector<BYTE>() : winsim::registry::StoredData(type, data, dataSize);
    return Win32CodeOf(OnHandleKey(target, true, [&](KeyId id) {
        return winsim::registry::SetValue(target.root, id, name, type, stored);
    }));
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    Target target;
    if (const Result resolved = Resolve(key, target); !resolved) {
        return Win32CodeOf(resolved);
    }
    if ((target.access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    // Without a size there is no telling how much the buffer holds.
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::wstring name = valueName == nullptr ? L"" : valueName;
    StoredValue value;
    // The value is copied out inside the transaction and handed over after it, so the caller's
    // buffers are not touched while the store is locked.
    const Result status = OnHandleKey(target, false, [&](KeyId id) {
        return winsim::registry::FindValue(target.root, id, name, value);
    });
    return Win32CodeOf(status.Succeeded() ? GiveData(value, type, data, dataSize) : status);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    Target target;
    if (const Result resolved = Resolve(key, target); !resolved) {
        return Win32CodeOf(resolved);
    }
    if (!MayWrite(target.root) || (target.access & KEY_SET_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    const std::wstring name = valueName == nullptr ? L"" : valueName;
    // Deleting a value that is not there returns NotFound, and the transaction is rolled back with
    // nothing changed.
    return Win32CodeOf(OnHandleKey(target, true, [&](KeyId id) {
        return winsim::registry::DeleteValue(target.root, id, name);
    }));
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    // A key that still has subkeys is refused with access denied and stays whole.
    return Win32CodeOf(DeleteKey(key, subKey, false));
}

// Removes the key with everything below it in one transaction, so a failure part way leaves the
// tree as it was.
LONG SHDeleteKeyW(HKEY key, LPCWSTR subKey) {
    return Win32CodeOf(DeleteKey(key, subKey, true));
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR keyClass,
                   LPDWORD classLength, PFILETIME lastWriteTime) {
    Target target;
    if (const Result resolved = Resolve(key, target); !resolved) {
        return Win32CodeOf(resolved);
    }
    if ((target.access & KEY_ENUMERATE_SUB_KEYS) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (name == nullptr || nameLength == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring found;
    // Each call is a transaction of its own, so keys added or deleted between two calls shift the
    // indexes. An index past the last subkey gives NoMoreItems, which is how a caller's loop ends.
    const Result status = OnHandleKey(target, false, [&](KeyId id) {
        return winsim::registry::SubkeyAt(target.root, id, index, found);
    });
    if (!status) {
        return Win32CodeOf(status);
    }
    // When the name does not fit, the class and time outputs stay untouched, and the caller can
    // ask for the same index again with a larger buffer.
    const Result given = GiveName(found, name, nameLength);
    if (given.Succeeded()) {
        // No class is kept for a key, so it is reported as an empty string of length 0. The NUL is
        // written only if the buffer has room for at least one character.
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
    return Win32CodeOf(given);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD,
                   LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    Target target;
    if (const Result resolved = Resolve(key, target); !resolved) {
        return Win32CodeOf(resolved);
    }
    if ((target.access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    if (valueName == nullptr || valueNameLength == nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    StoredValue value;
    const Result status = OnHandleKey(target, false, [&](KeyId id) {
        return winsim::registry::ValueAt(target.root, id, index, value);
    });
    if (!status) {
        return Win32CodeOf(status);
    }
    // The name is delivered before the data. If the name does not fit, type, data and size are
    // left alone; if only the data does not fit, the name has already been written and its length
    // replaced, so a retry must set the length again.
    const Result named = GiveName(value.name, valueName, valueNameLength);
    if (!named) {
        return Win32CodeOf(named);
    }
    return Win32CodeOf(GiveData(value, type, data, dataSize));
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                      LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
    Target target;
    if (const Result resolved = Resolve(key, target); !resolved) {
        return Win32CodeOf(resolved);
    }
    if ((target.access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    winsim::registry::KeyCounts counts;
    const Result status = OnHandleKey(target, false, [&](KeyId id) {
        return winsim::registry::DescribeKey(target.root, id, counts);
    });
    if (!status) {
        return Win32CodeOf(status);
    }
    // As in RegEnumKeyExW, the class is always empty.
    if (classLength != nullptr) {
        if (keyClass != nullptr && *classLength > 0) {
            keyClass[0] = L'\0';
        }
        *classLength = 0;
    }
    // Each output is optional, and a null pointer means that the caller does not want that number.
    const auto give = [](LPDWORD out, DWORD value) {
        if (out != nullptr) {
            *out = value;
        }
    };
    // Name lengths are counted in UTF-16 units, while the largest value data is in bytes. Class
    // and security descriptor sizes are given as 0.
    give(subKeys, counts.subkeys);
    give(maxSubKeyLength, counts.longestSubkeyName);
    give(maxClassLength, 0);
    give(values, counts.values);
    give(maxValueNameLength, counts.longestValueName);
    give(maxValueLength, counts.largestValueData);
    give(securityDescriptorSize, 0);
    if (lastWriteTime != nullptr) {
        *lastWriteTime = FILETIME{0, 0};
    }
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    // The predefined roots were never allocated, so closing them succeeds, does nothing and may be
    // repeated.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(HandleMutex());
    // Removal from the set and the delete happen under one lock, so Resolve in another thread sees
    // either a live handle or none. A second close finds nothing to erase and returns an error
    // instead of deleting twice.
    if (key == nullptr || OpenHandles().erase(key) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}
