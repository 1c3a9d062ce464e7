// A built-in class exists on a machine exactly while its registration is in the registry.

#include <gtest/gtest.h>

#include <string>

#include "com_ptr.h"
#include "com_test_helpers.h"
#include "platform.h"
#include "temporary_machine.h"
#include "winsim/testing.h"

namespace {

const std::wstring kShellLinkKey =
    L"Software\\Classes\\CLSID\\{00021401-0000-0000-C000-000000000046}";

HRESULT CreateShellLink() {
    ComPtr<IShellLinkW> link;
    return NewShellLink(IID_IShellLinkW, link.ReceiveVoid());
}

// The last case deletes just the subkey and keeps the class key, which must be enough to make
// creation fail with the same result as a missing class.
TEST(ComClassRegistrationTest, ClassNeedsItsInprocServerKey) {
    struct Case {
        const char* name;
        std::wstring deleted; // below HKEY_LOCAL_MACHINE; empty: nothing
        HRESULT expected;
    };
    const Case cases[] = {
        {"new machine", L"", S_OK},
        {"class key deleted", kShellLinkKey, REGDB_E_CLASSNOTREG},
        {"server key deleted", kShellLinkKey + L"\\InprocServer32", REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a machine of its own, so a deletion cannot reach the next case. The
        // apartment is declared after the machine and is therefore destroyed before it.
        TemporaryMachine machine;
        ComApartment apartment;
        ASSERT_TRUE(apartment.Initialized());
        if (!c.deleted.empty()) {
            // SHDeleteKeyW takes the subkeys along, so deleting the class key removes
            // InprocServer32 too.
            ASSERT_EQ(SHDeleteKeyW(HKEY_LOCAL_MACHINE, c.deleted.c_str()), ERROR_SUCCESS);
        }
        EXPECT_EQ(CreateShellLink(), c.expected);
    }
}

// The key is created without any value, so the class is listed but names no server to load.
TEST(ComClassRegistrationTest, RegistrationWithoutAServerCreatesNothing) {
    TemporaryMachine machine;
    ComApartment apartment;
    const wchar_t key[] =
        L"Software\\Classes\\CLSID\\{6B1C2F3E-1D2A-4C55-9E21-330A7B4218C9}\\InprocServer32";
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
    // This must stay the same identifier as in the key path above, or the test would pass merely
    // because the class is unknown.
    const CLSID unknownClass = {
        0x6B1C2F3E, 0x1D2A, 0x4C55, {0x9E, 0x21, 0x33, 0x0A, 0x7B, 0x42, 0x18, 0xC9}};
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(unknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST(ComClassRegistrationTest, ObjectsAreCountedWhileAlive) {
    TemporaryMachine machine;
    ComApartment apartment;
    const long before = winsim::LiveObjectCount();
    {
        ComPtr<IShellLinkW> link;
        ASSERT_EQ(NewShellLink(IID_IShellLinkW, link.ReceiveVoid()), S_OK);
        ComPtr<IPersistFile> file;
        ASSERT_EQ(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()), S_OK);
        // Two interface pointers are held but the count rises by one: it counts objects, not
        // references.
        EXPECT_EQ(winsim::LiveObjectCount(), before + 1);
    }
    EXPECT_EQ(winsim::LiveObjectCount(), before);
}

} // namespace
