/*
 * Sits between std::cerr and its former buffer, counting newlines and forwarding every character.
 */
#include "error_line_count.h"

#include <algorithm>
#include <iostream>

ErrorLineCount::ErrorLineCount() : standardError_(std::cerr.rdbuf(this)) {}

ErrorLineCount::~ErrorLineCount() {
    // Without this, std::cerr would keep a pointer to a destroyed buffer.
    std::cerr.rdbuf(standardError_);
}

ErrorLineCount::int_type ErrorLineCount::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        // No character to forward; any value but eof reports success.
        return traits_type::not_eof(c);
    }
    if (traits_type::to_char_type(c) == '\n') {
        ++lines_;
    }
    return standardError_->sputc(traits_type::to_char_type(c));
}

std::streamsize ErrorLineCount::xsputn(const char_type* text, std::streamsize count) {
    // Counted before forwarding, so "a\nb\n" adds 2 even if the write falls short.
    lines_ += static_cast<std::size_t>(std::count(text, text + count, '\n'));
    return standardError_->sputn(text, count);
}

int ErrorLineCount::sync() {
    return standardError_->pubsync();
}
