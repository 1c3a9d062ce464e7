// The platform's path rules: GetFullPathNameW agrees with itself whatever the buffer, a full
// path is its own full path, and a path that ParseWindowsPath accepts has valid names only
// and writes out as a path that parses to the same names.
//
// Input: the path in UTF-8. Relative paths are taken from the fuzzer's current folder (drive
// Z:, outside the machine).

#include <cstdint>
#include <string>
#include <vector>

#include "core/windows_codes.h"
#include "fuzz_input.h"
#include "fuzz_machine.h"
#include "services/files/windows_paths.h"
#include "winsim/shell.h"

namespace {

void CheckGetFullPathName(const std::wstring& path, const std::wstring& full) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    fuzz::ExpectEqual<DWORD>(static_cast<DWORD>(full.size() + 1), needed,
                             "GetFullPathNameW's size without a buffer");
    // One character short: the size again, and the buffer untouched.
    std::vector<wchar_t> small(needed - 1 + 1, L'#');
    fuzz::ExpectEqual(needed, GetFullPathNameW(path.c_str(), needed - 1, small.data(), nullptr),
                      "GetFullPathNameW's size for a buffer one short");
    for (const wchar_t c : small) {
        fuzz::ExpectEqual<unsigned>(L'#', c, "a buffer too small");
    }
    std::vector<wchar_t> buffer(needed, L'#');
    wchar_t* filePart = nullptr;
    fuzz::ExpectEqual<DWORD>(needed - 1,
                             GetFullPathNameW(path.c_str(), needed, buffer.data(), &filePart),
                             "GetFullPathNameW's length");
    fuzz::ExpectEqualText(full, buffer.data(), "GetFullPathNameW's path");
    // The file part is the last name, or null when the path ends in a separator.
    const std::size_t lastSeparator = full.rfind(L'\\');
    if (filePart == nullptr) {
        if (lastSeparator == std::wstring::npos || lastSeparator + 1 != full.size()) {
            fuzz::Fail("no file part for " + fuzz::Printable(full));
        }
    } else if (filePart < buffer.data() || filePart >= buffer.data() + full.size() ||
               (filePart != buffer.data() && filePart[-1] != L'\\') ||
               std::wstring(filePart).find(L'\\') != std::wstring::npos) {
        fuzz::Fail("a file part that is not the last name of " + fuzz::Printable(full));
    }
}

void CheckParsed(const std::wstring& path) {
    winsim::services::WindowsPath parsed;
    if (!winsim::services::ParseWindowsPath(path, parsed)) {
        return;
    }
    if (parsed.drive < L'A' || parsed.drive > L'Z') {
        fuzz::Fail("drive " + fuzz::Printable(std::wstring(1, parsed.drive)));
    }
    for (const std::wstring& name : parsed.names) {
        if (!winsim::services::IsValidFileName(name) ||
            winsim::services::WithoutTrailingDotsAndSpaces(name) != name) {
            fuzz::Fail("the accepted path " + fuzz::Printable(path) + " has the name " +
                       fuzz::Printable(name));
        }
    }
    const std::wstring text = parsed.ToString();
    winsim::services::WindowsPath again;
    fuzz::ExpectEqual<LONG>(
        ERROR_SUCCESS, winsim::core::Win32CodeOf(winsim::services::ParseWindowsPath(text, again)),
        "parsing " + fuzz::Printable(text));
    if (again.drive != parsed.drive || again.names != parsed.names) {
        fuzz::Fail(fuzz::Printable(text) + " parses to " + fuzz::Printable(again.ToString()));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::TemporaryMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring path = fuzz::Utf8Text(data, size);
    std::wstring full;
    if (!winsim::services::MakeFullPath(path, full)) {
        if (!path.empty()) {
            fuzz::Fail("no full path for " + fuzz::Printable(path));
        }
        return 0;
    }
    std::wstring again;
    if (!winsim::services::MakeFullPath(full, again) || again != full) {
        fuzz::Fail("the full path of " + fuzz::Printable(path) + " is " + fuzz::Printable(full) +
                   ", whose own full path is " + fuzz::Printable(again));
    }
    // The platform's function sees the text up to its first NUL.
    if (path.find(L'\0') == std::wstring::npos) {
        CheckGetFullPathName(path, full);
    }
    CheckParsed(path);
    return 0;
}
