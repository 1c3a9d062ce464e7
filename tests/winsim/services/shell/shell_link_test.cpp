// The shell link class through the platform interface only, so that the Windows build checks
// the same behaviour against the platform's own class.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "com_ptr.h"
#include "com_test_helpers.h"
#include "platform.h"
#include "shell_test_folder.h"
#include "shortcut_fields.h"

namespace {

// Drives a shell link only through IShellLinkW and IPersistFile. SetUp starts COM and makes
// Game\game.exe as a target; NewLink creates an object, and the static Save and Load reach its
// file interface through QueryInterface. Most round trips write with one object and read with
// another, so the fields compared must have come from the file. The COM pointers are locals of the
// test bodies and are therefore released before TearDown closes COM.
class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        initialized_ = true;
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, folder_.Below(L"Game").c_str(), nullptr),
                  ERROR_SUCCESS);
        std::ofstream(folder_.HostPath(L"Game\\game.exe")) << "MZ";
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT ends SetUp early, and CoUninitialize may only balance
        // a CoInitialize that succeeded.
        if (initialized_) {
            CoUninitialize();
        }
    }

    // A new shell link with the fields a task shortcut sets.
    static HRESULT NewLink(ComPtr<IShellLinkW>& link) {
        return NewShellLink(IID_IShellLinkW, link.ReceiveVoid());
    }

    // Asks the same object for its file interface and passes on the first failure, so a caller
    // cannot tell a missing interface from a refused save. TRUE makes the path the object's
    // current file.
    static HRESULT Save(IShellLinkW* link, const std::wstring& path) {
        ComPtr<IPersistFile> file;
        const HRESULT hr = link->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
        if (FAILED(hr)) {
            return hr;
        }
        return file->Save(path.c_str(), TRUE);
    }

    // The counterpart of Save: the fields land in the object behind link, although the call goes
    // through its other interface.
    static HRESULT Load(IShellLinkW* link, const std::wstring& path) {
        ComPtr<IPersistFile> file;
        const HRESULT hr = link->QueryInterface(IID_IPersistFile, file.ReceiveVoid());
        if (FAILED(hr)) {
            return hr;
        }
        return file->Load(path.c_str(), STGM_READ);
    }

    ShellTestFolder folder_;
    bool initialized_ = false;
};

TEST_F(ShellLinkTest, ASavedShortcutLoadsBackWithItsFields) {
    const std::wstring target = folder_.Below(L"Game\\game.exe");
    // The trailing backslash is deliberate: it must come back from the file unchanged.
    const std::wstring directory = folder_.Below(L"Game\\");
    const std::wstring shortcut = folder_.Below(L"Game\\Play.lnk");
    {
        // The inner block releases the writing object before a second one loads the file.
        ComPtr<IShellLinkW> link;
        ASSERT_EQ(NewLink(link), S_OK);
        EXPECT_TRUE(SUCCEEDED(link->SetPath(target.c_str())));
        EXPECT_TRUE(SUCCEEDED(link->SetArguments(L"-play \"level one\"")));
        EXPECT_TRUE(SUCCEEDED(link->SetWorkingDirectory(directory.c_str())));
        ASSERT_EQ(Save(link.Get(), shortcut), S_OK);
    }
    EXPECT_TRUE(folder_.Exists(L"Game\\Play.lnk"));

    ComPtr<IShellLinkW> loaded;
    ASSERT_EQ(NewLink(loaded), S_OK);
    ASSERT_EQ(Load(loaded.Get(), shortcut), S_OK);
    const ShortcutFields fields = ReadLinkFields(loaded.Get());
    EXPECT_EQ(fields.target, target);
    EXPECT_EQ(fields.arguments, L"-play \"level one\"");
    EXPECT_EQ(fields.workingDirectory, directory);
}

TEST_F(ShellLinkTest, AShortcutWithoutArgumentsHasNone) {
    const std::wstring shortcut = folder_.Below(L"Support.lnk");
    {
        ComPtr<IShellLinkW> link;
        ASSERT_EQ(NewLink(link), S_OK);
        // SetArguments is left out on purpose; the loaded link must then give an empty string.
        link->SetPath(folder_.Below(L"Game\\game.exe").c_str());
        ASSERT_EQ(Save(link.Get(), shortcut), S_OK);
    }
    ComPtr<IShellLinkW> loaded;
    ASSERT_EQ(NewLink(loaded), S_OK);
    ASSERT_EQ(Load(loaded.Get(), shortcut), S_OK);
    EXPECT_EQ(ReadLinkFields(loaded.Get()).arguments, L"");
}

