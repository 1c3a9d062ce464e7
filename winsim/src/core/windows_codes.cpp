/*
 * Translates between winsim's faults and Win32 error numbers through one table, kCodes, searched
 * from top to bottom in either direction. A Result goes out as a LONG or, by way of that LONG, as
 * an HRESULT; a LONG comes back as a Result that is given a fault but no cause. Both searches end
 * in access denied when no row matches, so a failure stays a failure but may lose its identity.
 */
#include "core/windows_codes.h"

#include "win32_error_result.h"
#include "winsim/registry.h"

namespace winsim::core {
namespace {

constexpr LONG kErrorBadFormat = 11;
constexpr LONG kErrorDiskFull = 112;
constexpr LONG kErrorNoneMapped = 1332;

struct Code {
    Fault fault;
    LONG win32;
};

// Each fault's Win32 error, one for each.
constexpr Code kCodes[] = {
    {Fault::NotFound, ERROR_FILE_NOT_FOUND},
    {Fault::PathNotFound, ERROR_PATH_NOT_FOUND},
    {Fault::AccessDenied, ERROR_ACCESS_DENIED},
    {Fault::InvalidHandle, ERROR_INVALID_HANDLE},
    {Fault::NotEnoughMemory, ERROR_NOT_ENOUGH_MEMORY},
    {Fault::InvalidData, ERROR_INVALID_DATA},
    {Fault::DiskFull, kErrorDiskFull},
    {Fault::InvalidParameter, ERROR_INVALID_PARAMETER},
    {Fault::InvalidName, ERROR_INVALID_NAME},
    {Fault::FolderNotEmpty, ERROR_DIR_NOT_EMPTY},
    {Fault::BadPathName, ERROR_BAD_PATHNAME},
    {Fault::AlreadyExists, ERROR_ALREADY_EXISTS},
    {Fault::BadExecutableFormat, ERROR_BAD_EXE_FORMAT},
    {Fault::NameTooLong, ERROR_FILENAME_EXCED_RANGE},
    {Fault::MoreData, ERROR_MORE_DATA},
    {Fault::NoMoreItems, ERROR_NO_MORE_ITEMS},
    {Fault::RegistryCorrupt, ERROR_REGISTRY_CORRUPT},
    {Fault::RegistryIoFailed, ERROR_REGISTRY_IO_FAILED},
    {Fault::KeyDeleted, ERROR_KEY_DELETED},
    {Fault::ElementNotFound, ERROR_NOT_FOUND},
    {Fault::ResourceTypeNotFound, ERROR_RESOURCE_TYPE_NOT_FOUND},
    {Fault::ResourceNameNotFound, ERROR_RESOURCE_NAME_NOT_FOUND},
    {Fault::OlderFormat, kErrorBadFormat},
    {Fault::UnknownAccount, kErrorNoneMapped},
};

} // namespace

LONG Win32CodeOf(Fault fault) {
    for (const Code& code : kCodes) {
        if (code.fault == fault) {
            return code.win32;
        }
    }
    // Reached only by a fault without a row in kCodes: the caller still sees an error, not
    // ERROR_SUCCESS.
    return ERROR_ACCESS_DENIED;
}

LONG Win32CodeOf(const Result& result) {
    // The Result is tested first, so fault() is read only from a failure.
    return result ? ERROR_SUCCESS : Win32CodeOf(result.fault());
}

HRESULT HresultOf(const Result& result) {
    return FromWin32(static_cast<unsigned long>(Win32CodeOf(result)));
}

Result FromWin32Code(LONG win32) {
    if (win32 == ERROR_SUCCESS) {
        return Result::Success();
    }
    // The first row with the number wins: 112 gives Fault::DiskFull. Two faults sharing a number
    // would both come back as the earlier one.
    for (const Code& code : kCodes) {
        if (code.win32 == win32) {
            return Result::Failure(code.fault);
        }
    }
    // The number itself is lost here: 1, which has no row, would go out again as 5,
    // ERROR_ACCESS_DENIED.
    return Result::Failure(Fault::AccessDenied);
}

} // namespace winsim::core
