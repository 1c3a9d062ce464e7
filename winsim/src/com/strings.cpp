// BSTR: a 4-byte byte count, the characters, a NUL. The pointer handed out points at the
// characters, so a BSTR also reads as a plain NUL-terminated wide string.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "com/com_strings.h"
#include "winsim/com.h"

namespace winsim::com {
namespace {

using ByteCount = std::uint32_t;
static_assert(sizeof(ByteCount) == 4);

ByteCount* Prefix(BSTR text) {
    return reinterpret_cast<ByteCount*>(reinterpret_cast<unsigned char*>(text) - sizeof(ByteCount));
}

} // namespace

std::atomic<long>& LiveStrings() {
    static std::atomic<long> count{0};
    return count;
}

} // namespace winsim::com

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // The byte count must fit its 4 bytes, with room for the prefix and the NUL.
    constexpr UINT maxLength =
        (std::numeric_limits<winsim::com::ByteCount>::max() - sizeof(winsim::com::ByteCount)) /
            sizeof(OLECHAR) -
        1;
    if (length > maxLength) {
        return nullptr;
    }
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    void* block = std::malloc(sizeof(winsim::com::ByteCount) + bytes + sizeof(OLECHAR));
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<winsim::com::ByteCount*>(block) = static_cast<winsim::com::ByteCount>(bytes);
    BSTR result =
        reinterpret_cast<BSTR>(static_cast<unsigned char*>(block) + sizeof(winsim::com::ByteCount));
    if (text != nullptr) {
        std::memcpy(result, text, bytes);
    } else {
        std::memset(result, 0, bytes);
    }
    result[length] = L'\0';
    ++winsim::com::LiveStrings();
    return result;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    std::size_t length = 0;
    while (text[length] != L'\0') {
        ++length;
    }
    if (length > std::numeric_limits<UINT>::max()) {
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
    if (text == nullptr) {
        return;
    }
    --winsim::com::LiveStrings();
    std::free(winsim::com::Prefix(text));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    return *winsim::com::Prefix(text) / sizeof(OLECHAR);
}
