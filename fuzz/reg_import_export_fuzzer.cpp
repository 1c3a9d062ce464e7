// winsim reg import and reg export: a file that imports lands whole, and what the export then
// writes imports on an empty registry and exports again to the same file; a file that does
// not import changes nothing.
//
// Input: the bytes of the file to import (UTF-8, or UTF-16LE with its byte-order mark).

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "winsim/registry.h"

namespace {

// The command's own lines are not what is checked here.
class Quiet {
public:
    Quiet() : out_(std::cout.rdbuf(sink_.rdbuf())), err_(std::cerr.rdbuf(sink_.rdbuf())) {}
    ~Quiet() {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    std::string Said() const { return sink_.str(); }

private:
    std::ostringstream sink_;
    std::streambuf* out_;
    std::streambuf* err_;
};

std::wstring FileIn(const wchar_t* name) {
    const std::string path = (fuzz::TemporaryMachine() / "files").string();
    return std::wstring(path.begin(), path.end()) + L"/" + name;
}

void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream(std::string(path.begin(), path.end()), std::ios::binary | std::ios::trunc)
        << bytes;
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deletes every key and value of a root.
void Clear(HKEY root) {
    wchar_t name[256];
    DWORD length = 256;
    while (RegEnumKeyExW(root, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS) {
        if (SHDeleteKeyW(root, name) != ERROR_SUCCESS) {
            fuzz::Fail("cannot clear the registry");
        }
        length = 256;
    }
    std::vector<wchar_t> value(16384);
    for (DWORD size = 16384; RegEnumValueW(root, 0, value.data(), &size, nullptr, nullptr, nullptr,
                                           nullptr) == ERROR_SUCCESS;
         size = 16384) {
        if (RegDeleteValueW(root, value.data()) != ERROR_SUCCESS) {
            fuzz::Fail("cannot clear the registry");
        }
    }
}

void ClearRegistry() {
    Clear(HKEY_LOCAL_MACHINE);
    Clear(HKEY_CURRENT_USER);
}

int Import(const std::wstring& file, std::string& said) {
    Quiet quiet;
    const int code = winsim::tools::RunRegCommand({L"import", file});
    said = quiet.Said();
    return code;
}

// Both roots as the export writes them: HKEY_LOCAL_MACHINE's file, then HKEY_CURRENT_USER's.
std::vector<std::string> Export() {
    std::vector<std::string> files;
    for (const wchar_t* root : {L"HKLM", L"HKCU"}) {
        const std::wstring file = FileIn(L"export.reg");
        std::string said;
        int code = 0;
        {
            Quiet quiet;
            code = winsim::tools::RunRegCommand({L"export", root, file, L"/y"});
            said = quiet.Said();
        }
        if (code != 0) {
            fuzz::Fail("reg export fails: " + said);
        }
        files.push_back(ReadFile(file));
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::filesystem::create_directories(fuzz::TemporaryMachine() / "files");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ClearRegistry();
    static const std::vector<std::string> empty = Export();
    const std::wstring input = FileIn(L"input.reg");
    WriteFile(input, std::string(reinterpret_cast<const char*>(data), size));
    std::string said;
    if (Import(input, said) != 0) {
        if (Export() != empty) {
            fuzz::Fail("a file that did not import changed the registry: " + said);
        }
        return 0;
    }
    const std::vector<std::string> exported = Export();

    // Each root's export imports on an empty registry and exports the same again.
    ClearRegistry();
    for (const std::string& file : exported) {
        WriteFile(input, file);
        if (Import(input, said) != 0) {
            fuzz::Fail("an exported file does not import: " + said);
        }
    }
    if (Export() != exported) {
        fuzz::Fail("an exported registry imported again exports otherwise");
    }
    return 0;
}
