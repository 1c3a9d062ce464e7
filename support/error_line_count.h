#pragma once
// Counts the lines a run writes on standard error. Every failure an installer can see is such
// a line, so counting them at the console, rather than asking each operation, cannot miss one.

#include <cstddef>
#include <streambuf>

// While it lives, standard error writes through it to its own buffer; the count starts at 0.
class ErrorLineCount : public std::streambuf {
public:
    ErrorLineCount();
    ~ErrorLineCount() override;

    ErrorLineCount(const ErrorLineCount&) = delete;
    ErrorLineCount& operator=(const ErrorLineCount&) = delete;

    std::size_t Lines() const { return lines_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;
    int sync() override;

private:
    std::streambuf* standardError_;
    std::size_t lines_ = 0;
};
