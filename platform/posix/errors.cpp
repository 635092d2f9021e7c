#include "posix/errors.h"

#include <cerrno>

namespace pm::posix {
namespace {

constexpr ErrnoMapping kTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND, "ENOENT"},
    {ENOTDIR, ERROR_PATH_NOT_FOUND, "ENOTDIR"},
    {EACCES, ERROR_ACCESS_DENIED, "EACCES"},
    {EPERM, ERROR_ACCESS_DENIED, "EPERM"},
    {EROFS, ERROR_ACCESS_DENIED, "EROFS"},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE, "ENAMETOOLONG"},
    {ELOOP, ERROR_TOO_MANY_LINKS, "ELOOP"},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY, "ENOMEM"},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES, "EMFILE"},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES, "ENFILE"},
    {EBADF, ERROR_INVALID_HANDLE, "EBADF"},
    {EINVAL, ERROR_INVALID_PARAMETER, "EINVAL"},
    {EFAULT, ERROR_INVALID_PARAMETER, "EFAULT"},
    {EOVERFLOW, ERROR_BUFFER_OVERFLOW, "EOVERFLOW"},
    {ENOSYS, ERROR_INVALID_FUNCTION, "ENOSYS"},
    {ENXIO, ERROR_NOT_READY, "ENXIO"},
    {ENODEV, ERROR_NOT_READY, "ENODEV"},
    {EIO, ERROR_GEN_FAILURE, "EIO"},
};

}  // namespace

std::span<const ErrnoMapping> ErrnoTable() { return kTable; }

APIRET ApiretFromErrno(int err) {
    if (err == 0) return NO_ERROR;
    for (const auto &m : kTable) {
        if (m.err == err) return m.rc;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace pm::posix
