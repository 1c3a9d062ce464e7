#include "registry/stored_rows.h"

#include <cstdint>

#include "core/case_rule.h"
#include "registry/firewall_rule.h"
#include "registry/registry_names.h"
#include "winsim/registry.h"

namespace winsim::registry {
namespace {

// REG_SZ data up to this size is indexed by its name and folded text (GDFBinaryPath lookups).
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
    // Most names are ASCII: written in place while they are, a character at a time after.
    std::string folded(name.size(), '\0');
    std::size_t ascii = 0;
    for (; ascii < name.size() && static_cast<std::uint32_t>(name[ascii]) < 0x80; ++ascii) {
        folded[ascii] = static_cast<char>(core::UpperCaseCharacter(name[ascii]));
    }
    folded.resize(ascii);
    for (const wchar_t c : name.substr(ascii)) {
        const auto code = static_cast<std::uint32_t>(core::UpperCaseCharacter(c));
        if (code < 0x80) {
            folded.push_back(static_cast<char>(code));
            continue;
        }
        // 2 to 6 bytes: a lead byte that tells how many, then 6 bits in each of the others.
        // A longer form leads with a larger byte, so the bytes keep the order of the units.
        int continuations = code < 0x800       ? 1
                            : code < 0x10000   ? 2
                            : code < 0x200000  ? 3
                            : code < 0x4000000 ? 4
                                               : 5;
        const auto lead = static_cast<std::uint32_t>(0xFF00 >> (continuations + 1)) & 0xFF;
        folded.push_back(static_cast<char>(lead | (code >> (6 * continuations))));
        while (continuations-- > 0) {
            folded.push_back(static_cast<char>(0x80 | ((code >> (6 * continuations)) & 0x3F)));
        }
    }
    return folded;
}

std::string FoldedAppKey(std::wstring_view app, bool withVariable) {
    return withVariable ? FoldedName(L"%" + std::wstring(app)) : FoldedName(app);
}

std::string FoldedTextOf(const std::vector<BYTE>& data) {
    return FoldedName(TextUpToNul(data));
}

std::int64_t StringLookupKey(std::string_view foldedName, std::string_view foldedText) {
    // FNV-1a over the name's length, the name and the text.
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 0x100000001b3u; };
    for (std::size_t size = foldedName.size(), i = 0; i < sizeof size; ++i) {
        add(static_cast<unsigned char>(size >> (8 * i)));
    }
    for (const char c : foldedName) {
        add(static_cast<unsigned char>(c));
    }
    for (const char c : foldedText) {
        add(static_cast<unsigned char>(c));
    }
    return static_cast<std::int64_t>(hash);
}

ValueIndexes IndexesOf(std::string_view foldedName, DWORD type, const std::vector<BYTE>& data) {
    ValueIndexes indexes;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return indexes;
    }
    // Read once for both columns.
    const std::wstring text = TextUpToNul(data);
    if (type == REG_SZ && data.size() <= kIndexedTextBytes) {
        indexes.lookupKey = StringLookupKey(foldedName, FoldedName(text));
    }
    indexes.app = AppFieldKey(text);
    return indexes;
}

} // namespace winsim::registry
