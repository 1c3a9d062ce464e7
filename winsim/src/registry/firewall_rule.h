#pragma once
// A firewall rule as the platform keeps it since Vista: one REG_SZ value under
// FirewallPolicy\FirewallRules whose data is a version token and then Name=value fields, each
// ended by '|':
//   v2.10|Action=Allow|Active=TRUE|Dir=In|Protocol=6|Profile=Private|App=C:\Games\g.exe|Name=G|
// Fields are kept in their order, unknown ones included, so a rule written back changes only
// what was changed. The one reader of the grammar: the firewall reads and writes its rules with
// it, and the store indexes a rule by the program of its App field with it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winsim::registry {

// The profiles a rule may apply to.
enum ProfileBits : unsigned {
    kDomainProfile = 1,
    kPrivateProfile = 2,
    kPublicProfile = 4,
    kAllProfiles = 7,
};

struct FirewallRule {
    std::wstring version = L"v2.10";
    std::vector<std::pair<std::wstring, std::wstring>> fields;

    // The first field of that name, or null.
    const std::wstring* Field(std::wstring_view name) const;
    // Sets the first field of that name (adding it at the end when there is none) and drops
    // the others of that name.
    void SetField(std::wstring_view name, std::wstring value);
    void RemoveFields(std::wstring_view name);

    // What the fields say. A rule without Active is active, one without Profile applies to
    // every profile, one without Protocol to any protocol.
    bool IsInboundAllow() const;
    bool IsActive() const;
    unsigned Profiles() const;
    void SetProfiles(unsigned profiles);
};

// Reads a rule; false when the data is not in the grammar (no version token, a field without
// '=' or without its closing '|') or a field the firewall reads holds a value it does not
// know (Action, Active, Dir, Protocol, Profile).
bool ParseFirewallRule(std::wstring_view data, FirewallRule& rule);
std::wstring FormatFirewallRule(const FirewallRule& rule);

// A field value the grammar can hold: no '|'.
bool ValidFieldValue(std::wstring_view value);

// Whether a rule's App names the program at path: both expanded (the machine's environment
// variables, %ProgramFiles%, %SystemRoot%, %USERPROFILE%, ..., names without regard to case; an
// unknown variable is left as written), compared without regard to case.
bool SameProgram(std::wstring_view ruleApp, std::wstring_view path);

// The same for many paths in one operation: the machine's variables are read once, at the
// first path that holds a '%' (reading them asks the host for the user's account), not again
// for every rule.
class AppPathExpander {
public:
    struct Variable {
        const wchar_t* name;
        std::wstring value;
    };
    // The path with the machine's environment variables expanded.
    std::wstring Expand(std::wstring_view path);
    // Whether the rule's App, expanded, names the program whose expanded path is given.
    bool Names(std::wstring_view ruleApp, std::wstring_view expandedPath);

private:
    std::vector<Variable> variables_;
};

} // namespace winsim::registry
