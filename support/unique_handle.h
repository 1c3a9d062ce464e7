#pragma once
// One owner for a thing the system hands out and takes back by one call. The holder gives it
// back exactly once: when it goes out of scope, when Reset() or Receive() replaces it, or
// never, when Detach() hands it on. Moving passes ownership and leaves the source empty.
// Locals are destroyed in reverse order of declaration: declare holders in the order the
// things are obtained and the newest is given back first.
//
// Traits names the thing and how it goes back:
//   using Handle = ...;                 // a pointer-like type, empty when value-initialised
//   static void Release(Handle handle); // called once per thing, never with an empty one

template <class Traits> class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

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
    explicit operator bool() const { return handle_ != Handle(); }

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
        handle_ = Handle();
        return handed;
    }

    void Reset() {
        if (handle_ != Handle()) {
            const Handle released = handle_;
            handle_ = Handle();
            Traits::Release(released);
        }
    }

private:
    Handle handle_ = Handle();
};
