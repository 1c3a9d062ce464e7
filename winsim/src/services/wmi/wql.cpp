// A small recursive-descent parser for the WQL subset of wql.h: the text is cut into tokens
// first, so a string's contents can never be read as part of the query's structure.

#include "services/wmi/wql.h"

#include "core/case_rule.h"

namespace winsim::services {
namespace {

// Keywords have no kind of their own: they arrive as Name and the parser tells them apart by their
// text. End closes a finished list, so the parser can look at the current token without a bounds
// check.
enum class TokenKind { Name, String, Number, Star, Comma, Equals, End };

struct Token {
    TokenKind kind;
    std::wstring text;
};

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Appends the tokens of text and a closing End; false at the first character that starts no token.
// No blank is needed between tokens, so a='x' gives Name, Equals, String, End.
bool Tokenize(std::wstring_view text, std::vector<Token>& tokens) {
    std::size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        if (IsBlank(c)) {
            ++i;
        } else if (IsAsciiLetter(c) || c == L'_') {
            const std::size_t start = i;
            while (i < text.size() &&
                   (IsAsciiLetter(text[i]) || IsDigit(text[i]) || text[i] == L'_')) {
                ++i;
            }
            tokens.push_back({TokenKind::Name, std::wstring(text.substr(start, i - start))});
        } else if (IsDigit(c) || (c == L'-' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            // The first character, a digit or a minus with a digit behind it, is already checked
            // and is stepped over here. So -5 is one token, while a minus followed by a blank
            // fails the whole text.
            const std::size_t start = i++;
            while (i < text.size() && IsDigit(text[i])) {
                ++i;
            }
            tokens.push_back({TokenKind::Number, std::wstring(text.substr(start, i - start))});
        } else if (c == L'"' || c == L'\'') {
            std::wstring value;
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    return false; // unterminated
                }
                // Only the quote that opened the string closes it; the other kind is ordinary
                // content, so "it's" keeps its apostrophe.
                if (text[i] == c) {
                    ++i;
                    break;
                }
                // The backslash is dropped and the character after it goes straight to push_back,
                // past the test for the closing quote: 'a\'b' becomes a'b. No escape has a special
                // meaning, so \n is just n.
                if (text[i] == L'\\') {
                    ++i;
                    if (i >= text.size()) {
                        return false;
                    }
                }
                value.push_back(text[i++]);
            }
            tokens.push_back({TokenKind::String, std::move(value)});
        } else if (c == L'*') {
            tokens.push_back({TokenKind::Star, L"*"});
            ++i;
        } else if (c == L',') {
            tokens.push_back({TokenKind::Comma, L","});
            ++i;
        } else if (c == L'=') {
            tokens.push_back({TokenKind::Equals, L"="});
            ++i;
        } else {
            return false;
        }
    }
    tokens.push_back({TokenKind::End, L""});
    return true;
}

// Looks at the kind first, so a quoted 'from' stays usable as a literal.
bool IsKeyword(const Token& token) {
    if (token.kind != TokenKind::Name) {
        return false;
    }
    for (const wchar_t* keyword : {L"SELECT", L"FROM", L"WHERE", L"AND", L"OR"}) {
        if (core::NamesEqualIgnoringCase(token.text, keyword)) {
            return true;
        }
    }
    return false;
}

class Parser {
public:
    // The list must end with End, as Tokenize leaves it; Current relies on that.
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    // Appends to the lists in query, so the caller must pass an empty one. The optional parts work
    // by trying a token: Take and Keyword move on only when they match.
    bool Parse(WqlQuery& query) {
        if (!Keyword(L"SELECT")) {
            return false;
        }
        if (!Take(TokenKind::Star)) {
            do {
                std::wstring property;
                if (!Name(property)) {
                    return false;
                }
                query.properties.push_back(std::move(property));
            } while (Take(TokenKind::Comma));
        }
        if (!Keyword(L"FROM") || !Name(query.className)) {
            return false;
        }
        if (Keyword(L"WHERE")) {
            // The inner loop gathers comparisons joined by AND, the outer one starts a new group
            // at each OR, which gives AND its tighter binding: a=1 AND b=2 OR c=3 yields the
            // groups {a=1, b=2} and {c=3}.
            do {
                std::vector<WqlComparison> all;
                do {
                    WqlComparison comparison;
                    if (!Name(comparison.property) || !Take(TokenKind::Equals) ||
                        !Literal(comparison.value)) {
                        return false;
                    }
                    all.push_back(std::move(comparison));
                } while (Keyword(L"AND"));
                query.alternatives.push_back(std::move(all));
            } while (Keyword(L"OR"));
        }
        // Anything left over makes the query invalid, such as a second class name or a WHERE
        // clause that goes on without AND or OR.
        return Current().kind == TokenKind::End;
    }

private:
    // The position stays in range because no method steps over End: Take is called only for Star,
    // Comma and Equals, and the others accept just names or literals.
    const Token& Current() const { return tokens_[position_]; }

    bool Take(TokenKind kind) {
        if (Current().kind != kind) {
            return false;
        }
        ++position_;
        return true;
    }

    bool Keyword(const wchar_t* keyword) {
        if (Current().kind != TokenKind::Name ||
            !core::NamesEqualIgnoringCase(Current().text, keyword)) {
            return false;
        }
        ++position_;
        return true;
    }

    // A class or property name; keywords are reserved.
    bool Name(std::wstring& name) {
        if (Current().kind != TokenKind::Name || IsKeyword(Current())) {
            return false;
        }
        name = tokens_[position_++].text;
        return true;
    }

    // The token's kind is not passed on, so 5 and '5' give the same value.
    bool Literal(std::wstring& value) {
        if (Current().kind != TokenKind::String && Current().kind != TokenKind::Number) {
            return false;
        }
        value = tokens_[position_++].text;
        return true;
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
};

} // namespace

bool ParseWql(std::wstring_view text, WqlQuery& query) {
    std::vector<Token> tokens;
    if (!Tokenize(text, tokens)) {
        return false;
    }
    // Parse only appends, so results of an earlier query must be cleared first. When the text
    // cannot be cut into tokens, this point is not reached and query keeps its old content.
    query = WqlQuery();
    return Parser(std::move(tokens)).Parse(query);
}

} // namespace winsim::services
