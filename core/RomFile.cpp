#include "RomFile.h"

#include <cstdio>

namespace {

// Where opening, reading or saving the image stopped, and why. `describe`
// words every one of them for the user.
struct Failure {
    enum Step {
        Open,                 // the system refused to open the path
        OpenNotARegularFile,  // a folder, device, pipe or socket
        OpenTooFewBytes,      // `size`
        ReadNothingOpen,
        Read,  // at `offset`; no `system` error: the file ends before it
        WriteNothingOpen,
        WriteInspectOpened,  // the open file's status could not be read
        WriteCheckPath,      // what the path names now could not be read
        WriteReplaced,       // the path names another file now, or none
        WriteCutShort,       // `size`
        Write,               // at `offset`, after `written` bytes; no `system` error: none moved
        SyncBeforeCall,      // after `written` bytes, with the call at the hook site held back
        SyncAfterCall,       // after all eight
    } step;
    std::optional<SystemError> system = std::nullopt;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    int written = 0;
};

constexpr const char* kNoImageOpenNow = "No image is open now; choose another file.";
constexpr const char* kOpenAgain = "Open the file again and save once more.";
constexpr const char* kCheckTheDisk = "Check the disk and save again.";

std::string quoted(const std::filesystem::path& path)
{
    const std::string name = nameForMessages(path);
    // Appended rather than "\"" + name: GCC 12 at -O2 warns about that form
    // (a false -Wrestrict inside std::string).
    std::string text = "\"";
    text += name;
    text += '"';
    return text;
}

std::string hex(std::int64_t offset)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<long long>(offset));
    return text;
}

std::string tooFewBytes(std::int64_t size)
{
    return std::to_string(size) + " bytes, too few for a MORVANE image (at least "
           + std::to_string(kMinimumImageSize) + ")";
}

std::string bytesWritten(int written)
{
    return std::to_string(written) + " of " + std::to_string(kCells.size()) + " bytes"
           + (written == 1 ? " was" : " were") + " written";
}

std::string describe(const Failure& f, const std::filesystem::path& path)
{
    const std::string reason = f.system ? f.system->reason() : "";
    const std::string cannotOpen = "Cannot open " + quoted(path);
    switch (f.step) {
    case Failure::Open:
        if (f.system->deniesWriting())
            return cannotOpen + " for writing: " + reason
                   + ". The tool changes the image in place, so it needs write access: make the file writable, or "
                     "choose another file. No image is open now.";
        if (f.system->heldByAnotherProgram())
            return cannotOpen + ": another program holds it for now (" + reason
                   + "). Open it again in a moment, or choose another file. No image is open now.";
        return cannotOpen + ": " + reason + ". " + kNoImageOpenNow;
    case Failure::OpenNotARegularFile:
        return cannotOpen + ": it is not a regular file. " + kNoImageOpenNow;
    case Failure::OpenTooFewBytes:
        return quoted(path) + " holds " + tooFewBytes(f.size) + ". " + kNoImageOpenNow;

    case Failure::ReadNothingOpen:
        return "No image is open: open an image first. Nothing was read.";
    case Failure::Read:
        return "Cannot read " + quoted(path) + " at offset " + hex(f.offset) + ": "
               + (f.system ? reason : "the file ends before it") + ". The file was not changed; choose another file.";

    case Failure::WriteNothingOpen:
        return "No image is open: open an image first. Nothing was written.";
    case Failure::WriteInspectOpened:
        return "Cannot write to " + quoted(path) + ": " + reason + ". Nothing was written. " + kOpenAgain;
    case Failure::WriteCheckPath:
        return "Cannot check that " + quoted(path) + " is still the file that was opened: " + reason
               + ". Nothing was written. " + kOpenAgain;
    case Failure::WriteReplaced:
        return quoted(path) + " was replaced, moved or removed since it was opened, so nothing was written. "
               + kOpenAgain;
    case Failure::WriteCutShort:
        return quoted(path) + " was cut short since it was opened: it now holds " + tooFewBytes(f.size)
               + ". Nothing was written; open a complete image and save again.";
    case Failure::Write: {
        // Thanks to the order of the writes the image plays whatever was written.
        const std::string state = f.written == 0
                                      ? "Nothing was written; the image is unchanged."
                                      : "The image is still playable: " + bytesWritten(f.written)
                                            + ", so some settings hold their new values and the rest their old ones.";
        return "Cannot write to " + quoted(path) + " at offset " + hex(f.offset) + ": "
               + (f.system ? reason : "no byte was transferred") + ". " + state + " " + kCheckTheDisk;
    }
    case Failure::SyncBeforeCall:
        return "Cannot save " + quoted(path) + " to disk: " + reason + ". The image is still playable: "
               + bytesWritten(f.written)
               + " but may not have reached the disk; the last one, the call to the start level, was held back. "
               + kCheckTheDisk;
    case Failure::SyncAfterCall:
        return "Cannot save " + quoted(path) + " to disk: " + reason + ". All " + std::to_string(kCells.size())
               + " bytes were written and the image is playable, but the last one, the call to the start level, may "
                 "not have reached the disk. "
               + kCheckTheDisk;
    }
    return reason;
}

