// Registry semantics as the programs rely on them, through the platform interface only: the
// Windows build runs the same tests against the platform's own registry. Each test works in
// a key of its own under HKEY_CURRENT_USER\Software and deletes it afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform.h"
#include "temporary_machine.h"

namespace {

// Copies size raw bytes into a vector, so that expected data can be compared with what Query
// returns. A size of zero gives an empty vector.
std::vector<BYTE> Bytes(const void* data, std::size_t size) {
    const auto* begin = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(begin, begin + size);
}

// Gives the characters without a terminator. Callers that expect a NUL append it to the text
// themselves, since the comparisons cover every stored byte. The size follows the build's own
// wchar_t.
std::vector<BYTE> WideBytes(const std::wstring& text) {
    return Bytes(text.data(), text.size() * sizeof(wchar_t));
}

// Gives each test a fresh key, open for reading and writing as key_. Tests reach it through that
// handle or, by its full path, through HKEY_CURRENT_USER. machine_ is a member, so it exists
// before SetUp opens the key and outlives TearDown, which still needs the registry.
class RegistryApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps runs that share one real registry apart.
        path_ = L"Software\\RegistryApiTest-" + std::to_wstring(std::random_device()());
        DWORD disposition = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                                 nullptr, &key_, &disposition));
        // An existing key could bring values and subkeys of its own, which would upset the tests
        // that count or list everything, so the test stops here unless the key is new.
        ASSERT_EQ(REG_CREATED_NEW_KEY, disposition);
    }
    void TearDown() override {
        // Tests leave subkeys behind, and RegDeleteKeyW refuses a key that has any, so the whole
        // tree is deleted with SHDeleteKeyW.
        RegCloseKey(key_);
        EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyW(HKEY_CURRENT_USER, path_.c_str()));
    }

    std::wstring Sub(const std::wstring& relative) const { return path_ + L"\\" + relative; }

    // Reads a value in two calls: with a null buffer to learn the size, then again with a buffer
    // of just that size. The final resize trims the result to what the second call reported.
    // Failures are recorded without stopping the test, and type is filled in for the caller to
    // check.
    std::vector<BYTE> Query(HKEY key, const wchar_t* name, DWORD& type) const {
        DWORD size = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, name, nullptr, &type, nullptr, &size));
        std::vector<BYTE> data(size);
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, name, nullptr, &type, data.data(), &size));
        data.resize(size);
        return data;
    }

    TemporaryMachine machine_;
    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST_F(RegistryApiTest, KeyNamesCompareWithoutCaseAndKeepTheirCase) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // One call makes both Games and MixedCase, through the root. The next goes through key_ in
    // other cases and has to find the same key, which the disposition tells.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, Sub(L"Games\\MixedCase").c_str(), 0,
                                             nullptr, 0, KEY_WRITE, nullptr, &key, &disposition));
    EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, L"GAMES\\mixedcase", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, &disposition));
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
    RegCloseKey(key);

    HKEY games = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key_, L"gAmEs", 0, KEY_READ, &games));
    wchar_t name[64];
    // The length goes in as the buffer's room in characters, NUL included, and comes out as the
    // name's length without it, which is why the string is built from both.
    DWORD length = 64;
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumKeyExW(games, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::wstring(L"MixedCase"), std::wstring(name, length));
    RegCloseKey(games);
}

TEST_F(RegistryApiTest, MissingThingsAreFileNotFound) {
    HKEY key = nullptr;
    DWORD size = 0;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key_, L"Missing", 0, KEY_READ, &key));
    // A missing parent gives the same code as a missing last key.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key_, L"Missing\\Deeper", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(key_, L"Missing"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, SHDeleteKeyW(key_, L"Missing"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExW(key_, L"Missing", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key_, L"Missing"));
}

TEST_F(RegistryApiTest, StringSizesCountTheCallersCharactersWithTheNul) {
    const std::wstring text = L"C:\\Games\\Game.exe";
    // The text has 17 characters, so 18 with the NUL: 72 bytes where wchar_t has four bytes, 36
    // where it has two.
    const auto size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"GDFBinaryPath", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(text.c_str()), size));

    DWORD type = 0;
    DWORD needed = 0;
    // A null buffer asks for type and size alone. The name is in lower case here, so value names
    // are also shown to be found in any case.
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key_, L"gdfbinarypath", nullptr, &type, nullptr, &needed));
    EXPECT_EQ(REG_SZ, type);
    EXPECT_EQ(size, needed);

    // Room for 4 characters where 18 are needed: the call fails but still writes the full size
    // back, so a caller can retry with a larger buffer.
    std::vector<wchar_t> small(4, L'#');
    DWORD smallSize = static_cast<DWORD>(small.size() * sizeof(wchar_t));
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(key_, L"GDFBinaryPath", nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(small.data()), &smallSize));
    EXPECT_EQ(size, smallSize);

    // A buffer of exactly the reported size is enough. Building the string from the bare pointer
    // relies on the stored NUL having come back.
    std::vector<wchar_t> buffer(text.size() + 1, L'#');
    DWORD bufferSize = size;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key_, L"GDFBinaryPath", nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(buffer.data()), &bufferSize));
    EXPECT_EQ(text, std::wstring(buffer.data()));
}

