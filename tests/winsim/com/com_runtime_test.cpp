// The COM runtime as the programs use it: apartments, object creation with class objects
// standing in for classes, BSTRs, VARIANTs and GUIDs. Portable: the Windows build runs the
// same tests against the platform's own runtime.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "com_test_helpers.h"
#include "com_test_objects.h"
#include "platform.h"
#include "temporary_machine.h"

namespace {

// A class that no machine registers.
constexpr CLSID kUnregisteredClass = {
    0x6B1C2F3E, 0x1D2A, 0x4C55, {0x9E, 0x21, 0x33, 0x0A, 0x7B, 0x42, 0x18, 0xC9}};
// None of the objects asked for this identifier answers to it, so a query must end in
// E_NOINTERFACE.
constexpr IID kUnknownInterface = {
    0x0D4E8C21, 0x5A7B, 0x4F10, {0xA3, 0x6C, 0x11, 0x92, 0x4E, 0x05, 0xB7, 0x3D}};

// Counting the successful initializations explains the table: two Sta steps make 2, the refused
// Mta leaves it at 2, and the next steps give 1, 2, 1 and 0. At 0 the thread has no apartment, so
// the following Mta step is a first one again and gets S_OK instead of RPC_E_CHANGED_MODE.
TEST(ComApartmentTest, ResultsFollowTheThreadsApartment) {
    TemporaryMachine machine;
    enum Call { Sta, Mta, Leave };
    struct Step {
        Call call;
        HRESULT expected;
    };
    // Each success needs its own CoUninitialize; the other model changes nothing.
    const Step steps[] = {
        {Sta, S_OK},
        {Sta, S_FALSE},
        {Mta, RPC_E_CHANGED_MODE},
        {Leave, S_OK},
        {Sta, S_FALSE},
        {Leave, S_OK},
        {Leave, S_OK},
        // Left for good: the other model is free now.
        {Mta, S_OK},
        {Mta, S_FALSE},
        {Sta, RPC_E_CHANGED_MODE},
        {Leave, S_OK},
        {Leave, S_OK},
    };
    // A new thread starts without an apartment of its own, so the results do not depend on what
    // the test's main thread has initialized.
    OnNewThread([&] {
        int index = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            switch (step.call) {
            case Sta:
                EXPECT_EQ(CoInitialize(nullptr), step.expected);
                break;
            case Mta:
                EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), step.expected);
                break;
            case Leave:
                // CoUninitialize returns nothing, so the expected value of a Leave step is not
                // compared.
                CoUninitialize();
                break;
            }
        }
    });
}

// The inner thread asks for the other model while the outer one is still in its apartment. S_OK
// instead of RPC_E_CHANGED_MODE shows that the choice belongs to the thread, and each thread
// balances its own initialization.
TEST(ComApartmentTest, ApartmentsAreNotShared) {
    TemporaryMachine machine;
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        OnNewThread([] {
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            CoUninitialize();
        });
        CoUninitialize();
    });
}

