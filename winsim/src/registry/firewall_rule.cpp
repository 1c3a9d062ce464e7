/*
 * Turns the text of a firewall rule into an ordered list of name and value pairs and back, and
 * answers questions about that list. Parsing accepts a rule only as a whole, checking the version
 * token and the values of the fields it knows, so the accessors afterwards work on plain strings
 * and read them afresh at each call. A separate expander replaces %NAME% variables in program
 * paths from a table it fills on first need and keeps, which is why one expander should serve many
 * comparisons.
 */
#include "registry/firewall_rule.h"

#include <algorithm>

#include "core/case_rule.h"
#include "core/machine.h"

namespace winsim::registry {
namespace {

bool Is(std::wstring_view value, std::wstring_view word) {
    return core::NamesEqualIgnoringCase(value, word);
}

// "v" followed by a major and a minor number.
bool ValidVersion(std::wstring_view token) {
    // The shortest token that can pass has four characters, as in "v1.0". The split is at the
    // first dot, so "v2.1.0" fails because its minor part "1.0" is not all digits, and "v.10"
    // fails on an empty major part.
    if (token.size() < 4 || token[0] != L'v') {
        return false;
    }
    const std::size_t dot = token.find(L'.');
    const auto digits = [](std::wstring_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(),
                                            [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    return dot != std::wstring_view::npos && digits(token.substr(1, dot - 1)) &&
           digits(token.substr(dot + 1));
}

// Matches a profile name without regard to case. On an unknown name bit is left as it was, so
// callers must look at the result first.
bool ProfileBit(std::wstring_view value, unsigned& bit) {
    if (Is(value, L"Domain")) {
        bit = kDomainProfile;
    } else if (Is(value, L"Private")) {
        bit = kPrivateProfile;
    } else if (Is(value, L"Public")) {
        bit = kPublicProfile;
    } else {
        return false;
    }
    return true;
}

// The values the firewall reads must be ones it knows.
bool KnownValue(std::wstring_view name, std::wstring_view value) {
    // Only receives the output of ProfileBit, since here just the success of the match counts.
    unsigned bit = 0;
    // Field names are compared exactly but their values without regard to case: "Action=allow" is
    // checked and passes, while "action=allow" counts as an unknown field and passes unchecked.
    if (name == L"Action") {
        return Is(value, L"Allow") || Is(value, L"Block");
    }
    if (name == L"Active") {
        return Is(value, L"TRUE") || Is(value, L"FALSE");
    }
    if (name == L"Dir") {
        return Is(value, L"In") || Is(value, L"Out");
    }
    if (name == L"Protocol") {
        // The digit and length tests must come before std::stoi, which throws on text without a
        // number and on one too large for int. At most three digits reach it, so "255" passes,
        // "256" fails on the range and "1000" on its length.
        return !value.empty() && value.size() <= 3 &&
               std::all_of(value.begin(), value.end(),
                           [](wchar_t c) { return c >= L'0' && c <= L'9'; }) &&
               std::stoi(std::wstring(value)) <= 255;
    }
    if (name == L"Profile") {
        return ProfileBit(value, bit);
    }
    return true;
}

using Variable = AppPathExpander::Variable;

std::vector<Variable> MachineVariables() {
    // Fetched once and reused for the three entries that lie below the user's profile.
    const std::wstring profile = core::UserProfileFolder();
    return {{L"ALLUSERSPROFILE", L"C:\\ProgramData"},
            {L"APPDATA", profile + L"\\AppData\\Roaming"},
            {L"CommonProgramFiles", L"C:\\Program Files\\Common Files"},
            {L"CommonProgramFiles(x86)", L"C:\\Program Files (x86)\\Common Files"},
            {L"CommonProgramW6432", L"C:\\Program Files\\Common Files"},
            {L"HOMEDRIVE", L"C:"},
            {L"LOCALAPPDATA", profile + L"\\AppData\\Local"},
            {L"ProgramData", L"C:\\ProgramData"},
            {L"ProgramFiles", L"C:\\Program Files"},
            {L"ProgramFiles(x86)", L"C:\\Program Files (x86)"},
            {L"ProgramW6432", L"C:\\Program Files"},
            {L"PUBLIC", L"C:\\Users\\Public"},
            {L"SystemDrive", L"C:"},
            {L"SystemRoot", L"C:\\Windows"},
            {L"USERPROFILE", profile},
            {L"windir", L"C:\\Windows"}};
}

} // namespace

const std::wstring* FirewallRule::Field(std::wstring_view name) const {
    for (const auto& field : fields) {
        if (field.first == name) {
            return &field.second;
        }
    }
    return nullptr;
}

void FirewallRule::SetField(std::wstring_view name, std::wstring value) {
    // An existing field keeps its place in the order. With A=1, B=2, A=3, setting A to 9 gives
    // A=9, B=2: the first A is overwritten and the search for duplicates starts just after it.
    auto first = std::find_if(fields.begin(), fields.end(),
                              [&](const auto& field) { return field.first == name; });
    if (first == fields.end()) {
        fields.emplace_back(std::wstring(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    fields.erase(std::remove_if(first + 1, fields.end(),
                                [&](const auto& field) { return field.first == name; }),
                 fields.end());
}

void FirewallRule::RemoveFields(std::wstring_view name) {
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const auto& field) { return field.first == name; }),
                 fields.end());
}

bool FirewallRule::IsInboundAllow() const {
    // A rule lacking either field is not an inbound allow rule; neither has a default here.
    // Whether the rule is active is a separate question, left to IsActive.
    const std::wstring* action = Field(L"Action");
    const std::wstring* direction = Field(L"Dir");
    return action != nullptr && Is(*action, L"Allow") && direction != nullptr &&
           Is(*direction, L"In");
}

bool FirewallRule::IsActive() const {
    const std::wstring* active = Field(L"Active");
    return active == nullptr || Is(*active, L"TRUE");
}

unsigned FirewallRule::Profiles() const {
    // Profile may occur several times and the bits add up: Profile=Domain and Profile=Public give
    // 1 | 4 = 5. When no field names a known profile the sum stays 0, which is read as no
    // restriction.
    unsigned profiles = 0;
    for (const auto& field : fields) {
        unsigned bit = 0;
        if (field.first == L"Profile" && ProfileBit(field.second, bit)) {
            profiles |= bit;
        }
    }
    return profiles == 0 ? kAllProfiles : profiles;
}

void FirewallRule::SetProfiles(unsigned profiles) {
    // The new Profile fields take the place of the first old one.
    auto at = std::find_if(fields.begin(), fields.end(),
                           [](const auto& field) { return field.first == L"Profile"; });
    // Kept as an index because RemoveFields invalidates the iterator. No Profile field stands
    // before this position, so the removal does not shift it; without an old Profile field it
    // equals the size and the new ones go to the end.
    const std::size_t position = static_cast<std::size_t>(at - fields.begin());
    RemoveFields(L"Profile");
    // All profiles are expressed by having no Profile field, which Profiles() reads back as
    // kAllProfiles.
    if (profiles == kAllProfiles) {
        return;
    }
    std::vector<std::pair<std::wstring, std::wstring>> named;
    for (const auto& [bit, name] :
         {std::pair{kDomainProfile, L"Domain"}, std::pair{kPrivateProfile, L"Private"},
          std::pair{kPublicProfile, L"Public"}}) {
        // One field is made for each bit set, in this fixed order: 5 gives Profile=Domain and then
        // Profile=Public.
        if ((profiles & bit) != 0) {
            named.emplace_back(L"Profile", name);
        }
    }
    fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(std::min(position, fields.size())),
                  named.begin(), named.end());
}

bool ParseFirewallRule(std::wstring_view data, FirewallRule& rule) {
    const std::size_t bar = data.find(L'|');
    if (bar == std::wstring_view::npos || !ValidVersion(data.substr(0, bar))) {
        return false;
    }
    // Built apart from the caller's rule, which is replaced only after the last field has passed,
    // so a failed parse leaves it untouched.
    FirewallRule parsed;
    parsed.version = std::wstring(data.substr(0, bar));
    std::wstring_view rest = data.substr(bar + 1);
    // Data that ends right after the version's bar, such as "v2.10|", is a valid rule without
    // fields.
    while (!rest.empty()) {
        const std::size_t end = rest.find(L'|');
        if (end == std::wstring_view::npos) {
            return false; // a field without its closing bar: the value was cut
        }
        const std::wstring_view field = rest.substr(0, end);
        // Only the first '=' separates, so a value may itself contain '='. An empty name is
        // refused, and so is an empty field between two bars, which has no '='.
        const std::size_t equals = field.find(L'=');
        if (equals == 0 || equals == std::wstring_view::npos ||
            !KnownValue(field.substr(0, equals), field.substr(equals + 1))) {
            return false;
        }
        parsed.fields.emplace_back(std::wstring(field.substr(0, equals)),
                                   std::wstring(field.substr(equals + 1)));
        rest.remove_prefix(end + 1);
    }
    rule = std::move(parsed);
    return true;
}

std::wstring FormatFirewallRule(const FirewallRule& rule) {
    // The inverse of ParseFirewallRule: each field gets its closing bar, the last one too, or the
    // parser would take it for cut. Nothing is escaped, so values must satisfy ValidFieldValue
    // beforehand.
    std::wstring data = rule.version + L"|";
    for (const auto& [name, value] : rule.fields) {
        data += name + L"=" + value + L"|";
    }
    return data;
}

bool ValidFieldValue(std::wstring_view value) {
    return value.find(L'|') == std::wstring_view::npos;
}

std::wstring AppPathExpander::Expand(std::wstring_view path) {
    if (path.find(L'%') == std::wstring_view::npos) {
        return std::wstring(path);
    }
    // An empty table means not loaded yet, as MachineVariables always returns entries.
    if (variables_.empty()) {
        variables_ = MachineVariables();
    }
    std::wstring expanded;
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t open = path.find(L'%', i);
        const std::size_t close =
            open == std::wstring_view::npos ? open : path.find(L'%', open + 1);
        // Without a second % there is no variable left, so the rest, a lone % included, is copied
        // as it stands.
        if (close == std::wstring_view::npos) {
            expanded.append(path.substr(i));
            break;
        }
        expanded.append(path.substr(i, open - i));
        const std::wstring_view name = path.substr(open + 1, close - open - 1);
        const auto known =
            std::find_if(variables_.begin(), variables_.end(), [&](const Variable& v) {
                return core::NamesEqualIgnoringCase(v.name, name);
            });
        if (known != variables_.end()) {
            // Scanning resumes after the closing %, so a % inside the inserted value is not
            // expanded again.
            expanded.append(known->value);
            i = close + 1;
        } else {
            // Left as written; its closing % may open the next one.
            expanded.append(path.substr(open, close - open));
            // In "%foo%windir%" the unknown "%foo" is copied and the second % then opens
            // "%windir%", giving "%fooC:\Windows". The loop still advances, because close lies
            // beyond open.
            i = close;
        }
    }
    return expanded;
}

bool AppPathExpander::Names(std::wstring_view ruleApp, std::wstring_view expandedPath) {
    // Only the rule's side is expanded here; the caller passes the other through Expand once and
    // reuses it for many rules.
    return core::NamesEqualIgnoringCase(Expand(ruleApp), expandedPath);
}

bool SameProgram(std::wstring_view ruleApp, std::wstring_view path) {
    AppPathExpander expander;
    return expander.Names(ruleApp, expander.Expand(path));
}

} // namespace winsim::registry
