#include "registry/stored_rows.h"

#include <algorithm>
#include <cstdint>

#include "core/case_rule.h"
#include "registry/firewall_rule.h"
#include "registry/registry_names.h"
#include "winsim/registry.h"

namespace winsim::registry {
namespace {

// String data up to this size is indexed by its folded text (GDFBinaryPath lookups).
constexpr std::size_t kIndexedTextBytes = 4096;

// A firewall rule names its program in its App field, and the firewall looks a program's rules
// up among all of them: the store keeps the field's folded text in a column of its own,
// indexed, so that a look-up costs the same with any number of rules. A program named with an
// environment variable is kept behind a '%' of its own, so all such rules are found together
// and compared once expanded. The rule is read as the firewall reads it, so a text the
// firewall would not take as a rule is not indexed as one.
std::optional<std::string> AppFieldKey(std::wstring_view text) {
    FirewallRule rule;
    const std::wstring* app = ParseFirewallRule(text, rule) ? rule.Field(L"App") : nullptr;
    if (app == nullptr) {
        return std::nullopt;
    }
    return FoldedAppKey(*app, app->find(L'%') != std::wstring::npos);
}

} // namespace

std::string StoredName(std::wstring_view name) {
    const std::vector<BYTE> bytes = EncodeUtf16Le(name);
    return std::string(bytes.begin(), bytes.end());
}

std::wstring NameOf(const unsigned char* bytes, std::size_t size) {
    return DecodeUtf16Le(std::vector<BYTE>(bytes, bytes + (bytes == nullptr ? 0 : size)));
}

std::string FoldedName(std::wstring_view name) {
    const std::wstring upper = core::UpperCaseName(name);
    std::string folded;
    folded.reserve(upper.size() * 4);
    for (wchar_t c : upper) {
        const auto code = static_cast<std::uint32_t>(c);
        folded.push_back(static_cast<char>(code >> 24));
        folded.push_back(static_cast<char>(code >> 16));
        folded.push_back(static_cast<char>(code >> 8));
        folded.push_back(static_cast<char>(code));
    }
    return folded;
}

std::string FoldedAppKey(std::wstring_view app, bool withVariable) {
    return withVariable ? FoldedName(L"%" + std::wstring(app)) : FoldedName(app);
}

ValueIndexes IndexesOf(DWORD type, const std::vector<BYTE>& data) {
    ValueIndexes indexes;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return indexes;
    }
    // The text up to its first NUL, read once for both columns.
    std::wstring text = DecodeUtf16Le(data);
    text.resize(std::min(text.size(), text.find(L'\0')));
    if (data.size() <= kIndexedTextBytes) {
        indexes.text = FoldedName(text);
    }
    indexes.app = AppFieldKey(text);
    return indexes;
}

} // namespace winsim::registry
