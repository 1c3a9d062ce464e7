// The registry functions against a model of the registry kept in memory: the input is read as
// a list of operations (create, open, set, query, delete, enumerate, close) on keys and values
// with short names, run both on the machine's registry, under HKEY_CURRENT_USER\Fuzz, and on
// the model. Every answer must be the same: result codes, names, types, data and counts.
//
// The model is a tree of maps from names in the machine's case rule (core/case_rule.h) to
// keys; values keep the order in which they were first set. A handle stands for the path it
// was opened by, so it sees a key deleted and made again under that path.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/case_rule.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "winsim/registry.h"

namespace {

// ---- The model ----

struct ModelValue {
    // The spelling from the first time the value was set. Setting "A" after "a" replaces the type
    // and data and leaves this name as "a".
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data; // as the caller sees it
};

// A key owns everything below it, so erasing one entry of subkeys frees the whole subtree.
// Pointers to keys are therefore good only until the next deletion, which is why each operation
// looks its key up again by path.
struct ModelKey {
    std::wstring name;
    // The order of this map is also the order EnumKey expects from RegEnumKeyExW: with "b" made
    // first and "a" second, index 0 is "a". A different map key or comparison would change the
    // expected enumeration.
    std::map<std::wstring, std::unique_ptr<ModelKey>> subkeys; // by upper-case name
    std::vector<ModelValue> values;                            // in the order first set

