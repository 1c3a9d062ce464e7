#pragma once
// The part of WQL that the simulated WMI understands:
//
//     SELECT * | prop[, prop] FROM Class [WHERE prop = literal [AND|OR prop = literal]...]
//
// Keywords and names compare without regard to case. A literal is a string in double or
// single quotes, in which a backslash takes the next character as it is, or a decimal
// integer. AND binds tighter than OR.

#include <string>
#include <string_view>
#include <vector>

#include "winsim/base_types.h"

namespace winsim::services {

struct WqlComparison {
    std::wstring property;
    std::wstring value; // a string's text, or an integer's digits
};

struct WqlQuery {
    // Empty for SELECT *.
    std::vector<std::wstring> properties;
    std::wstring className;
    // The WHERE clause as alternatives (OR) of comparisons that must all hold (AND); empty
    // without a WHERE clause.
    std::vector<std::vector<WqlComparison>> alternatives;
};

// True when the text is a query of the subset; false for a syntax error or an unterminated
// string (the query is then left in an unspecified state).
bool ParseWql(std::wstring_view text, WqlQuery& query);

} // namespace winsim::services
