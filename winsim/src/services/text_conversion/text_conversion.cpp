// Wide text to the machine's code pages. The ANSI code page is the machine's setting, kept
// where the platform keeps it, not the host's locale: output is the bytes the platform writes.

#include "winsim/text_conversion.h"

#include <cstdint>
#include <cwchar>
#include <string>

#include "core/code_pages.h"
#include "registry/registry_store.h"

namespace {

constexpr wchar_t kCodePageKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage";

// The longest data, in characters with a NUL, that is read as a code page's number.
constexpr std::size_t kMaxCodePageCharacters = 15;

// The machine's ANSI code page as recorded, or 0 when it is missing or not a number.
UINT RecordedAnsiCodePage() {
    winsim::registry::StoredValue recorded;
    if (!winsim::registry::ReadValueAt(winsim::registry::HiveRoot::LocalMachine, kCodePageKey,
                                       L"ACP", recorded) ||
        recorded.type != REG_SZ) {
        return 0;
    }
    const std::wstring text = winsim::registry::DecodeUtf16Le(recorded.data);
    if (text.size() > kMaxCodePageCharacters) {
        return 0;
    }
    UINT value = 0;
    for (const wchar_t c : winsim::registry::UpToNul(text)) {
        if (c < L'0' || c > L'9' || value > 100000) {
            return 0;
        }
        value = value * 10 + static_cast<UINT>(c - L'0');
    }
    return value;
}

bool IsAscii(std::wstring_view text) {
    for (const wchar_t c : text) {
        if (static_cast<std::uint32_t>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

UINT GetACP() {
    const UINT recorded = RecordedAnsiCodePage();
    // A machine laid out before the value existed has the default of a new machine.
    return recorded == 0 ? winsim::core::kCodePageWesternEuropean : recorded;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideText, int wideLength,
                        LPSTR narrowText, int narrowSize, LPCSTR defaultChar,
                        BOOL* usedDefaultChar) {
    if (wideText == nullptr || wideLength == 0 || narrowSize < 0 ||
        (narrowText == nullptr && narrowSize != 0)) {
        return 0;
    }
    const std::wstring_view text(wideText, wideLength < 0 ? std::wcslen(wideText) + 1
                                                          : static_cast<std::size_t>(wideLength));
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP) {
        // ASCII is the same in every code page the machine knows: no need to ask it.
        codePage = IsAscii(text) ? winsim::core::kCodePageUsAscii : GetACP();
        if (!winsim::core::IsKnownCodePage(codePage)) {
            codePage = winsim::core::kCodePageUsAscii;
        }
    }
    if (codePage == CP_UTF8 &&
        (defaultChar != nullptr || usedDefaultChar != nullptr || flags != 0)) {
        return 0;
    }
    bool usedDefault = false;
    const auto converted = winsim::core::EncodeInCodePage(
        codePage, text, defaultChar != nullptr ? defaultChar[0] : '?', usedDefault);
    if (!converted) {
        return 0;
    }
    if (usedDefaultChar != nullptr) {
        *usedDefaultChar = usedDefault ? TRUE : FALSE;
    }
    const int needed = static_cast<int>(converted->size());
    if (narrowSize == 0) {
        return needed;
    }
    if (narrowSize < needed) {
        return 0;
    }
    converted->copy(narrowText, converted->size());
    return needed;
}