    // Finds a direct child only, under the same folded name that CreateAt stores it by; a path of
    // several names goes through Find.
    ModelKey* Subkey(const std::wstring& subkey) {
        const auto found = subkeys.find(winsim::core::UpperCaseName(subkey));
        return found == subkeys.end() ? nullptr : found->second.get();
    }
    // A linear search, since the order of the vector has to stay free for enumeration. The result
    // points into the vector, so adding or erasing a value invalidates it.
    ModelValue* Value(const std::wstring& valueName) {
        for (ModelValue& value : values) {
            if (winsim::core::NamesEqualIgnoringCase(value.name, valueName)) {
                return &value;
            }
        }
        return nullptr;
    }
};

using Path = std::vector<std::wstring>;

// HKEY_CURRENT_USER as far as the operations reach it: the key Fuzz and what lies below.
ModelKey modelRoot;

// Walks down one name at a time and gives null at the first name that is missing. An empty path
// gives modelRoot itself, which DeleteKey relies on when the key it removes is Fuzz.
ModelKey* Find(const Path& path) {
    ModelKey* key = &modelRoot;
    for (const std::wstring& name : path) {
        key = key->Subkey(name);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

// Counts UTF-16 units although a wchar_t here holds a whole code point: anything above 0xFFFF
// counts as two. "x" followed by U+1F600 has two elements and the length 3. The limits on names
// are checked in these units.
std::size_t Utf16Length(const std::wstring& name) {
    std::size_t length = 0;
    for (const wchar_t c : name) {
        length += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    }
    return length;
}

// "a\b\c" with at most one trailing backslash; no leading backslash, no empty name.
bool Split(const std::wstring& text, Path& path) {
    // An empty text is well formed and leaves the path empty, so it names the handle's own key.
    path.clear();
    if (text.empty()) {
        return true;
    }
    std::wstring rest = text;
    if (rest.front() == L'\\') {
        return false;
    }
    // The leading backslash is ruled out by now, so a text that ends in one has at least two
    // characters and cannot become empty here. Only one is removed: "a\\" keeps a backslash, and
    // the empty name after it makes the loop refuse the text.
    if (rest.back() == L'\\') {
        rest.pop_back();
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = rest.find(L'\\', start);
        const std::wstring name = rest.substr(start, end == std::wstring::npos ? end : end - start);
        if (name.empty()) {
            return false;
        }
        path.push_back(name);
        if (end == std::wstring::npos) {
            return true;
        }
        start = end + 1;
    }
}

// ---- The operations ----

struct Handle {
    // Copying a Handle copies the HKEY without opening it again, so only the entry in handles_ may
    // be closed, and only once.
    HKEY key = nullptr;
    Path path;
    bool writable = true;
};

// Case pairs, characters outside the basic plane and names at the limit of 255 UTF-16 units. 255
// times "k" just fits and 256 times does not; 127 times U+1F600 and a "k" make 127 * 2 + 1 = 255,
// while 128 of them make 256.
const std::wstring kNames[] = {
    L"a",
    L"A",
    L"b",
    L"B",
    L"ab",
    L"aB",
    L"\u03C3",
    L"\u03A3",
    L"\u03C2",
    L"\u00DF",
    L"\u1E9E",
    L"\u00E9",
    L"\u00C9",
    L"a b",
    L"\U0001F600",
    L"x\U0001F600",
    std::wstring(255, L'k'),
    std::wstring(256, L'k'),
    std::wstring(127, L'\U0001F600') + L"k",
    std::wstring(128, L'\U0001F600'),
};

const wchar_t kCharacters[] = {L'a', L'Z', L'\u03A3', L'\u00DF', L'\0', L'\U0001F600', L' '};

const DWORD kTypes[] = {REG_SZ,    REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY,
                        REG_DWORD, REG_QWORD,     REG_NONE,     0x12345678};

// Runs one input: Start first, then Step any number of times, then Finish. Most operations take
// their choices from the input, write a line to the log, call the real function, work out the
// expected answer from the model, compare, and only then change the model.
class Run {
public:
    explicit Run(FuzzedDataProvider& input) : input_(input) {}

    void Start() {
        // The machine's registry lives on from one input to the next, so both it and the global
        // model must be emptied here. The result is not checked because the first input finds no
        // key Fuzz to delete.
        SHDeleteKeyW(HKEY_CURRENT_USER, L"Fuzz");
        modelRoot.subkeys.clear();
        Handle base;
        base.path = {L"Fuzz"};
        Check(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, L"Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &base.key, nullptr),
              "creating HKCU\\Fuzz");
        auto key = std::make_unique<ModelKey>();
        key->name = L"Fuzz";
        modelRoot.subkeys[winsim::core::UpperCaseName(L"Fuzz")] = std::move(key);
        // This handle stays at index 0 until Finish, since Close picks from index 1 on. PickHandle
        // therefore has something to choose from at every step.
        handles_.push_back(base);
    }

    void Finish() {
        // Handles whose key was deleted in the meantime are closed here too, and closing them must
        // succeed all the same.
        for (const Handle& handle : handles_) {
            Check(ERROR_SUCCESS, RegCloseKey(handle.key), "closing a handle");
        }
        handles_.clear();
    }

    void Step() {
        // Creating a key has four of the sixteen numbers (0 and 13 to 15) and enumerating
        // everything has two, so that trees grow faster than they are deleted.
        switch (input_.ConsumeIntegralInRange(0, 15)) {
        case 0:
            return Create();
        case 1:
            return Open();
        case 2:
            return SetValue();
        case 3:
            return QueryValue();
        case 4:
            return DeleteValue();
        case 5:
            return DeleteKey();
        case 6:
            return EnumKey(PickHandle(), input_.ConsumeIntegralInRange<DWORD>(0, 4));
        case 7:
            return EnumValue(PickHandle(), input_.ConsumeIntegralInRange<DWORD>(0, 4));
        case 8:
            return QueryInfo();
        case 9:
            return Close();
        case 10:
        case 11:
            return EnumerateAll();
        case 12:
            return CreateDeep();
        default:
            return Create();
        }
    }

private:
    // ---- Reading the input ----

    std::wstring Name() {
        return kNames[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    }

    // The lengths 16383 and 16384 lie on either side of the limit SetValue expects for value
    // names. The 256-unit names from Name are too long for a key but valid here.
    std::wstring ValueName() {
        switch (input_.ConsumeIntegralInRange(0, 15)) {
        case 0:
            return L"";
        case 1:
            return std::wstring(16383, L'v');
        case 2:
            return std::wstring(16384, L'v');
        default:
            return Name();
        }
    }

    // A subkey path of up to three names, sometimes malformed.
    std::wstring SubkeyText() {
        // No parts gives an empty text, which means the handle's own key to every operation that
        // takes a subkey.
        const int parts = input_.ConsumeIntegralInRange(0, 3);
        std::wstring text;
        for (int i = 0; i < parts; ++i) {
            text += (i > 0 ? L"\\" : L"") + Name();
        }
        // A leading backslash (5) and a doubled one (6) must be refused. A trailing one (7) is
        // accepted after a name, but with no parts the text is a lone backslash, which counts as a
        // leading one.
        switch (input_.ConsumeIntegralInRange(0, 7)) {
        case 5:
            return L"\\" + text;
        case 6:
            return text + L"\\\\x";
        case 7:
            return text + L"\\";
        default:
            return text;
        }
    }

    // The reference points into handles_ and dangles once a handle is added or erased, so callers
    // must finish with it before that.
    Handle& PickHandle() {
        return handles_[input_.ConsumeIntegralInRange<std::size_t>(0, handles_.size() - 1)];
    }

    // Makes at most 12 characters for the text types and at most 24 bytes for the others. No
    // terminating NUL is added, and the size need not suit the type: a REG_DWORD of 7 bytes is
    // possible, and the registry must hand it back as it is.
    std::vector<BYTE> Data(DWORD type) {
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
            std::wstring text;
            for (int n = input_.ConsumeIntegralInRange(0, 12); n > 0; --n) {
                text += kCharacters[input_.ConsumeIntegralInRange<std::size_t>(
                    0, std::size(kCharacters) - 1)];
            }
            std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                                    reinterpret_cast<const BYTE*>(text.data() + text.size()));
            // Now and then a size that ends inside a character.
            if (!bytes.empty() && input_.ConsumeBool()) {
                // At least one character of four bytes is there, so taking off up to three cannot
                // go below zero. Three characters are 12 bytes; less 3 that leaves 9, of which
                // SetValue expects 8 to be kept.
                bytes.resize(bytes.size() - input_.ConsumeIntegralInRange<std::size_t>(0, 3));
            }
            return bytes;
        }
        return input_.ConsumeBytes<BYTE>(input_.ConsumeIntegralInRange(0, 24));
    }

    // ---- Checking ----

    void Check(LONG expected, LONG actual, const std::string& what) {
        if (expected != actual) {
            fuzz::Fail(what + ": expected result " + std::to_string(expected) + ", got " +
                       std::to_string(actual) + Trail());
        }
    }

    void Same(bool same, const std::string& what) {
        if (!same) {
            fuzz::Fail(what + Trail());
        }
    }

    // The last line is the operation that failed, provided each operation logs itself before its
    // first check.
    std::string Trail() const {
        std::string trail = "\noperations so far:";
        for (const std::string& step : log_) {
            trail += "\n  " + step;
        }
        return trail;
    }

    std::string Describe(const Handle& handle) const {
        std::wstring path;
        for (const std::wstring& name : handle.path) {
            path += (path.empty() ? L"" : L"\\") + name;
        }
        return "[" + fuzz::Printable(path) + "]";
    }

    void Log(const std::string& step) { log_.push_back(step); }

    // ---- The operations ----

    // The model's answer for a key path below a handle: the path, or an error.
    LONG Target(const Handle& handle, const std::wstring& text, Path& full) {
        Path relative;
        if (!Split(text, relative)) {
            return ERROR_BAD_PATHNAME;
        }
        full = handle.path;
        full.insert(full.end(), relative.begin(), relative.end());
        return ERROR_SUCCESS;
    }

    void Create() {
        Handle& handle = PickHandle();
        const std::wstring text = SubkeyText();
        const bool writable = input_.ConsumeBool();
        Log("create " + Describe(handle) + " " + fuzz::Printable(text));
        if (!handle.writable) {
            return; // what a read-only parent allows is the platform's business
        }
        CreateAt(handle, text, writable);
    }

    // A key at the depth limit (512 levels below the root) or just past it. Its handle is
    // closed again: every call through it would walk all the levels.
    void CreateDeep() {
        Handle& handle = PickHandle();
        const std::size_t depth = input_.ConsumeIntegralInRange<std::size_t>(510, 514);
        // The depth counts the names in the handle's path. From Fuzz, depth 512 needs 511 levels
        // and is allowed; 513 needs 512 levels and must be refused. The other branch keeps the
        // unsigned subtraction from wrapping for a handle that is already deeper.
        const std::size_t levels = depth > handle.path.size() ? depth - handle.path.size() : 1;
        std::wstring text = L"d";
        for (std::size_t i = 1; i < levels; ++i) {
            text += L"\\d";
        }
        Log("create " + Describe(handle) + " d\\d... (" + std::to_string(levels) + " levels)");
        // CreateAt may have moved the vector's storage, so the handle picked above must not be
        // used after it returns; the new one is reached through back().
        if (handle.writable && CreateAt(handle, text, true)) {
            Check(ERROR_SUCCESS, RegCloseKey(handles_.back().key), "RegCloseKey");
            handles_.pop_back();
        }
    }

    // True when the key was made or opened (its handle is then the last one).
    bool CreateAt(const Handle& parent, const std::wstring& text, bool writable) {
        Handle made;
        made.writable = writable;
        DWORD disposition = 0;
        const LONG actual =
            RegCreateKeyExW(parent.key, text.c_str(), 0, nullptr, 0,
                            writable ? KEY_ALL_ACCESS : KEY_READ, nullptr, &made.key, &disposition);
        LONG expected = Target(parent, text, made.path);
        // The checks go in the order the errors take precedence: malformed text, then depth or
        // name length, then a deleted parent. A name that is too long below a deleted key thus
        // expects ERROR_INVALID_PARAMETER.
        if (expected == ERROR_SUCCESS &&
            (made.path.size() > 512 ||
             std::any_of(made.path.begin(), made.path.end(),
                         [](const std::wstring& name) { return Utf16Length(name) > 255; }))) {
            expected = ERROR_INVALID_PARAMETER;
        }
        ModelKey* key = expected == ERROR_SUCCESS ? Find(parent.path) : nullptr;
        if (expected == ERROR_SUCCESS && key == nullptr) {
            expected = ERROR_KEY_DELETED;
        }
        Check(expected, actual, "RegCreateKeyExW");
        if (expected != ERROR_SUCCESS) {
            return false;
        }
        bool created = false;
        // Begins at the parent's own depth, because key already stands there. An empty text adds
        // no names, so the loop does not run and the parent counts as opened. One missing level is
        // enough for "created": "a\b" with only "a" present reports a new key.
        for (std::size_t i = parent.path.size(); i < made.path.size(); ++i) {
            ModelKey* next = key->Subkey(made.path[i]);
            if (next == nullptr) {
                auto added = std::make_unique<ModelKey>();
                added->name = made.path[i];
                // Taken before the move, which leaves added empty. The key itself stays at the
                // same address, so the pointer remains good.
                next = added.get();
                key->subkeys[winsim::core::UpperCaseName(made.path[i])] = std::move(added);
                created = true;
            }
            key = next;
        }
        Check(created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY,
              static_cast<LONG>(disposition), "RegCreateKeyExW's disposition");
        // Must stay the last step: parent may be an element of handles_, and growing the vector
        // would leave that reference dangling.
        handles_.push_back(made);
        return true;
    }

    void Open() {
        Handle& handle = PickHandle();
        const std::wstring text = SubkeyText();
        Handle opened;
        opened.writable = input_.ConsumeBool();
        Log("open " + Describe(handle) + " " + fuzz::Printable(text));
        const LONG actual = RegOpenKeyExW(handle.key, text.c_str(), 0,
                                          opened.writable ? KEY_ALL_ACCESS : KEY_READ, &opened.key);
        LONG expected = Target(handle, text, opened.path);
        // A deleted key behind the handle and a missing target give different errors, and the
        // first wins. Overlong names need no case of their own: CreateAt never lets them into the
        // model, so they are simply not found.
        if (expected == ERROR_SUCCESS && Find(handle.path) == nullptr) {
            expected = ERROR_KEY_DELETED;
        } else if (expected == ERROR_SUCCESS && Find(opened.path) == nullptr) {
            expected = ERROR_FILE_NOT_FOUND;
        }
        Check(expected, actual, "RegOpenKeyExW");
        if (actual == ERROR_SUCCESS) {
            handles_.push_back(opened);
        }
    }

    void SetValue() {
        Handle& handle = PickHandle();
        const std::wstring name = ValueName();
        const DWORD type =
            kTypes[input_.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
        const std::vector<BYTE> data = Data(type);
        Log("set " + Describe(handle) + " " + fuzz::Printable(name.substr(0, 40)) + " type " +
            std::to_string(type) + ", " + std::to_string(data.size()) + " bytes");
        const LONG actual =
            RegSetValueExW(handle.key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                           static_cast<DWORD>(data.size()));
        ModelKey* key = Find(handle.path);
        LONG expected = ERROR_SUCCESS;
        // Missing write access comes first, then the name's length, then the deleted key. A
        // read-only handle on a deleted key therefore expects ERROR_ACCESS_DENIED.
        if (!handle.writable) {
            expected = ERROR_ACCESS_DENIED;
        } else if (Utf16Length(name) > 16383) {
            expected = ERROR_INVALID_PARAMETER;
        } else if (key == nullptr) {
            expected = ERROR_KEY_DELETED;
        }
        Check(expected, actual, "RegSetValueExW");
        if (expected != ERROR_SUCCESS) {
            return;
        }
        std::vector<BYTE> seen = data;
        if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
            // Only whole characters are kept.
            seen.resize(data.size() / sizeof(wchar_t) * sizeof(wchar_t));
        }
        // An existing value keeps its place in the order and its first spelling; only a new name
        // goes to the end. EnumValue depends on both.
        if (ModelValue* value = key->Value(name)) {
            value->type = type;
            value->data = seen;
        } else {
            key->values.push_back({name, type, seen});
        }
    }

    void QueryValue() {
        Handle& handle = PickHandle();
        const std::wstring name = ValueName();
        const int buffer = input_.ConsumeIntegralInRange(0, 3);
        Log("query " + Describe(handle) + " " + fuzz::Printable(name.substr(0, 40)));
        ModelKey* key = Find(handle.path);
        ModelValue* value = key == nullptr ? nullptr : key->Value(name);
        // Zero both for a missing value and for one with empty data; the two are told apart by
        // value, not by this number.
        const std::size_t needed = value == nullptr ? 0 : value->data.size();
        // No buffer, one too small, one of the size, or a larger one.
        DWORD size = buffer == 0   ? 0
                     : buffer == 1 ? (needed > 0 ? needed - 1 : 0)
                     : buffer == 2 ? needed
                                   : needed + 16;
        // The extra byte keeps data.data() from being null when size is 0, so that only choice 0
        // passes no buffer. For a value of 8 bytes the four choices give the sizes 0, 7, 8 and 24.
        std::vector<BYTE> data(size + 1, 0xEE);
        DWORD type = 0xFFFF;
        const LONG actual = RegQueryValueExW(handle.key, name.c_str(), nullptr, &type,
                                             buffer == 0 ? nullptr : data.data(), &size);
        LONG expected = ERROR_SUCCESS;
        if (key == nullptr) {
            expected = ERROR_KEY_DELETED;
        } else if (value == nullptr) {
            // With no buffer the call only asks for the size and must succeed. Choice 1 fails only
            // if there is data to cut short; for an empty value it is the same as an exact fit.
            expected = ERROR_FILE_NOT_FOUND;
        } else if (buffer == 1 && needed > 0) {
            expected = ERROR_MORE_DATA;
        }
        Check(expected, actual, "RegQueryValueExW");
        if (value == nullptr) {
            return;
        }
        // Type and full size must be reported even after ERROR_MORE_DATA and without a buffer;
        // only the bytes need a successful copy.
        Check(static_cast<LONG>(value->type), static_cast<LONG>(type), "RegQueryValueExW's type");
        Check(static_cast<LONG>(needed), static_cast<LONG>(size), "RegQueryValueExW's size");
        if (actual == ERROR_SUCCESS && buffer != 0) {
            Same(std::equal(value->data.begin(), value->data.end(), data.begin()),
                 "RegQueryValueExW's data");
        }
    }

    void DeleteValue() {
        Handle& handle = PickHandle();
        const std::wstring name = ValueName();
        Log("delete value " + Describe(handle) + " " + fuzz::Printable(name.substr(0, 40)));
        const LONG actual = RegDeleteValueW(handle.key, name.c_str());
        ModelKey* key = Find(handle.path);
        LONG expected = ERROR_SUCCESS;
        if (!handle.writable) {
            expected = ERROR_ACCESS_DENIED;
        } else if (key == nullptr) {
            expected = ERROR_KEY_DELETED;
        } else if (key->Value(name) == nullptr) {
            expected = ERROR_FILE_NOT_FOUND;
        }
        Check(expected, actual, "RegDeleteValueW");
        if (expected == ERROR_SUCCESS) {
            // The search uses the same comparison as Value, which has just found the name, so it
            // cannot come out at the end. Later values move down one index.
            key->values.erase(
                std::find_if(key->values.begin(), key->values.end(), [&](const ModelValue& value) {
                    return winsim::core::NamesEqualIgnoringCase(value.name, name);
                }));
        }
    }

    void DeleteKey() {
        Handle& handle = PickHandle();
        const std::wstring text = SubkeyText();
        const bool tree = input_.ConsumeBool();
        Log(std::string(tree ? "delete tree " : "delete key ") + Describe(handle) + " " +
            fuzz::Printable(text));
        const LONG actual =
            tree ? SHDeleteKeyW(handle.key, text.c_str()) : RegDeleteKeyW(handle.key, text.c_str());
        Path full;
        // An empty text deletes the handle's own key, which may be Fuzz. Nothing but Start makes
        // Fuzz again, so for the rest of that input every handle stands on a deleted key.
        LONG expected = Target(handle, text, full);
        ModelKey* key = expected == ERROR_SUCCESS ? Find(full) : nullptr;
        // A deleted key behind the handle gives ERROR_FILE_NOT_FOUND here, not ERROR_KEY_DELETED
        // as in Open. Whether the handle is writable plays no part in the expected answer.
        if (expected == ERROR_SUCCESS && key == nullptr) {
            expected = ERROR_FILE_NOT_FOUND;
        } else if (expected == ERROR_SUCCESS && !tree && !key->subkeys.empty()) {
            expected = ERROR_ACCESS_DENIED;
        }
        Check(expected, actual, tree ? "SHDeleteKeyW" : "RegDeleteKeyW");
        if (expected == ERROR_SUCCESS) {
            // Each handle's path starts with Fuzz, so full has at least one name to take off. The
            // parent is there because full itself was found.
            const Path parentPath(full.begin(), full.end() - 1);
            Find(parentPath)->subkeys.erase(winsim::core::UpperCaseName(full.back()));
        }
    }

    void EnumKey(const Handle& handle, DWORD index) {
        const int buffer = input_.ConsumeIntegralInRange(0, 2);
        Log("enumerate subkey " + std::to_string(index) + " of " + Describe(handle));
        ModelKey* key = Find(handle.path);
        const ModelKey* expectedKey = nullptr;
        if (key != nullptr && index < key->subkeys.size()) {
            expectedKey = std::next(key->subkeys.begin(), index)->second.get();
        }
        const std::size_t length = expectedKey == nullptr ? 0 : expectedKey->name.size();
        // A buffer one too short for the name and its NUL, just right, or roomier.
        DWORD capacity = static_cast<DWORD>(buffer == 0 ? length : length + buffer * 10 - 9);
        // For the name "ab" the capacities are 2, 3 and 13, and the call needs 3 with the NUL. The
        // extra element keeps the buffer from being empty at capacity 0, and the filling shows up
        // if the NUL is not written.
        std::vector<wchar_t> name(capacity + 1, L'#');
        const LONG actual = RegEnumKeyExW(handle.key, index, name.data(), &capacity, nullptr,
                                          nullptr, nullptr, nullptr);
        LONG expected = ERROR_SUCCESS;
        if (key == nullptr) {
            expected = ERROR_KEY_DELETED;
        } else if (expectedKey == nullptr) {
            expected = ERROR_NO_MORE_ITEMS;
        } else if (buffer == 0) {
            expected = ERROR_MORE_DATA;
        }
        Check(expected, actual, "RegEnumKeyExW");
        // On success capacity holds the length without the NUL. The text must match in the
        // spelling the key was created with, not in its upper-case form.
        if (expected == ERROR_SUCCESS) {
            fuzz::ExpectEqualText(expectedKey->name, std::wstring(name.data(), capacity),
                                  "RegEnumKeyExW's name" + Trail());
            Same(name[capacity] == L'\0', "RegEnumKeyExW's NUL");
        }
    }

    void EnumValue(const Handle& handle, DWORD index) {
        const int buffer = input_.ConsumeIntegralInRange(0, 2);
        Log("enumerate value " + std::to_string(index) + " of " + Describe(handle));
        ModelKey* key = Find(handle.path);
        const ModelValue* value =
            key != nullptr && index < key->values.size() ? &key->values[index] : nullptr;
        const std::size_t length = value == nullptr ? 0 : value->name.size();
        DWORD capacity = static_cast<DWORD>(buffer == 0 ? length : length + buffer * 10 - 9);
        std::vector<wchar_t> name(capacity + 1, L'#');
        DWORD type = 0xFFFF;
        // Data makes at most 12 characters of four bytes, 48 bytes in all, so this buffer holds
        // any value set here and the room for the name decides between success and
        // ERROR_MORE_DATA.
        DWORD size = 64;
        std::vector<BYTE> data(size);
        const LONG actual = RegEnumValueW(handle.key, index, name.data(), &capacity, nullptr, &type,
                                          data.data(), &size);
        LONG expected = ERROR_SUCCESS;
        if (key == nullptr) {
            expected = ERROR_KEY_DELETED;
        } else if (value == nullptr) {
            expected = ERROR_NO_MORE_ITEMS;
        } else if (buffer == 0 || value->data.size() > 64) {
            expected = ERROR_MORE_DATA;
        }
        Check(expected, actual, "RegEnumValueW");
        if (expected == ERROR_SUCCESS) {
            fuzz::ExpectEqualText(value->name, std::wstring(name.data(), capacity),
                                  "RegEnumValueW's name" + Trail());
            Check(static_cast<LONG>(value->type), static_cast<LONG>(type), "RegEnumValueW's type");
            Check(static_cast<LONG>(value->data.size()), static_cast<LONG>(size),
                  "RegEnumValueW's size");
            Same(std::equal(value->data.begin(), value->data.end(), data.begin()),
                 "RegEnumValueW's data");
        }
    }

    void EnumerateAll() {
        Handle& handle = PickHandle();
        ModelKey* key = Find(handle.path);
        const std::size_t subkeys = key == nullptr ? 0 : key->subkeys.size();
        const std::size_t values = key == nullptr ? 0 : key->values.size();
        // Both loops go one index past the end on purpose, to see ERROR_NO_MORE_ITEMS. For a
        // deleted key the counts are 0, and the single call in each loop expects
        // ERROR_KEY_DELETED.
        for (DWORD index = 0; index <= subkeys; ++index) {
            EnumKey(handle, index);
        }
        for (DWORD index = 0; index <= values; ++index) {
            EnumValue(handle, index);
        }
    }

    void QueryInfo() {
        Handle& handle = PickHandle();
        Log("query info " + Describe(handle));
        // No count or name length reaches 0xFFFF here, so one that the call leaves unwritten does
        // not pass for a right answer.
        DWORD subkeys = 0xFFFF, longestSubkey = 0xFFFF, values = 0xFFFF, longestValue = 0xFFFF,
              largestData = 0xFFFF;
        const LONG actual =
            RegQueryInfoKeyW(handle.key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey,
                             nullptr, &values, &longestValue, &largestData, nullptr, nullptr);
        ModelKey* key = Find(handle.path);
        Check(key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS, actual, "RegQueryInfoKeyW");
        if (key == nullptr) {
            return;
        }
        // Lengths are in UTF-16 units here, whereas the enumeration returns wchar_t elements: "x"
        // with U+1F600 counts 3 here and 2 there.
        std::size_t expectedLongestSubkey = 0;
        for (const auto& [folded, subkey] : key->subkeys) {
            expectedLongestSubkey = std::max(expectedLongestSubkey, Utf16Length(subkey->name));
        }
        std::size_t expectedLongestValue = 0;
        // Only a lower bound: the registry may report more than the largest data, but not less.
        std::size_t expectedLargestData = 0;
        for (const ModelValue& value : key->values) {
            expectedLongestValue = std::max(expectedLongestValue, Utf16Length(value.name));
            expectedLargestData = std::max(expectedLargestData, value.data.size());
        }
        Check(static_cast<LONG>(key->subkeys.size()), static_cast<LONG>(subkeys),
              "RegQueryInfoKeyW's subkeys");
        Check(static_cast<LONG>(expectedLongestSubkey), static_cast<LONG>(longestSubkey),
              "RegQueryInfoKeyW's longest subkey name");
        Check(static_cast<LONG>(key->values.size()), static_cast<LONG>(values),
              "RegQueryInfoKeyW's values");
        Check(static_cast<LONG>(expectedLongestValue), static_cast<LONG>(longestValue),
              "RegQueryInfoKeyW's longest value name");
        // Enough for any value's data as the caller sees it.
        Same(largestData >= expectedLargestData, "RegQueryInfoKeyW's largest data is too small");
    }

    void Close() {
        // With a single handle left there is only the one on Fuzz, which has to stay open for the
        // other operations.
        if (handles_.size() < 2) {
            return;
        }
        const std::size_t index =
            input_.ConsumeIntegralInRange<std::size_t>(1, handles_.size() - 1);
        Log("close " + Describe(handles_[index]));
        Check(ERROR_SUCCESS, RegCloseKey(handles_[index].key), "RegCloseKey");
        handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    FuzzedDataProvider& input_;
    // Never empty between Start and Finish, and each entry is open.
    std::vector<Handle> handles_;
    std::vector<std::string> log_;
};

} // namespace

// libFuzzer calls this once before the first input, so all inputs share one machine and Start has
// to clear what the last one left.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::TemporaryMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Run run(input);
    run.Start();
    // The step limit bounds the time one input takes. Without the check for remaining bytes, an
    // exhausted provider would return the lowest value for each choice, and the loop would only
    // repeat Create with an empty path.
    for (int steps = 0; steps < 64 && input.remaining_bytes() > 0; ++steps) {
        run.Step();
    }
    run.Finish();
    return 0;
}
