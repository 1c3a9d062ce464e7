// The WQL parser: no input crashes it, and a query it accepts, written out again in the
// subset's plainest form, parses to the same query.
//
// Input: the query in UTF-8.

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "services/wmi/wql.h"

namespace {

std::wstring Quoted(const std::wstring& text) {
    std::wstring quoted = L"\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            quoted += L'\\';
        }
        quoted += c;
    }
    return quoted + L"\"";
}

std::wstring Written(const winsim::services::WqlQuery& query) {
    std::wstring text = L"SELECT ";
    // An empty property list is written as *, and the loop below then adds nothing.
    if (query.properties.empty()) {
        text += L"*";
    }
    for (std::size_t i = 0; i < query.properties.size(); ++i) {
        text += (i > 0 ? L", " : L"") + query.properties[i];
    }
    text += L" FROM " + query.className;
    // Alternatives are joined by OR and the conditions inside one by AND. No parentheses are
    // needed because AND binds tighter: {{a, b}, {c}} gives a AND b OR c.
    for (std::size_t i = 0; i < query.alternatives.size(); ++i) {
        text += i == 0 ? L" WHERE " : L" OR ";
        const auto& all = query.alternatives[i];
        for (std::size_t j = 0; j < all.size(); ++j) {
            text += (j > 0 ? L" AND " : L"") + all[j].property + L" = " + Quoted(all[j].value);
        }
    }
    return text;
}

// Compares element by element, so order counts. The sizes are compared first, which keeps every
// index taken from a valid in b.
bool Same(const winsim::services::WqlQuery& a, const winsim::services::WqlQuery& b) {
    if (a.properties != b.properties || a.className != b.className ||
        a.alternatives.size() != b.alternatives.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.alternatives.size(); ++i) {
        if (a.alternatives[i].size() != b.alternatives[i].size()) {
            return false;
        }
        for (std::size_t j = 0; j < a.alternatives[i].size(); ++j) {
            if (a.alternatives[i][j].property != b.alternatives[i][j].property ||
                a.alternatives[i][j].value != b.alternatives[i][j].value) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring text = fuzz::Utf8Text(data, size);
    winsim::services::WqlQuery query;
    // Rejected text is an ordinary outcome; only accepted queries have to survive the round trip.
    if (!winsim::services::ParseWql(text, query)) {
        return 0;
    }
    if (query.className.empty()) {
        fuzz::Fail("a query without a class: " + fuzz::Printable(text));
    }
    const std::wstring written = Written(query);
    winsim::services::WqlQuery again;
    // The parsed queries are compared, not the texts, since the input may be spaced differently
    // from the written form. Same runs only once the second parse has succeeded and filled again.
    if (!winsim::services::ParseWql(written, again) || !Same(query, again)) {
        fuzz::Fail(fuzz::Printable(text) + " written out as " + fuzz::Printable(written) +
                   " does not parse to the same query");
    }
    return 0;
}