TEST_F(ShellLinkTest, SavingAgainReplacesTheFile) {
    const std::wstring shortcut = folder_.Below(L"Play.lnk");
    // Each round uses a new object on the same path, so the second save meets an existing file and
    // must replace its content.
    for (const wchar_t* arguments : {L"first", L"second"}) {
        ComPtr<IShellLinkW> link;
        ASSERT_EQ(NewLink(link), S_OK);
        link->SetPath(folder_.Below(L"Game\\game.exe").c_str());
        link->SetArguments(arguments);
        ASSERT_EQ(Save(link.Get(), shortcut), S_OK);
    }
    ComPtr<IShellLinkW> loaded;
    ASSERT_EQ(NewLink(loaded), S_OK);
    ASSERT_EQ(Load(loaded.Get(), shortcut), S_OK);
    EXPECT_EQ(ReadLinkFields(loaded.Get()).arguments, L"second");
}

TEST_F(ShellLinkTest, SavingIntoAMissingFolderOrUnderABadNameWritesNothing) {
    ComPtr<IShellLinkW> link;
    ASSERT_EQ(NewLink(link), S_OK);
    link->SetPath(folder_.Below(L"Game\\game.exe").c_str());
    // One name has a missing parent, the other two a character Windows forbids in file names. The
    // same link serves all three, so a failed save must not keep the next from being tried.
    for (const wchar_t* name : {L"Missing\\Play.lnk", L"Pl|ay.lnk", L"Pl?ay.lnk"}) {
        EXPECT_TRUE(FAILED(Save(link.Get(), folder_.Below(name)))) << name;
    }
    EXPECT_FALSE(folder_.Exists(L"Missing"));
    // Counts the direct entries only: a default-made iterator marks the end, and game.exe inside
    // Game is not counted. A partly written or temporary file left behind would raise the count
    // above 1.
    const auto entries = std::distance(std::filesystem::directory_iterator(folder_.HostPath(L"")),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "only the Game folder";
}

TEST_F(ShellLinkTest, LoadingAMissingOrForeignFileFails) {
    // Has the right extension but the wrong content, so the refusal must come from reading the
    // file and not from its name.
    std::ofstream(folder_.HostPath(L"NotALink.lnk")) << "this is no shortcut";
    ComPtr<IShellLinkW> link;
    ASSERT_EQ(NewLink(link), S_OK);
    EXPECT_TRUE(FAILED(Load(link.Get(), folder_.Below(L"Missing.lnk"))));
    EXPECT_TRUE(FAILED(Load(link.Get(), folder_.Below(L"NotALink.lnk"))));
}

TEST_F(ShellLinkTest, AnswersForItsInterfacesOnly) {
    ComPtr<IShellLinkW> link;
    ASSERT_EQ(NewLink(link), S_OK);
    ComPtr<IPersistFile> file;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()), S_OK);
    CLSID classId{};
    EXPECT_EQ(file->GetClassID(&classId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(classId, CLSID_ShellLink));
    ComPtr<IUnknown> fromLink;
    ComPtr<IUnknown> fromFile;
    ASSERT_EQ(link->QueryInterface(IID_IUnknown, fromLink.ReceiveVoid()), S_OK);
    ASSERT_EQ(file->QueryInterface(IID_IUnknown, fromFile.ReceiveVoid()), S_OK);
    // COM identity: asking any interface of one object for IUnknown must give the same pointer.
    // Different pointers would make the two interfaces look like two objects.
    EXPECT_EQ(fromLink.Get(), fromFile.Get());
    ComPtr<IUnknown> none;
    EXPECT_EQ(link->QueryInterface(IID_IDispatch, none.ReceiveVoid()), E_NOINTERFACE);
    // A refused request must also leave the out pointer null, or the ComPtr would release
    // something it never received.
    EXPECT_FALSE(none);
}

} // namespace
