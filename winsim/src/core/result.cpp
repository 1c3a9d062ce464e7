/*
 * Sorts host errors into winsim's faults by the bare number, leaving the error's category unread,
 * so callers must pass errno-valued codes.
 */
#include "core/result.h"

#include <cerrno>

namespace winsim::core {

Result FromHostError(const std::error_code& error, std::string cause) {
    switch (error.value()) {
    case 0:
        return Result::Success();
    // ENOENT does not tell a missing last name from a missing folder before it, so both become
    // PathNotFound; NotFound never comes from here.
    case ENOENT:
    case ENOTDIR:
        return Result(Fault::PathNotFound, std::move(cause));
    case EEXIST:
        return Result(Fault::AlreadyExists, std::move(cause));
    case ENAMETOOLONG:
        return Result(Fault::NameTooLong, std::move(cause));
    case ENOTEMPTY:
        return Result(Fault::FolderNotEmpty, std::move(cause));
    case ENOSPC:
        return Result(Fault::DiskFull, std::move(cause));
    case EINVAL:
    case EILSEQ:
        return Result(Fault::InvalidName, std::move(cause));
    default: // EACCES, EPERM, EROFS, EBUSY and the rest: the host would not let us
        return Result(Fault::AccessDenied, std::move(cause));
    }
}

} // namespace winsim::core