// The call at the hook site is written on its own, after everything else.
bool isHookSite(const Cell& cell) { return cell.field == &PatchRecord::hookSite; }

}  // namespace

RomFile::~RomFile() { closeAll(); }

void RomFile::closeAll()
{
    m_file.close();
    m_path.clear();
}

std::optional<RomError> RomFile::open(const std::filesystem::path& path)
{
    closeAll();
    auto refuse = [&](const Failure& failure) {
        m_file.close();
        return RomError{describe(failure, path)};
    };

    if (auto error = m_file.open(path))
        return refuse({Failure::Open, error});
    FileStatus status;
    if (auto error = m_file.status(status))
        return refuse({Failure::Open, error});
    if (!status.regular)
        return refuse({Failure::OpenNotARegularFile});
    if (status.size < kMinimumImageSize)
        return refuse({.step = Failure::OpenTooFewBytes, .size = status.size});
    m_path = path;
    return std::nullopt;
}

std::optional<RomError> RomFile::readCells(PatchRecord& record) const
{
    if (!isOpen())
        return RomError{describe({Failure::ReadNothingOpen}, m_path)};

    PatchRecord read;  // the record changes only once all eight bytes are in
    for (const Cell& cell : kCells) {
        const ByteTransfer transfer = m_file.readByte(cell.offset, read.*cell.field);
        if (transfer.outcome != ByteTransfer::Moved) {
            Failure failure{.step = Failure::Read, .offset = cell.offset};
            if (transfer.outcome == ByteTransfer::Failed)
                failure.system = transfer.error;
            return RomError{describe(failure, m_path)};
        }
    }
    record = read;
    return std::nullopt;
}

std::optional<RomError> RomFile::checkStillTheOpenedFile() const
{
    FileStatus opened;
    if (auto error = m_file.status(opened))
        return RomError{describe({Failure::WriteInspectOpened, error}, m_path)};

    if (opened.removalPending)
        return RomError{describe({Failure::WriteReplaced}, m_path)};
    // The same file under the path also means the file is still linked.
    FileStatus named;
    const auto namedError = statusOfPath(m_path, named);
    if (namedError && !namedError->meansNothingThere())
        return RomError{describe({Failure::WriteCheckPath, namedError}, m_path)};
    if (namedError || named.identity != opened.identity)
        return RomError{describe({Failure::WriteReplaced}, m_path)};

    // An image cut short since it was opened would be extended by a write past its end.
    if (opened.size < kMinimumImageSize)
        return RomError{describe({.step = Failure::WriteCutShort, .size = opened.size}, m_path)};
    return std::nullopt;
}

std::optional<RomError> RomFile::writeCells(const PatchRecord& record)
{
    if (!isOpen())
        return RomError{describe({Failure::WriteNothingOpen}, m_path)};
    if (auto refusal = checkStillTheOpenedFile())
        return refusal;

    int written = 0;
    auto writeCell = [&](const Cell& cell) -> std::optional<RomError> {
        const ByteTransfer transfer = m_file.writeByte(cell.offset, record.*cell.field);
        if (transfer.outcome != ByteTransfer::Moved) {
            Failure failure{.step = Failure::Write, .offset = cell.offset, .written = written};
            if (transfer.outcome == ByteTransfer::Failed)
                failure.system = transfer.error;
            return RomError{describe(failure, m_path)};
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
    if (auto error = m_file.sync())
        return RomError{describe({.step = Failure::SyncBeforeCall, .system = error, .written = written}, m_path)};

    for (const Cell& cell : kCells)
        if (isHookSite(cell))
            if (auto error = writeCell(cell))
                return error;
    if (auto error = m_file.sync())
        return RomError{describe({Failure::SyncAfterCall, error}, m_path)};
    return std::nullopt;
}
