/*
 * Walks both lists in step and returns at the first mismatch, checking each pair of sizes before
 * the elements so that one index is valid in both. Position counts: the same keys or values in
 * another order are a difference.
 */
#include "text_key_comparison.h"

#include "fuzz_input.h"

namespace fuzz {

std::string DifferenceOf(const std::vector<winsim::registry::TextKey>& expected,
                         const std::vector<winsim::registry::TextKey>& actual) {
    if (expected.size() != actual.size()) {
        return std::to_string(expected.size()) + " keys, not " + std::to_string(actual.size());
    }
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const auto& a = expected[k];
        const auto& b = actual[k];
        std::wstring path;
        for (const std::wstring& name : a.path) {
            // The separator is left out while path is empty, so the names A and B give A\B.
            path += (path.empty() ? L"" : L"\\") + name;
        }
        const std::string where = "key " + std::to_string(k) + " (" + Printable(path) + ")";
        // The lists of names are compared, not the joined text, where the single name A\B would
        // look like A followed by B.
        if (a.path != b.path || a.remove != b.remove) {
            return where + ": its name or removal";
        }
        if (a.values.size() != b.values.size()) {
            return where + ": " + std::to_string(a.values.size()) + " values, not " +
                   std::to_string(b.values.size());
        }
        for (std::size_t v = 0; v < a.values.size(); ++v) {
            const auto& x = a.values[v];
            const auto& y = b.values[v];
            if (x.name != y.name || x.remove != y.remove || x.type != y.type || x.data != y.data) {
                return where + ", value " + std::to_string(v) + " (" + Printable(x.name) +
                       "): its name, removal, type or data";
            }
        }
    }
    return std::string();
}

} // namespace fuzz
