#pragma once
// Holders for what an operation obtains from COM, so that each thing is given back exactly
// once on every path. Locals are destroyed in reverse order of declaration: declare holders
// in the order the things are obtained and the newest is released first. Reset() gives a
// thing back earlier where an operation's order asks for it.

#include "platform.h"

// An interface pointer: null at first, released once when the holder lets go of it.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* Get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

    // For an out parameter: whatever was held is released first.
    T** Receive() {
        Reset();
        return &pointer_;
    }
    // The same for calls that take void** (CoCreateInstance, QueryInterface).
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }

    void Reset() {
        if (pointer_ != nullptr) {
            T* released = pointer_;
            pointer_ = nullptr;
            released->Release();
        }
    }

private:
    T* pointer_ = nullptr;
};

// A BSTR: a copy of a wide string (null when the text is null or memory ran out), or one
// received through an out parameter; freed once.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
    ~Bstr() { Reset(); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR Get() const { return value_; }
    explicit operator bool() const { return value_ != nullptr; }

    BSTR* Receive() {
        Reset();
        return &value_;
    }

    void Reset() {
        if (value_ != nullptr) {
            BSTR freed = value_;
            value_ = nullptr;
            SysFreeString(freed);
        }
    }

private:
    BSTR value_ = nullptr;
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
