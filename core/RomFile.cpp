#include "RomFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kNoImageOpenNow = "No image is open now; choose another file.";
constexpr const char* kOpenAgain = "Open the file again and save once more.";
constexpr const char* kCheckTheDisk = "Check the disk and save again.";

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The system's reason in English, whatever the user's locale.
std::string systemReason(int error)
{
    if (const char* text = strerrordesc_np(error))
        return text;
    return "error " + std::to_string(error);
}

std::string hex(std::int64_t offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<long long>(offset));
    return text;
}

std::string tooFewBytes(long long size)
{
    return std::to_string(size) + " bytes, too few for a MORVANE image (at least "
           + std::to_string(kMinimumImageSize) + ")";
}

// A one-byte pread or pwrite, repeated if a signal interrupted it.
template <typename Transfer>
ssize_t retryInterrupted(Transfer transfer)
{
    ssize_t count;
    do
        count = transfer();
    while (count < 0 && errno == EINTR);
    return count;
}

std::string bytesWritten(int written)
{
    return std::to_string(written) + " of " + std::to_string(kCells.size()) + " bytes"
           + (written == 1 ? " was" : " were") + " written";
}

// What a write that failed after `written` bytes left behind. Thanks to the
// order of the writes the image plays whatever that number is.
std::string writeFailure(const std::string& path, std::int64_t offset, const std::string& reason, int written)
{
    const std::string state = written == 0
                                  ? "Nothing was written; the image is unchanged."
                                  : "The image is still playable: " + bytesWritten(written)
                                        + ", so some settings hold their new values and the rest their old ones.";
    return "Cannot write to " + quoted(path) + " at offset " + hex(offset) + ": " + reason + ". " + state + " "
           + kCheckTheDisk;
}

std::string syncFailure(const std::string& path, int error, const std::string& state)
{
    return "Cannot save " + quoted(path) + " to disk: " + systemReason(error) + ". " + state + " " + kCheckTheDisk;
}

// 0 once the file's data is on the disk, else the reason it is not.
int syncError(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

bool isPermissionRefusal(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The call at the hook site is written on its own, after everything else.
bool isHookSite(const Cell& cell) { return cell.field == &PatchRecord::hookSite; }

}  // namespace

RomFile::~RomFile() { closeAll(); }

void RomFile::closeAll()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

std::optional<RomError> RomFile::open(const std::string& path)
{
    closeAll();
    const std::string cannotOpen = "Cannot open " + quoted(path);

    // O_NONBLOCK keeps a FIFO or device from hanging the window before it is refused.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (isPermissionRefusal(error))
            return RomError{cannotOpen + " for writing: " + systemReason(error)
                            + ". The tool changes the image in place, so it needs write access: make the file "
                              "writable, or choose another file. No image is open now."};
        return RomError{cannotOpen + ": " + systemReason(error) + ". " + kNoImageOpenNow};
    }

    struct stat status {};
    std::string refusal;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        refusal = cannotOpen + ": " + systemReason(error) + ".";
    }
    else if (!S_ISREG(status.st_mode))
        refusal = cannotOpen + ": it is not a regular file.";
    else if (status.st_size < kMinimumImageSize)
        refusal = quoted(path) + " holds " + tooFewBytes(status.st_size) + ".";
    if (!refusal.empty()) {
        ::close(fd);
        return RomError{refusal + " " + kNoImageOpenNow};
    }

    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_path = path;
    return std::nullopt;
}

std::optional<RomError> RomFile::readCells(PatchRecord& record) const
{
    if (!isOpen())
        return RomError{"No image is open: open an image first. Nothing was read."};

    PatchRecord read;  // the record changes only once all eight bytes are in
    for (const Cell& cell : kCells) {
        const ssize_t count = retryInterrupted([&] { return ::pread(m_fd, &(read.*cell.field), 1, cell.offset); });
        if (count != 1) {
            const std::string reason = count == 0 ? "the file ends before it" : systemReason(errno);
            return RomError{"Cannot read " + quoted(m_path) + " at offset " + hex(cell.offset) + ": " + reason
                            + ". The file was not changed; choose another file."};
        }
    }
    record = read;
    return std::nullopt;
}

std::optional<RomError> RomFile::checkStillTheOpenedFile() const
{
    struct stat opened {};
    if (::fstat(m_fd, &opened) != 0) {
        const int error = errno;
        return RomError{"Cannot write to " + quoted(m_path) + ": " + systemReason(error) + ". Nothing was written. "
                        + kOpenAgain};
    }

    // The same device and inode under the path also means the file is still linked.
    struct stat named {};
    const int namedError = ::stat(m_path.c_str(), &named) == 0 ? 0 : errno;
    if (namedError != 0 && namedError != ENOENT && namedError != ENOTDIR)
        return RomError{"Cannot check that " + quoted(m_path) + " is still the file that was opened: "
                        + systemReason(namedError) + ". Nothing was written. " + kOpenAgain};
    if (namedError != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return RomError{quoted(m_path) + " was replaced, moved or removed since it was opened, so nothing was written. "
                        + kOpenAgain};

    // An image cut short since it was opened would be extended by a write past its end.
    if (opened.st_size < kMinimumImageSize)
        return RomError{quoted(m_path) + " was cut short since it was opened: it now holds "
                        + tooFewBytes(opened.st_size) + ". Nothing was written; open a complete image and save again."};
    return std::nullopt;
}

std::optional<RomError> RomFile::writeCells(const PatchRecord& record)
{
    if (!isOpen())
        return RomError{"No image is open: open an image first. Nothing was written."};
    if (auto refusal = checkStillTheOpenedFile())
        return refusal;

    int written = 0;
    auto writeCell = [&](const Cell& cell) -> std::optional<RomError> {
        const ssize_t count =
            retryInterrupted([&] { return ::pwrite(m_fd, &(record.*cell.field), 1, cell.offset); });
        if (count != 1) {
            const std::string reason = count == 0 ? "no byte was transferred" : systemReason(errno);
            return RomError{writeFailure(m_path, cell.offset, reason, written)};
        }
        ++written;
        return std::nullopt;
    };

    // The routine at 0x38 and the settings reach the disk before the call to
    // that routine does, so a save cut short at any point leaves a playable
    // image: the call and its routine lie in different sectors, and only the
    // sync between them keeps the disk from storing the call first.
    for (const Cell& cell : kCells)
        if (!isHookSite(cell))
            if (auto error = writeCell(cell))
                return error;
    if (const int error = syncError(m_fd))
        return RomError{syncFailure(m_path, error,
                                    "The image is still playable: " + bytesWritten(written)
                                        + " but may not have reached the disk; the last one, the call to the "
                                          "start level, was held back.")};

    for (const Cell& cell : kCells)
        if (isHookSite(cell))
            if (auto error = writeCell(cell))
                return error;
    if (const int error = syncError(m_fd))
        return RomError{syncFailure(m_path, error,
                                    "All " + std::to_string(kCells.size())
                                        + " bytes were written and the image is playable, but the last one, the "
                                          "call to the start level, may not have reached the disk.")};
    return std::nullopt;
}