TEST_F(RegistryApiTest, ValuesComeBackAsTheyWereSet) {
    const std::uint32_t dword = 0x2A;
    const std::uint64_t qword = 0x0123456789ABCDEFull;
    const BYTE binary[] = {0x00, 0xFF, 0x10};
    // The literal adds its own NUL after the written one, so sizeof covers 9 characters and the
    // list ends with the two NULs that REG_MULTI_SZ uses.
    const wchar_t multi[] = L"one\0two\0";
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    const Case cases[] = {
        {L"Dword", REG_DWORD, Bytes(&dword, sizeof dword)},
        {L"Qword", REG_QWORD, Bytes(&qword, sizeof qword)},
        {L"Binary", REG_BINARY, Bytes(binary, sizeof binary)},
        {L"EmptyBinary", REG_BINARY, {}},
        {L"None", REG_NONE, Bytes(binary, 2)},
        {L"EmptyString", REG_SZ, {}},
        {L"Expand", REG_EXPAND_SZ, WideBytes(std::wstring(L"%TEMP%\\x") + L'\0')},
        {L"Multi", REG_MULTI_SZ, Bytes(multi, sizeof multi)},
        {L"", REG_SZ, WideBytes(std::wstring(L"default") + L'\0')},
        // Long text is read in pieces: a character of two units across the 4,096th.
        {L"Long", REG_SZ, WideBytes(std::wstring(4095, L'a') + L"\U0001F600b" + L'\0')},
    };
    // All values are set before the first is read, so a value that overwrote another would show.
    // The empty cases pass a size of zero.
    for (const Case& c : cases) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, c.name, 0, c.type, c.data.data(),
                                                static_cast<DWORD>(c.data.size())));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.type);
        DWORD type = 0;
        EXPECT_EQ(c.data, Query(key_, c.name, type));
        EXPECT_EQ(c.type, type);
    }
    // The default value answers to a null name too.
    DWORD type = 0;
    // This was stored above under the empty name, which is the same value as the null name.
    EXPECT_EQ(WideBytes(std::wstring(L"default") + L'\0'), Query(key_, nullptr, type));
}

TEST_F(RegistryApiTest, SettingAgainReplacesTypeAndData) {
    const std::uint32_t one = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, L"Value", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&one), sizeof one));
    const std::wstring text = L"text";
    // The second set uses another spelling, type and size. It must replace the first value and not
    // add a second beside it.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key_, L"VALUE", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
    DWORD type = 0;
    EXPECT_EQ(WideBytes(text + L'\0'), Query(key_, L"value", type));
    EXPECT_EQ(REG_SZ, type);

    wchar_t name[16];
    DWORD length = 16;
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumValueW(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(std::wstring(L"Value"), std::wstring(name, length)); // the first spelling stays
    // The call above overwrote length with the name's length, so it is set to the buffer's room
    // again. Nothing at index 1 means the two spellings share one value.
    length = 16;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueW(key_, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryApiTest, EnumerationListsEverythingThenEnds) {
    // The names are created out of order, so the sorted list expected below cannot come from the
    // order of creation.
    for (const wchar_t* name : {L"beta", L"Alpha", L"gamma"}) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
        RegCloseKey(key);
    }
    const std::uint32_t data = 7;
    for (const wchar_t* name : {L"Second", L"First"}) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name, 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&data), 4));
    }

    std::vector<std::wstring> keys;
    wchar_t name[64];
    DWORD length = 64;
    // Every call replaces length with the length of the name it returned, so the loop restores it.
    // Without that, "beta" would leave 4, too little for "gamma", and the loop would end early.
    for (DWORD i = 0;
         RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, length = 64) {
        keys.emplace_back(name, length);
    }
    // Subkeys come in the platform's sorted order, without regard to case.
    EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"beta", L"gamma"}), keys);
    // Three subkeys take the indexes 0 to 2, so 3 is the first past the end.
    length = 64;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumKeyExW(key_, 3, name, &length, nullptr, nullptr, nullptr, nullptr));
    length = 3; // "Alpha" and its NUL do not fit
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumKeyExW(key_, 0, name, &length, nullptr, nullptr, nullptr, nullptr));

    // A set is used because the order of values is not part of what is checked.
    std::set<std::wstring> values;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    length = 64;
    // Two sizes are both input and output here, the name's and the data's, and both are restored
    // for the next index.
    for (DWORD i = 0; RegEnumValueW(key_, i, name, &length, nullptr, &type,
                                    reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
         ++i, length = 64, size = sizeof value) {
        values.emplace(name, length);
        EXPECT_EQ(REG_DWORD, type);
        EXPECT_EQ(7u, value);
    }
    EXPECT_EQ((std::set<std::wstring>{L"First", L"Second"}), values);
    // The name has room but the 4 bytes of data do not fit in 2, so the failure comes from the
    // data, and size reports the 4 bytes needed.
    BYTE tooSmall[2];
    size = sizeof tooSmall;
    length = 64;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumValueW(key_, 0, name, &length, nullptr, nullptr, tooSmall, &size));
    EXPECT_EQ(4u, size);
}

TEST_F(RegistryApiTest, OnlyShDeleteKeyRemovesAKeyWithSubkeys) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, L"Tree\\Branch\\Leaf", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(key_, L"Tree"));
    // A path of several levels deletes its last key alone. Tree and Branch remain, and the create
    // below puts Leaf back so that SHDeleteKeyW has a full tree to remove.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key_, L"Tree\\Branch\\Leaf"));
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key_, L"Tree\\Branch\\Leaf", 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    RegCloseKey(key);
    EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyW(key_, L"tree"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(key_, L"Tree", 0, KEY_READ, &key));
}

TEST_F(RegistryApiTest, HandlesAreCheckedForValidityAndAccess) {
    HKEY key = nullptr;
    // This is the key that key_ may write to, opened again for reading. The refusal below
    // therefore comes from the access the handle was opened with, not from the key.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key));
    const std::uint32_t data = 1;
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              RegSetValueExW(key, L"Value", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // No handle is opened between the two closes, so the old value cannot have been given out
    // again and must be refused.
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
    // Closing a predefined root succeeds, and the root stays usable: TearDown still deletes
    // through it.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER));
}

} // namespace
