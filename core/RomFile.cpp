#include "RomFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kNothingWritten = "Nothing was written.";

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string hex(std::int64_t offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<long long>(offset));
    return text;
}

std::string tooShort(const std::string& path, long long size)
{
    return quoted(path) + " holds " + std::to_string(size) + " bytes, too few for a MORVANE image (at least "
           + std::to_string(kMinimumImageSize) + ").";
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

std::string writtenSoFar(int written)
{
    if (written == 0)
        return kNothingWritten;
    return std::to_string(written) + " of " + std::to_string(kCells.size()) + " bytes were written.";
}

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
    const std::string cannotOpen = "Cannot open " + quoted(path) + ": ";

    // O_NONBLOCK keeps a FIFO or device from hanging the window before it is refused.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return RomError{cannotOpen + std::strerror(errno) + ". " + kNothingWritten};

    struct stat status {};
    std::string refusal;
    if (::fstat(fd, &status) != 0)
        refusal = cannotOpen + std::strerror(errno) + ".";
    else if (!S_ISREG(status.st_mode))
        refusal = cannotOpen + "it is not a regular file.";
    else if (status.st_size < kMinimumImageSize)
        refusal = "Cannot open " + tooShort(path, status.st_size);
    if (!refusal.empty()) {
        ::close(fd);
        return RomError{refusal + " " + kNothingWritten};
    }

    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_path = path;
    return std::nullopt;
}

std::optional<RomError> RomFile::readCells(PatchRecord& record) const
{
    if (!isOpen())
        return RomError{std::string("No image is open. ") + kNothingWritten};

    PatchRecord read;  // the record changes only once all eight bytes are in
    for (const Cell& cell : kCells) {
        const ssize_t count = retryInterrupted([&] { return ::pread(m_fd, &(read.*cell.field), 1, cell.offset); });
        if (count != 1) {
            const std::string reason = count == 0 ? "the file ends before it" : std::strerror(errno);
            return RomError{"Cannot read " + quoted(m_path) + " at offset " + hex(cell.offset) + ": " + reason
                            + ". " + kNothingWritten};
        }
    }
    record = read;
    return std::nullopt;
}

std::optional<RomError> RomFile::writeCells(const PatchRecord& record)
{
    if (!isOpen())
        return RomError{std::string("No image is open. ") + kNothingWritten};

    const std::string cannotWrite = "Cannot write to " + quoted(m_path);

    // An image cut short since it was opened would be extended by a write past its end.
    struct stat status {};
    if (::fstat(m_fd, &status) != 0)
        return RomError{cannotWrite + ": " + std::strerror(errno) + ". " + kNothingWritten};
    if (status.st_size < kMinimumImageSize)
        return RomError{cannotWrite + ": " + tooShort(m_path, status.st_size) + " " + kNothingWritten};

    int written = 0;
    for (const Cell& cell : kCells) {
        const ssize_t count =
            retryInterrupted([&] { return ::pwrite(m_fd, &(record.*cell.field), 1, cell.offset); });
        if (count != 1) {
            const std::string reason = count == 0 ? "no byte was transferred" : std::strerror(errno);
            return RomError{cannotWrite + " at offset " + hex(cell.offset) + ": " + reason + ". "
                            + writtenSoFar(written)};
        }
        ++written;
    }

    if (::fsync(m_fd) != 0)
        return RomError{"Cannot save " + quoted(m_path) + " to disk: " + std::strerror(errno)
                        + ". The 8 bytes were written but may not have reached the disk."};
    return std::nullopt;
}
