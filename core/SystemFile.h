#pragma once

// The few system calls RomFile makes, in one small implementation per
// platform: SystemFilePosix.cpp (Linux, the BSDs, macOS) and
// SystemFileWindows.cpp. RomFile holds the rules; this only reaches the system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// A system call that failed, and the system's code for why: errno on POSIX,
// GetLastError() on Windows.
struct SystemError {
    int code = 0;

    // The system's reason in English, whatever the user's language.
    std::string reason() const;
    // The file or its disk may not be written to: permissions, a read-only medium.
    bool deniesWriting() const;
    // Nothing is at the path, or a folder on the way to it is missing.
    bool meansNothingThere() const;
    // Another program holds the file for now: a lease, as file servers take on
    // POSIX systems, or a handle that shares nothing on Windows.
    bool heldByAnotherProgram() const;
};

// Which file a path or an open file leads to: the device or volume, and the file on it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct FileStatus {
    bool regular = false;  // a plain file on a disk: not a folder, device, pipe or socket
    std::int64_t size = 0;
    FileIdentity identity;
    // Removed while open: Windows keeps the name until the last handle is
    // closed. (POSIX systems remove the name at once, which the path shows.)
    bool removalPending = false;
};

// What a one-byte transfer did: moved the byte, moved none (the file ends
// before the offset), or failed.
struct ByteTransfer {
    enum Outcome { Moved, NoneMoved, Failed } outcome = Failed;
    SystemError error;  // when Failed
};

// One open file. Every transfer names its offset, so none depends on a file
// position left by another.
class SystemFile {
public:
    SystemFile() = default;
    ~SystemFile() { close(); }
    SystemFile(const SystemFile&) = delete;
    SystemFile& operator=(const SystemFile&) = delete;

    // Opens an existing file for reading and writing; never creates one. A
    // pipe or device does not keep it waiting, and a folder is refused.
    [[nodiscard]] std::optional<SystemError> open(const std::filesystem::path& path);
    void close();
    bool isOpen() const { return m_handle != kNoHandle; }

    [[nodiscard]] std::optional<SystemError> status(FileStatus& status) const;
    [[nodiscard]] ByteTransfer readByte(std::int64_t offset, std::uint8_t& byte) const;
    [[nodiscard]] ByteTransfer writeByte(std::int64_t offset, std::uint8_t byte);
    // Returns once the bytes written so far are on the disk, as far as the
    // system can make the drive say so.
    [[nodiscard]] std::optional<SystemError> sync();

private:
    // A file descriptor, or a Windows HANDLE, whose INVALID_HANDLE_VALUE is -1 too.
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle;
};

// What the path leads to now, following symbolic links.
[[nodiscard]] std::optional<SystemError> statusOfPath(const std::filesystem::path& path, FileStatus& status);

// The path as messages show it, never throwing for a name the system allows:
// on Windows its UTF-16 in UTF-8, where a surrogate without its pair (NTFS
// allows one; path::u8string() throws for it) becomes U+FFFD; elsewhere the
// path's bytes as they are.
std::string nameForMessages(const std::filesystem::path& path);
