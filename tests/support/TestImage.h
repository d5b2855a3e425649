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

inline void write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write test image " + path.string());
}

inline Bytes read(const std::filesystem::path& path)
{
    // One read of the whole file: byte by byte, an 8 MiB image takes a second
    // in a sanitized build.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        return {};  // no such file, as an empty one
    std::ifstream in(path, std::ios::binary);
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
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // A folder six levels deep in this one, made: a file in it has a path of
    // over 300 characters, past the 260 Windows takes without its \\?\ form.
    std::filesystem::path deepFolder() const
    {
        std::filesystem::path folder = m_path;
        for (char letter : {'a', 'b', 'c', 'd', 'e', 'f'})
            folder /= std::string(50, letter);
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::filesystem::path m_path;
};

}  // namespace testimage
