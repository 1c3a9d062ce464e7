#pragma once
// One owner for a thing the system hands out and takes back by one call. The holder gives it
// back exactly once: when it goes out of scope, when Reset() or Receive() replaces it, or
// never, when Detach() hands it on. Moving passes ownership and leaves the source empty.
// Locals are destroyed in reverse order of declaration: declare holders in the order the
// things are obtained and the newest is given back first.
//
// Traits names the thing and how it goes back:
//   using Handle = ...;                 // a pointer or a number
//   static void Release(Handle handle); // called once per thing, never with the empty value
//   static Handle Empty();              // optional: the value that holds nothing; without
//                                       // it, the value-initialised Handle (null, 0)

#include <type_traits>

namespace unique_handle_detail {

template <class Traits, class = void> struct EmptyValue {
    static typename Traits::Handle Get() { return typename Traits::Handle(); }
};

template <class Traits> struct EmptyValue<Traits, std::void_t<decltype(Traits::Empty())>> {
    static typename Traits::Handle Get() { return Traits::Empty(); }
};

} // namespace unique_handle_detail

template <class Traits> class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    // The value that holds nothing.
    static Handle Empty() { return unique_handle_detail::EmptyValue<Traits>::Get(); }

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Detach()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            Attach(other.Detach());
        }
        return *this;
    }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != Empty(); }

    // For an out parameter: whatever was held is given back first.
    Handle* Receive() {
        Reset();
        return &handle_;
    }

    // Takes ownership of handle; what was held before is given back (unless it is the same).
    void Attach(Handle handle) {
        if (handle != handle_) {
            Reset();
            handle_ = handle;
        }
    }

    // Hands the thing on without giving it back; the holder is empty afterwards.
    Handle Detach() {
        const Handle handed = handle_;
        handle_ = Empty();
        return handed;
    }

    void Reset() {
        if (handle_ != Empty()) {
            const Handle released = handle_;
            handle_ = Empty();
            Traits::Release(released);
        }
    }

private:
    Handle handle_ = Empty();
};