TEST(ComCreationTest, NeedsAnApartment) {
    TemporaryMachine machine;
    OnNewThread([] {
        // The factory is not registered here; its address just serves as a non-null starting
        // value.
        CountedObjectFactory factory;
        void* object = &factory; // must come back null
        // The class is unregistered as well, so this result also shows that the missing apartment
        // is reported ahead of the missing class.
        EXPECT_EQ(CoCreateInstance(kUnregisteredClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    });
}

TEST(ComCreationTest, UnregisteredClassIsNotCreated) {
    TemporaryMachine machine;
    OnNewThread([] {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        void* object = nullptr;
        // The same call as in the test before, now inside an apartment, gets as far as looking for
        // the class.
        EXPECT_EQ(CoCreateInstance(kUnregisteredClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   &object),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(object, nullptr);
        CoUninitialize();
    });
}

TEST(ComCreationTest, RegisteredClassObjectAnswersUntilRevoked) {
    TemporaryMachine machine;
    OnNewThread([] {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        // The factory lives on this thread's stack, so its registration must be revoked before the
        // lambda ends.
        CountedObjectFactory factory;
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(kUnregisteredClass, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        EXPECT_NE(cookie, 0u);

        // REGCLS_MULTIPLEUSE lets one registration serve repeated creations, so the second round
        // must succeed like the first.
        for (int i = 0; i < 2; ++i) {
            IUnknown* object = nullptr;
            EXPECT_EQ(CoCreateInstance(kUnregisteredClass, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IUnknown, reinterpret_cast<void**>(&object)),
                      S_OK);
            EXPECT_EQ(object, static_cast<IUnknown*>(&factory.product));
            // EXPECT does not stop the test on a failure, so the pointer is checked before it is
            // used.
            if (object != nullptr) {
                object->Release();
            }
        }
        EXPECT_EQ(factory.instancesAsked, 2);
        // Both creations handed out the same product, and the two releases must bring it back to
        // its single starting reference.
        EXPECT_EQ(factory.product.references, 1u);

        // The factory's answers come back unchanged, failures included.
        void* object = &factory;
        EXPECT_EQ(CoCreateInstance(kUnregisteredClass, nullptr, CLSCTX_INPROC_SERVER,
                                   kUnknownInterface, &object),
                  E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);

        EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        // Back at one reference, the runtime has let go of the factory and its owner may destroy
        // it.
        EXPECT_EQ(factory.references, 1u);
        EXPECT_EQ(CoCreateInstance(kUnregisteredClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   &object),
                  REGDB_E_CLASSNOTREG);
        // Two successful creations and the refused interface make three; the call after the
        // revocation did not reach the factory.
        EXPECT_EQ(factory.instancesAsked, 3);
        CoUninitialize();
    });
}

TEST(ComCreationTest, LeavingTheApartmentRevokesItsClassObjects) {
    TemporaryMachine machine;
    // Declared outside the thread so that its references can still be read once the thread is
    // done.
    CountedObjectFactory factory;
    OnNewThread([&] {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(kUnregisteredClass, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        // Shows that the runtime holds a reference while registered, without fixing how many it
        // takes; otherwise the final check for one would prove nothing.
        EXPECT_GT(factory.references, 1u);
        // There is no CoRevokeClassObject call here, so leaving the apartment alone has to drop
        // the registration.
        CoUninitialize();
    });
    EXPECT_EQ(factory.references, 1u);
}

// The shell link is a class every machine has, the simulated one included.
TEST(ComCreationTest, BuiltInClassAnswersForItsInterfacesOnly) {
    TemporaryMachine machine;
    OnNewThread([] {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        IShellLinkW* link = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)),
                  S_OK);
        ASSERT_NE(link, nullptr);
        link->Release();

        CountedObject outer;
        void* object = &outer;
        // Passing an outer object asks for aggregation, which the class refuses. The refusal must
        // clear the result pointer and leave no reference on outer.
        EXPECT_EQ(
            CoCreateInstance(CLSID_ShellLink, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(outer.references, 1u);

        // The call before cleared the pointer, so it is made non-null again; otherwise the next
        // null check would pass without the call doing anything.
        object = &outer;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                   kUnknownInterface, &object),
                  E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        CoUninitialize();
    });
}

// How tests put a fake in place of a real class.
TEST(ComCreationTest, RegisteredClassObjectStandsInForABuiltInClass) {
    TemporaryMachine machine;
    OnNewThread([] {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        CountedObjectFactory factory;
        DWORD cookie = 0;
        // The identifier is already registered as a built-in class on this machine, so the
        // creation below shows that a registered class object takes precedence over it.
        ASSERT_EQ(CoRegisterClassObject(CLSID_ShellLink, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        EXPECT_EQ(object, static_cast<IUnknown*>(&factory.product));
        if (object != nullptr) {
            object->Release();
        }
        ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);

        // The real class is back.
        object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&object)),
                  S_OK);
        EXPECT_NE(object, nullptr);
        // An address other than the product's shows that the object did not come from the factory.
        EXPECT_NE(object, static_cast<IUnknown*>(&factory.product));
        if (object != nullptr) {
            object->Release();
        }
        // The count stays at one because the creation after the revocation went past the factory.
        EXPECT_EQ(factory.instancesAsked, 1);
        EXPECT_EQ(factory.references, 1u);
        CoUninitialize();
    });
}

TEST(ComStringTest, BstrKeepsItsByteCountBeforeAndANulAfter) {
    struct Case {
        std::wstring text;
        UINT length;
    };
    // The path has 16 characters: 3 for the drive and its backslash, 6 for the folder with its
    // backslash, 2 for G and its backslash, and 5 for the file name. An empty text must still give
    // a real, non-null string.
    const Case cases[] = {
        {L"", 0},
        {L"C:\\Games\\G\\g.exe", 16},
        // A BSTR has its own length: an embedded NUL is part of it.
        {std::wstring(L"a\0b", 3), 3},
    };
    for (const Case& c : cases) {
        // The length is passed explicitly, since a copy that stopped at the first NUL would lose
        // the end of the third case.
        BSTR text = SysAllocStringLen(c.text.data(), c.length);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(SysStringLen(text), c.length);
        std::uint32_t byteCount = 0;
        // The count sits in the four bytes just before the first character and is in bytes, not
        // characters: 16 characters of two bytes each would give 32.
        std::memcpy(&byteCount, reinterpret_cast<const char*>(text) - 4, 4);
        EXPECT_EQ(byteCount, c.length * sizeof(OLECHAR));
        EXPECT_EQ(std::wstring(text, c.length), c.text);
        EXPECT_EQ(text[c.length], L'\0');
        SysFreeString(text);
    }
}

TEST(ComStringTest, SysAllocStringCopiesUpToTheNul) {
    const wchar_t source[] = L"Play";
    BSTR text = SysAllocString(source);
    ASSERT_NE(text, nullptr);
    // This compares addresses: the result must be a copy and not the caller's own buffer.
    EXPECT_NE(text, source);
    EXPECT_EQ(SysStringLen(text), 4u);
    EXPECT_STREQ(text, L"Play");
    SysFreeString(text);

    // A length with no text gives room for that many characters, NUL-terminated.
    BSTR room = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(SysStringLen(room), 5u);
    // Just the terminator after the five characters is checked, as nothing was supplied to fill
    // them.
    EXPECT_EQ(room[5], L'\0');
    SysFreeString(room);
}

// A null BSTR counts as an empty string, so its length can be asked and it can be freed without a
// check.
TEST(ComStringTest, NullStrings) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr); // does nothing
}

