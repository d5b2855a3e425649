#pragma once

// Cartridge images made in the test: filler bytes everywhere, chosen cells set.

#include "PatchMap.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace testimage {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kSize32K = 32 * 1024;

// A filler that differs from its neighbours, so a write one byte off shows.
inline Bytes filler(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + 13) ^ (i >> 8));
    return bytes;
}

// An image with the given bytes at the given offsets.
inline Bytes image(std::size_t size, const std::map<std::int64_t, std::uint8_t>& at)
{
    Bytes bytes = filler(size);
    for (const auto& [offset, value] : at)
        bytes.at(static_cast<std::size_t>(offset)) = value;
    return bytes;
}

// An unpatched image: XOR A at the hook site and a zero at the RST 38h vector.
inline Bytes pristine(std::size_t size = kSize32K, std::uint8_t lives = 3, std::uint8_t energyFirst = 4,
                      std::uint8_t energyLater = 5, std::uint8_t livesDecrement = 0x35)
{
    return image(size, {{0x3BA, 0xAF}, {0x38, 0x00}, {0x39, 0x11}, {0x3A, 0x22},
                        {0x53D5, lives}, {0x53D0, energyFirst}, {0x21CF, energyLater},
                        {0x696A, livesDecrement}});
}

// The path by which the tests' own file calls reach PATH: on Windows its
// extended \\?\ form, the one that reaches past 260 characters to the deep
// folder's files, since the tests, unlike the program, do not declare
// themselves long-path aware (Wine takes either form). Elsewhere PATH itself.
inline std::filesystem::path systemPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::wstring full =
        (path.is_absolute() ? path : std::filesystem::absolute(path)).lexically_normal().native();
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    if (full.starts_with(L"\\\\"))  // a share: \\server\share\...
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
#else
    return path;
#endif
}

// A file's size, without stat(): the stat() of MinGW's C runtime (msvcrt)
// takes the ? in a path's \\?\ form for a wildcard, and finds no file.
inline std::uintmax_t fileSize(const std::filesystem::path& path, std::error_code& error)
{
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(systemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return 0;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = std::make_error_code(std::errc::is_a_directory);
        return 0;
    }
    error.clear();
    return (std::uintmax_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
#else
    return std::filesystem::file_size(path, error);
#endif
}

inline void write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(systemPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write test image " + path.string());
}

inline Bytes read(const std::filesystem::path& path)
{
    // One read of the whole file: byte by byte, an 8 MiB image takes a second
    // in a sanitized build.
    std::error_code error;
    const auto size = fileSize(path, error);
    if (error)
        return {};  // no such file, as an empty one
    std::ifstream in(systemPath(path), std::ios::binary);
    Bytes bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The offsets at which two images differ (and -1 if their lengths differ).
inline std::vector<std::int64_t> differences(const Bytes& before, const Bytes& after)
{
    std::vector<std::int64_t> offsets;
    if (before.size() != after.size())
        offsets.push_back(-1);
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i)
        if (before[i] != after[i])
            offsets.push_back(static_cast<std::int64_t>(i));
    return offsets;
}

// A fresh folder, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir()
    {
#ifdef _WIN32
        // Windows has no mkdtemp: a random name, taken only if no folder has it yet.
        std::random_device random;
        do
            m_path = std::filesystem::temp_directory_path() / ("morvane-test-" + std::to_string(random()));
        while (!std::filesystem::create_directory(m_path));
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
#endif
    }
    ~TempDir()
    {
#ifdef _WIN32
        removeTree(systemPath(m_path).native());
#else
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
#endif
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // A folder six levels deep in this one, made: a file in it has a path of
    // over 300 characters, past the 260 Windows takes without its \\?\ form.
    // The program is handed this path as it is; write() and read() reach it
    // through systemPath().
    std::filesystem::path deepFolder() const
    {
        std::filesystem::path folder = m_path;
        for (char letter : {'a', 'b', 'c', 'd', 'e', 'f'}) {
            folder /= std::string(50, letter);
#ifdef _WIN32
            if (!CreateDirectoryW(systemPath(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                throw std::runtime_error("cannot make the folder " + folder.string());
#endif
        }
#ifndef _WIN32
        std::filesystem::create_directories(folder);
#endif
        return folder;
    }

private:
#ifdef _WIN32
    // FOLDER, in the \\?\ form, and all in it: std::filesystem::remove_all
    // would not reach the deep folder's files on Windows.
    static void removeTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring path = folder + L"\\" + name;
                const bool isFolder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                if (isFolder && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                    removeTree(path);
                    continue;
                }
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only file goes too
                if (isFolder)
                    RemoveDirectoryW(path.c_str());  // a link to a folder, not what it leads to
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }
#endif

    std::filesystem::path m_path;
};

}  // namespace testimage
