#include "core/windows_codes.h"

#include "winsim/registry.h"

namespace winsim::core {
namespace {

constexpr LONG kErrorDiskFull = 112;

} // namespace

LONG Win32CodeOf(Fault fault) {
    switch (fault) {
    case Fault::NotFound:
        return ERROR_FILE_NOT_FOUND;
    case Fault::PathNotFound:
        return ERROR_PATH_NOT_FOUND;
    case Fault::AccessDenied:
        return ERROR_ACCESS_DENIED;
    case Fault::InvalidHandle:
        return ERROR_INVALID_HANDLE;
    case Fault::NotEnoughMemory:
        return ERROR_NOT_ENOUGH_MEMORY;
    case Fault::InvalidData:
        return ERROR_INVALID_DATA;
    case Fault::DiskFull:
        return kErrorDiskFull;
    case Fault::InvalidParameter:
        return ERROR_INVALID_PARAMETER;
    case Fault::InvalidName:
        return ERROR_INVALID_NAME;
    case Fault::FolderNotEmpty:
        return ERROR_DIR_NOT_EMPTY;
    case Fault::BadPathName:
        return ERROR_BAD_PATHNAME;
    case Fault::AlreadyExists:
        return ERROR_ALREADY_EXISTS;
    case Fault::BadExecutableFormat:
        return ERROR_BAD_EXE_FORMAT;
    case Fault::NameTooLong:
        return ERROR_FILENAME_EXCED_RANGE;
    case Fault::MoreData:
        return ERROR_MORE_DATA;
    case Fault::NoMoreItems:
        return ERROR_NO_MORE_ITEMS;
    case Fault::RegistryCorrupt:
        return ERROR_REGISTRY_CORRUPT;
    case Fault::RegistryIoFailed:
        return ERROR_REGISTRY_IO_FAILED;
    case Fault::KeyDeleted:
        return ERROR_KEY_DELETED;
    case Fault::ElementNotFound:
        return ERROR_NOT_FOUND;
    case Fault::ResourceTypeNotFound:
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    case Fault::ResourceNameNotFound:
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    }
    return ERROR_ACCESS_DENIED;
}

LONG Win32CodeOf(const Result& result) {
    return result ? ERROR_SUCCESS : Win32CodeOf(result.fault());
}

HRESULT HresultOf(const Result& result) {
    return result ? S_OK : HRESULT_FROM_WIN32(Win32CodeOf(result.fault()));
}

Result FromWin32Code(LONG code) {
    if (code == ERROR_SUCCESS) {
        return Result::Success();
    }
    for (int fault = 0; fault <= static_cast<int>(Fault::ResourceNameNotFound); ++fault) {
        if (Win32CodeOf(static_cast<Fault>(fault)) == code) {
            return Result::Failure(static_cast<Fault>(fault));
        }
    }
    return Result::Failure(Fault::AccessDenied);
}

} // namespace winsim::core
