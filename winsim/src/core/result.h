#pragma once
// How an operation inside winsim ends: success, or the way it failed (a Fault) with, where
// one is known, its cause in words (what SQLite or the host said, naming the file). The
// functions the programs call by their Windows names turn a Result into their Windows code
// (core/windows_codes.h); inside winsim it stays a Result.

#include <string>
#include <system_error>

namespace winsim::core {

// Each way an operation inside winsim fails, one for each failure it reports.
enum class Fault : unsigned char {
    NotFound,             // no such file, key or value
    PathNotFound,         // a folder on the way, or the drive, is missing
    AccessDenied,         // the user's rights, a link on the way, or the host refuses
    InvalidHandle,        // a handle that is not open
    NotEnoughMemory,      // the data does not fit in memory
    InvalidData,          // data of the wrong type or form
    DiskFull,             // the host has no room
    InvalidParameter,     // an argument the operation does not take
    InvalidName,          // a name the platform's rules refuse
    FolderNotEmpty,       // a folder still holds entries
    BadPathName,          // a path of no drive, or with an empty name
    AlreadyExists,        // something stands at the name
    BadExecutableFormat,  // not a program file
    NameTooLong,          // a name or path longer than the platform allows
    MoreData,             // the caller's buffer is too small
    NoMoreItems,          // an enumeration is past its end
    RegistryCorrupt,      // the registry's store is damaged or missing
    RegistryIoFailed,     // the registry's store cannot be read or written
    KeyDeleted,           // the key of an open handle is gone
    ElementNotFound,      // no such entry in a list (a registered game, ...)
    ResourceTypeNotFound, // a program file without resources of the type
    ResourceNameNotFound, // a program file without the resource of the name
    OlderFormat,          // a file written by an older version, which this one does not read
    UnknownAccount,       // a user the machine's account list does not name
};

class [[nodiscard]] Result {
public:
    // Success; holds no text, so returning it allocates nothing.
    Result() = default;
    // A failure: `return Fault::AccessDenied;` reads as what it is.
    Result(Fault fault, std::string cause = {})
        : cause_(std::move(cause)), failed_(true), fault_(fault) {}

    static Result Success() { return Result(); }
    static Result Failure(Fault fault, std::string cause = {}) {
        return Result(fault, std::move(cause));
    }

    bool Succeeded() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    // The way it failed; only for a failure.
    Fault fault() const { return fault_; }
    // Why, in words, where it is known; empty otherwise (always on success).
    const std::string& cause() const { return cause_; }

    // Whether it failed in that way.
    friend bool operator==(const Result& result, Fault fault) {
        return result.failed_ && result.fault_ == fault;
    }
    friend bool operator!=(const Result& result, Fault fault) { return !(result == fault); }

private:
    std::string cause_;
    bool failed_ = false;
    Fault fault_ = Fault::NotFound;
};

// A host error (errno) as the failure the platform reports for it; success for none.
Result FromHostError(const std::error_code& error, std::string cause = {});

} // namespace winsim::core
