#pragma once
// Writing a reporting line: narrow pieces as they are, wide values converted to the thread's
// code page, integers in decimal, then an end-of-line that flushes.

#include <ostream>
#include <string>
#include <type_traits>

#include "platform.h"
#include "wide_to_narrow.h"

namespace report_line_detail {
inline void Insert(std::ostream& channel, const char* piece) {
    channel << piece;
}
inline void Insert(std::ostream& channel, const std::string& piece) {
    channel << piece;
}
inline void Insert(std::ostream& channel, const wchar_t* value) {
    channel << WideToNarrow(value, CP_THREAD_ACP);
}
inline void Insert(std::ostream& channel, const std::wstring& value) {
    channel << WideToNarrow(value, CP_THREAD_ACP);
}
template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
void Insert(std::ostream& channel, Integer value) {
    channel << value;
}
} // namespace report_line_detail

template <typename... Pieces> void WriteLine(std::ostream& channel, const Pieces&... pieces) {
    (report_line_detail::Insert(channel, pieces), ...);
    channel << std::endl;
}