TEST(ComVariantTest, ClearGivesBackWhatTheValueHolds) {
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&value), S_OK);

    value.vt = VT_BSTR;
    // The variant owns this string from here on, so VariantClear frees it and no SysFreeString
    // follows.
    value.bstrVal = SysAllocString(L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}");
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);

    CountedObject object;
    object.AddRef(); // the variant's reference
    value.vt = VT_UNKNOWN;
    value.punkVal = &object;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    // The count went from two back to one, so clearing released exactly the variant's reference.
    EXPECT_EQ(object.references, 1u);

    // A plain number owns nothing, so clearing just has to set the type back to VT_EMPTY.
    value.vt = VT_I4;
    value.lVal = 42;
    EXPECT_EQ(VariantClear(&value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST(ComGuidTest, KeyFormNeedsThirtyNineCharacters) {
    const GUID explorer = {
        0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}};
    struct Case {
        int capacity;
        int expected;
    };
    // The text has 32 hex digits, 4 hyphens and 2 braces, which is 38 characters, and the NUL
    // makes 39. A capacity of 38 is therefore one short and returns 0, while 64 still returns 39,
    // the characters written and not the room given.
    const Case cases[] = {{0, 0}, {38, 0}, {39, 39}, {64, 39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        wchar_t buffer[64] = {};
        EXPECT_EQ(StringFromGUID2(explorer, buffer, c.capacity), c.expected);
        if (c.expected != 0) {
            EXPECT_STREQ(buffer, L"{9A5EA990-3034-4D6F-9128-01F3C61022BC}");
        }
    }
    wchar_t buffer[39];
    EXPECT_EQ(StringFromGUID2(GUID_NULL, buffer, 39), 39);
    EXPECT_STREQ(buffer, L"{00000000-0000-0000-0000-000000000000}");
}

TEST(ComGuidTest, NewGuidsAreRandomVersionFourAndDistinct) {
    // The identifiers are kept as text because a set needs an ordering, which wstring has.
    std::set<std::wstring> seen;
    for (int i = 0; i < 1000; ++i) {
        GUID guid = GUID_NULL;
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        // The version is in the top four bits of Data3: 0x4D6F shifted right by 12 gives 4.
        EXPECT_EQ(guid.Data3 >> 12, 4);        // version 4: random
        // The mask keeps the top two bits, which must be 10: a first byte of 0x91 gives 0x80 and
        // passes, while 0xC1 would give 0xC0 and fail.
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80); // the standard variant
        wchar_t text[39];
        ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
        EXPECT_TRUE(seen.insert(text).second) << "repeated identifier";
    }
}

} // namespace
