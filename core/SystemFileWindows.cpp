// The file layer on Windows.

#include "SystemFile.h"
#include "WindowsPath.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace {

// Windows refuses to open a folder as a file with only "Access is denied";
// the layer tells the two apart and reports a folder with this code
// (ERROR_DIRECTORY_NOT_SUPPORTED, which older headers lack).
constexpr DWORD kIsAFolder = 336;

// The reasons the image's files can meet, as Windows words them in English.
// FormatMessageW gives them only in the languages installed, so it is asked
// (in English) only for codes not in this table.
struct Reason {
    DWORD code;
    const char* text;
};
const std::array kReasons{
    Reason{ERROR_FILE_NOT_FOUND, "The system cannot find the file specified"},
    Reason{ERROR_PATH_NOT_FOUND, "The system cannot find the path specified"},
    Reason{ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file"},
    Reason{ERROR_ACCESS_DENIED, "Access is denied"},
    Reason{ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
    Reason{ERROR_WRITE_PROTECT, "The media is write protected"},
    Reason{ERROR_NOT_READY, "The device is not ready"},
    Reason{ERROR_CRC, "Data error (cyclic redundancy check)"},
    Reason{ERROR_WRITE_FAULT, "The system cannot write to the specified device"},
    Reason{ERROR_READ_FAULT, "The system cannot read from the specified device"},
    Reason{ERROR_GEN_FAILURE, "A device attached to the system is not functioning"},
    Reason{ERROR_SHARING_VIOLATION,
           "The process cannot access the file because it is being used by another process"},
    Reason{ERROR_LOCK_VIOLATION,
           "The process cannot access the file because another process has locked a portion of the file"},
    Reason{ERROR_HANDLE_DISK_FULL, "The disk is full"},
    Reason{ERROR_BAD_NETPATH, "The network path was not found"},
    Reason{ERROR_DEV_NOT_EXIST, "The specified network resource or device is no longer available"},
    Reason{ERROR_UNEXP_NET_ERR, "An unexpected network error occurred"},
    Reason{ERROR_NETNAME_DELETED, "The specified network name is no longer available"},
    Reason{ERROR_DISK_FULL, "There is not enough space on the disk"},
    Reason{ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect"},
    Reason{ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long"},
    Reason{ERROR_DELETE_PENDING, "The file cannot be opened because it is in the process of being deleted"},
    Reason{kIsAFolder, "Is a folder"},
    Reason{ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error"},
    Reason{ERROR_DEVICE_NOT_CONNECTED, "The device is not connected"},
    Reason{ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command"},
    Reason{ERROR_CANT_ACCESS_FILE, "The file cannot be accessed by the system"},
};

// UTF-16 in UTF-8. A surrogate without its pair becomes U+FFFD, the
// replacement character (WideCharToMultiByte does so unless asked to fail).
std::string utf8Of(std::wstring_view utf16)
{
    if (utf16.empty())
        return {};
    const int length = static_cast<int>(utf16.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// FormatMessageW's English text for a code, without its closing period and line break.
std::string englishSystemText(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8 = length > 0 ? utf8Of({text, length}) : std::string();
    LocalFree(text);
    while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ' || utf8.back() == '.'))
        utf8.pop_back();
    return utf8;
}

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::uint64_t joined(DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; }

std::optional<SystemError> lastError() { return SystemError{static_cast<int>(GetLastError())}; }

std::optional<SystemError> statusOf(HANDLE handle, FileStatus& status)
{
    // A device, console or pipe: no file on a disk, so nothing more to know.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        status = {};
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandle(handle, &info)
        || !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return lastError();
    // The volume's serial number and the file's index on it name the file, as a device and an inode do.
    status = {(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0,
              static_cast<std::int64_t>(joined(info.nFileSizeHigh, info.nFileSizeLow)),
              {info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow)},
              standard.DeletePending != FALSE};
    return std::nullopt;
}

OVERLAPPED at(std::int64_t offset)
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return position;
}

ByteTransfer outcome(BOOL succeeded, DWORD count)
{
    if (succeeded)
        return {count == 1 ? ByteTransfer::Moved : ByteTransfer::NoneMoved, {}};
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF)
        return {ByteTransfer::NoneMoved, {}};
    return {ByteTransfer::Failed, {static_cast<int>(error)}};
}

// The path made whole by the system, as WindowsPath.h describes; empty if it cannot be.
std::wstring fullPathOf(const std::wstring& given)
{
    std::wstring full(std::max<std::size_t>(given.size() + 1, MAX_PATH), L'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return {};
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);  // the size it needs, with its terminating zero
    }
}

std::wstring forWindows(const std::filesystem::path& path)
{
    const std::wstring& given = path.native();
    return pathForCreateFile(given, fullPathOf(given));
}

// Other programs may still read, write, rename or delete the image while the
// window holds it, as they may on POSIX systems; a save checks first that the
// path still names the file that was opened.
constexpr DWORD kShareEverything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

std::string nameForMessages(const std::filesystem::path& path) { return utf8Of(path.native()); }

std::string SystemError::reason() const
{
    const auto windowsCode = static_cast<DWORD>(code);
    for (const Reason& known : kReasons)
        if (known.code == windowsCode)
            return known.text;
    if (std::string text = englishSystemText(windowsCode); !text.empty())
        return text;
    return "error " + std::to_string(windowsCode);
}

bool SystemError::deniesWriting() const
{
    return static_cast<DWORD>(code) == ERROR_ACCESS_DENIED || static_cast<DWORD>(code) == ERROR_WRITE_PROTECT;
}

bool SystemError::meansNothingThere() const
{
    return static_cast<DWORD>(code) == ERROR_FILE_NOT_FOUND || static_cast<DWORD>(code) == ERROR_PATH_NOT_FOUND;
}

bool SystemError::heldByAnotherProgram() const
{
    return static_cast<DWORD>(code) == ERROR_SHARING_VIOLATION || static_cast<DWORD>(code) == ERROR_LOCK_VIOLATION;
}

std::optional<SystemError> SystemFile::open(const std::filesystem::path& path)
{
    close();
    const std::wstring name = forWindows(path);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareEverything, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES
            && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return SystemError{static_cast<int>(kIsAFolder)};
        return SystemError{static_cast<int>(error)};
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    return std::nullopt;
}

void SystemFile::close()
{
    if (isOpen())
        CloseHandle(toHandle(m_handle));
    m_handle = kNoHandle;
}

std::optional<SystemError> SystemFile::status(FileStatus& status) const { return statusOf(toHandle(m_handle), status); }

std::optional<SystemError> statusOfPath(const std::filesystem::path& path, FileStatus& status)
{
    // No access asked for: only the file's identity is read. Backup semantics
    // let the call open a folder too, which the status then shows.
    const HANDLE handle = CreateFileW(forWindows(path).c_str(), 0, kShareEverything, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lastError();
    const auto error = statusOf(handle, status);
    CloseHandle(handle);
    return error;
}

ByteTransfer SystemFile::readByte(std::int64_t offset, std::uint8_t& byte) const
{
    OVERLAPPED position = at(offset);
    DWORD count = 0;
    const BOOL succeeded = ReadFile(toHandle(m_handle), &byte, 1, &count, &position);
    return outcome(succeeded, count);
}

ByteTransfer SystemFile::writeByte(std::int64_t offset, std::uint8_t byte)
{
    OVERLAPPED position = at(offset);
    DWORD count = 0;
    const BOOL succeeded = WriteFile(toHandle(m_handle), &byte, 1, &count, &position);
    return outcome(succeeded, count);
}

std::optional<SystemError> SystemFile::sync()
{
    if (!FlushFileBuffers(toHandle(m_handle)))
        return lastError();
    return std::nullopt;
}
