#pragma once
// The holder of a COM interface pointer, for the programs and the simulated machine alike (see
// unique_handle.h for the rules every holder follows).

#include "unique_handle.h"

template <class T> struct ComInterfaceTraits {
    using Handle = T*;
    // The remaining reference count is not looked at: only the object cares.
    static void Release(T* pointer) { pointer->Release(); }
};

// An interface pointer (or an object with Release): null at first, released once when the
// holder lets go of it.
template <class T> class ComPtr : public UniqueHandle<ComInterfaceTraits<T>> {
public:
    using UniqueHandle<ComInterfaceTraits<T>>::UniqueHandle;

    T* operator->() const { return this->Get(); }

    // For calls that take void** (CoCreateInstance, QueryInterface).
    void** ReceiveVoid() { return reinterpret_cast<void**>(this->Receive()); }
};
