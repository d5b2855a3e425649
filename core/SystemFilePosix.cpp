// The file layer on POSIX systems: Linux, the BSDs, macOS.

#include "SystemFile.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The reasons the image's files can meet, worded as the C library does in
// English; strerror() would follow the user's locale.
struct Reason {
    int code;
    const char* text;
};
const std::array kReasons{
    Reason{EPERM, "Operation not permitted"},
    Reason{ENOENT, "No such file or directory"},
    Reason{EINTR, "Interrupted system call"},
    Reason{EIO, "Input/output error"},
    Reason{ENXIO, "No such device or address"},
    Reason{EBADF, "Bad file descriptor"},
    Reason{EAGAIN, "Resource temporarily unavailable"},
    Reason{ENOMEM, "Cannot allocate memory"},
    Reason{EACCES, "Permission denied"},
    Reason{EBUSY, "Device or resource busy"},
    Reason{ENODEV, "No such device"},
    Reason{ENOTDIR, "Not a directory"},
    Reason{EISDIR, "Is a directory"},
    Reason{EINVAL, "Invalid argument"},
    Reason{ENFILE, "Too many open files in system"},
    Reason{EMFILE, "Too many open files"},
    Reason{ETXTBSY, "Text file busy"},
    Reason{EFBIG, "File too large"},
    Reason{ENOSPC, "No space left on device"},
    Reason{ESPIPE, "Illegal seek"},
    Reason{EROFS, "Read-only file system"},
    Reason{ENAMETOOLONG, "File name too long"},
    Reason{ELOOP, "Too many levels of symbolic links"},
    Reason{EOVERFLOW, "Value too large for defined data type"},
    Reason{ENOTSUP, "Operation not supported"},
    Reason{EDQUOT, "Disk quota exceeded"},
    Reason{ESTALE, "Stale file handle"},
    Reason{ETIMEDOUT, "Connection timed out"},
    Reason{ENOLCK, "No locks available"},
};

FileStatus toFileStatus(const struct stat& s)
{
    return {S_ISREG(s.st_mode), static_cast<std::int64_t>(s.st_size),
            {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)}};
}

// A one-byte pread or pwrite, repeated if a signal interrupted it.
template <typename Transfer>
ByteTransfer transferOneByte(Transfer transfer)
{
    ssize_t count;
    do
        count = transfer();
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return {ByteTransfer::Failed, {errno}};
    return {count == 1 ? ByteTransfer::Moved : ByteTransfer::NoneMoved, {}};
}

}  // namespace

std::string nameForMessages(const std::filesystem::path& path) { return path.native(); }

std::string SystemError::reason() const
{
    for (const Reason& known : kReasons)
        if (known.code == code)
            return known.text;
    return "error " + std::to_string(code);
}

bool SystemError::deniesWriting() const { return code == EACCES || code == EPERM || code == EROFS; }

bool SystemError::meansNothingThere() const { return code == ENOENT || code == ENOTDIR; }

// What an open with O_NONBLOCK meets instead of waiting for a lease to be
// given up (the same number as EAGAIN).
bool SystemError::heldByAnotherProgram() const { return code == EWOULDBLOCK; }

std::optional<SystemError> SystemFile::open(const std::filesystem::path& path)
{
    close();
    // O_NONBLOCK keeps a FIFO or device from hanging the window before it is
    // refused, and a file another program holds a lease on (as file servers
    // do) from keeping it waiting until that program gives the lease up, 45 s
    // by default on Linux. It is taken off again: it means nothing for reading
    // and writing a regular file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return SystemError{errno};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_handle = fd;
    return std::nullopt;
}

void SystemFile::close()
{
    if (isOpen())
        ::close(static_cast<int>(m_handle));
    m_handle = kNoHandle;
}

std::optional<SystemError> SystemFile::status(FileStatus& status) const
{
    struct stat s {};
    if (::fstat(static_cast<int>(m_handle), &s) != 0)
        return SystemError{errno};
    status = toFileStatus(s);
    return std::nullopt;
}

std::optional<SystemError> statusOfPath(const std::filesystem::path& path, FileStatus& status)
{
    struct stat s {};
    if (::stat(path.c_str(), &s) != 0)
        return SystemError{errno};
    status = toFileStatus(s);
    return std::nullopt;
}

ByteTransfer SystemFile::readByte(std::int64_t offset, std::uint8_t& byte) const
{
    return transferOneByte([&] { return ::pread(static_cast<int>(m_handle), &byte, 1, offset); });
}

ByteTransfer SystemFile::writeByte(std::int64_t offset, std::uint8_t byte)
{
    return transferOneByte([&] { return ::pwrite(static_cast<int>(m_handle), &byte, 1, offset); });
}

std::optional<SystemError> SystemFile::sync()
{
    const int fd = static_cast<int>(m_handle);
#ifdef F_FULLFSYNC
    // On macOS fsync leaves the bytes in the drive's cache, which may also
    // store them out of order; F_FULLFSYNC flushes that cache. A file system
    // that does not support the call (an SMB share, say) answers ENOTSUP, and
    // only then is fsync the best there is. Any other failure (EIO above all)
    // means the bytes may not be on the disk, and is reported. Go's os.File.Sync
    // on macOS does the same: it retries after EINTR and falls back to fsync
    // on ENOTSUP alone (internal/poll, Go issue 64215).
    int result;
    do
        result = ::fcntl(fd, F_FULLFSYNC);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return std::nullopt;
    if (errno != ENOTSUP)
        return SystemError{errno};
#endif
    if (::fsync(fd) != 0)
        return SystemError{errno};
    return std::nullopt;
}
