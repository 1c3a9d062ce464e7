#pragma once
// What the firewall's objects take and hand over through COM: the text of a BSTR argument, a
// new BSTR for an out-parameter, and a value through an out-parameter.

#include <string>

#include "winsim/com.h"

namespace winsim::services {

// A null BSTR is the empty text.
inline std::wstring TextOf(BSTR text) {
    return text == nullptr ? std::wstring() : std::wstring(text);
}

inline HRESULT GiveString(const std::wstring& text, BSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = SysAllocString(text.c_str());
    return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

template <class Value, class Out> HRESULT Give(Value value, Out* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = static_cast<Out>(value);
    return S_OK;
}

} // namespace winsim::services
