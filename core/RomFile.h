#pragma once

#include "PatchMap.h"
#include "SystemFile.h"

#include <filesystem>
#include <optional>
#include <string>

// Why an operation on the image failed, worded for the user: which file,
// the system's reason, and what became of the image's bytes. The file's name
// is in UTF-8 on Windows; elsewhere it keeps the path's bytes as they are.
struct RomError {
    std::string message;
};

// The one cartridge image the tool has open. Every transfer is a single
// byte at an explicit offset, straight to the operating system; no other
// byte of the image is read or written, and the file never changes length.
class RomFile {
public:
    RomFile() = default;
    ~RomFile();
    RomFile(const RomFile&) = delete;
    RomFile& operator=(const RomFile&) = delete;

    // Closes the open image, if any.
    void closeAll();

    // Opens an existing image for reading and writing. Refuses anything that
    // is not a regular file big enough to hold every cell; never creates a file.
    // The path is in the system's own form: UTF-16 on Windows, bytes elsewhere.
    [[nodiscard]] std::optional<RomError> open(const std::filesystem::path& path);

    [[nodiscard]] std::optional<RomError> readCells(PatchRecord& record) const;

    // Writes all eight cells and syncs them to stable storage before returning.
    // The routine and the settings are written and synced before the call at
    // the hook site, so a save that installs the hook (as the window's always
    // does) and is cut short at any point, or fails, leaves an image that
    // plays, each setting old or new. Writes nothing if the path no longer
    // names the file that was opened, or that file was cut short.
    [[nodiscard]] std::optional<RomError> writeCells(const PatchRecord& record);

    bool isOpen() const { return m_file.isOpen(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    [[nodiscard]] std::optional<RomError> checkStillTheOpenedFile() const;

    SystemFile m_file;
    std::filesystem::path m_path;
};
