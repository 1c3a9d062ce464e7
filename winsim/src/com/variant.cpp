// VARIANT: a tagged value that owns the string or interface it holds.

#include "winsim/com.h"

void VariantInit(VARIANT* value) {
    if (value == nullptr) {
        return;
    }
    // Whatever the value held is dropped without being released, so a VARIANT that owns something
    // needs VariantClear instead.
    value->vt = VT_EMPTY;
    value->wReserved1 = 0;
    value->wReserved2 = 0;
    value->wReserved3 = 0;
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) {
        return E_INVALIDARG;
    }
    switch (value->vt) {
    case VT_BSTR:
        SysFreeString(value->bstrVal);
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (value->punkVal != nullptr) {
            value->punkVal->Release();
        }
        break;
    default:
        break;
    }
    // Once empty, a second VariantClear takes the default branch and releases nothing twice.
    value->vt = VT_EMPTY;
    value->llVal = 0;
    return S_OK;
}
