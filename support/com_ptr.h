#pragma once
// Holders for what an operation obtains from COM, so that each thing is given back exactly
// once on every path (see unique_handle.h for the rules they share). Reset() gives a thing
// back earlier where an operation's order asks for it.

#include "com_interface.h" // ComPtr
#include "platform.h"
#include "unique_handle.h"

struct BstrTraits {
    using Handle = BSTR;
    static void Release(BSTR text) { SysFreeString(text); }
};

// A BSTR: a copy of a wide string (null when the text is null or memory ran out), or one
// received through an out parameter; freed once.
class Bstr : public UniqueHandle<BstrTraits> {
public:
    Bstr() = default;
    explicit Bstr(const wchar_t* text) : UniqueHandle(SysAllocString(text)) {}
};

// A VARIANT: empty at first, cleared once when the holder lets go of it (clearing releases
// the string or interface it holds). Moving passes the contents and leaves the source empty.
class Variant {
public:
    Variant() { VariantInit(&value_); }
    ~Variant() { Reset(); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }
    Variant& operator=(Variant&& other) noexcept {
        if (this != &other) {
            Reset();
            value_ = other.value_;
            VariantInit(&other.value_);
        }
        return *this;
    }

    const VARIANT& Get() const { return value_; }

    // For an out parameter: whatever was held is cleared first.
    VARIANT* Receive() {
        Reset();
        return &value_;
    }

    void Reset() {
        // Not looked at: a clear that fails leaves a type this program never stores, and
        // there is nothing better to do with it than to forget it.
        VariantClear(&value_);
        VariantInit(&value_);
    }

private:
    VARIANT value_;
};

// The calling thread's COM apartment for one operation: entered on construction, left on
// destruction only when entering succeeded (S_OK and S_FALSE both need their CoUninitialize).
class ComApartment {
public:
    ComApartment() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComApartment() {
        if (initialized_) {
            CoUninitialize();
        }
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool Initialized() const { return initialized_; }

private:
    bool initialized_;
};
