#include "RomFile.h"

#include "TestImage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;
using namespace testimage;

namespace {

// A distinct byte at each cell, none equal to the filler around it.
const PatchRecord kInImage{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
const PatchRecord kToWrite{0xFF, 0x3E, 0x08, 0xC9, 0x05, 0x03, 0x02, 0x00};

// Cell offsets in reading order, as the game's image lays them out.
const std::vector<std::int64_t> kOffsetsInOrder{0x3BA, 0x38, 0x39, 0x3A, 0x53D5, 0x53D0, 0x21CF, 0x696A};

Bytes imageHolding(const PatchRecord& r, std::size_t size = kSize32K)
{
    return image(size, {{0x3BA, r.hookSite}, {0x38, r.vectorOpcode}, {0x39, r.startLevel},
                        {0x3A, r.vectorReturn}, {0x53D5, r.livesInGame}, {0x53D0, r.energyFirstLife},
                        {0x21CF, r.energyLaterLives}, {0x696A, r.livesDecrement}});
}

std::vector<std::int64_t> sortedCellOffsets()
{
    std::vector<std::int64_t> offsets = kOffsetsInOrder;
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

void expectRoundTrip(std::size_t size)
{
    TempDir dir;
    const fs::path path = dir / "game.gb";
    const Bytes before = imageHolding(kInImage, size);
    write(path, before);

    RomFile rom;
    ASSERT_FALSE(rom.open(path));
    PatchRecord record;
    ASSERT_FALSE(rom.readCells(record));
    EXPECT_EQ(record, kInImage);
    EXPECT_TRUE(rom.isOpen());

    ASSERT_FALSE(rom.writeCells(kToWrite));
    EXPECT_TRUE(rom.isOpen());
    rom.closeAll();

    const Bytes after = read(path);
    EXPECT_EQ(differences(before, after), sortedCellOffsets());
    EXPECT_EQ(after, imageHolding(kToWrite, size));
}

}  // namespace

TEST(RomFile, ReadsAndWritesExactlyTheEightCellsOfA32KiBImage)
{
    expectRoundTrip(kSize32K);
}

TEST(RomFile, ReadsAndWritesExactlyTheEightCellsOfAn8MiBImage)
{
    expectRoundTrip(8 * 1024 * 1024);
}

TEST(RomFile, WritingTwiceLeavesTheSecondRecordAndTheImageOpen)
{
    TempDir dir;
    const fs::path path = dir / "game.gb";
    write(path, imageHolding(kInImage));

    RomFile rom;
    ASSERT_FALSE(rom.open(path));
    ASSERT_FALSE(rom.writeCells(kToWrite));
    ASSERT_TRUE(rom.isOpen());
    PatchRecord second = kToWrite;
    second.startLevel = 13;
    ASSERT_FALSE(rom.writeCells(second));
    ASSERT_TRUE(rom.isOpen());

    PatchRecord reread;
    ASSERT_FALSE(rom.readCells(reread));
    EXPECT_EQ(reread, second);
    EXPECT_EQ(read(path), imageHolding(second));
}

TEST(RomFile, CloseAllWithNothingOpenDoesNothing)
{
    RomFile rom;
    rom.closeAll();
    rom.closeAll();
    EXPECT_FALSE(rom.isOpen());
}

TEST(RomFile, OpensTheSmallestImageThatHoldsEveryCell)
{
    TempDir dir;
    const fs::path path = dir / "short.gb";
    write(path, imageHolding(kInImage, 26987));
    RomFile rom;
    ASSERT_FALSE(rom.open(path));
    PatchRecord record;
    ASSERT_FALSE(rom.readCells(record));
    EXPECT_EQ(record, kInImage);
}

TEST(RomFile, OpensAPathWithNonAsciiCharacters)
{
    TempDir dir;
    const fs::path path = dir / "\xC3\x91\x61nd\xC3\xBA.gb";  // "Ñandú.gb" in UTF-8
    write(path, imageHolding(kInImage));
    RomFile rom;
    ASSERT_FALSE(rom.open(path.string()));
    ASSERT_FALSE(rom.writeCells(kToWrite));
    EXPECT_EQ(read(path), imageHolding(kToWrite));
}

TEST(RomFile, RefusesWhatIsNotAnImageItCanPatch)
{
    TempDir dir;
    write(dir / "26986.gb", filler(26986));
    fs::create_directory(dir / "folder.gb");
    ASSERT_EQ(mkfifo((dir / "pipe.gb").c_str(), 0644), 0);

    struct Case {
        const char* name;
        const char* message;  // after the quoted path
    };
    const Case cases[] = {
        {"missing.gb", ": No such file or directory. No image is open now; choose another file."},
        {"folder.gb", ": Is a directory. No image is open now; choose another file."},
        {"pipe.gb", ": it is not a regular file. No image is open now; choose another file."},
        {"26986.gb", " holds 26986 bytes, too few for a MORVANE image (at least 26987). No image is open now; "
                     "choose another file."},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / c.name;
        const bool existed = fs::exists(path);
        const Bytes before = existed && fs::is_regular_file(path) ? read(path) : Bytes{};

        RomFile rom;
        const auto error = rom.open(path);
        ASSERT_TRUE(error) << c.name;
        const std::string quoted = "\"" + path.string() + "\"";
        const std::string opening = std::string(c.name) == "26986.gb" ? quoted : "Cannot open " + quoted;
        EXPECT_EQ(error->message, opening + c.message);
        EXPECT_FALSE(rom.isOpen()) << c.name;
        EXPECT_EQ(fs::exists(path), existed) << c.name;
        if (fs::is_regular_file(path)) {
            EXPECT_EQ(read(path), before) << c.name;
        }
    }
}

TEST(RomFile, AFailedOpenLeavesNoImageOpen)
{
    TempDir dir;
    write(dir / "good.gb", imageHolding(kInImage));
    RomFile rom;
    ASSERT_FALSE(rom.open(dir / "good.gb"));
    ASSERT_TRUE(rom.open(dir / "missing.gb"));
    EXPECT_FALSE(rom.isOpen());
    EXPECT_TRUE(rom.writeCells(kToWrite));
    EXPECT_EQ(read(dir / "good.gb"), imageHolding(kInImage));
}

// Permission bits do not stop root, so the read-only case runs as "nobody".
TEST(RomFile, RefusesAnImageItMayNotWrite)
{
    TempDir dir;
    const fs::path path = dir / "readonly.gb";
    const Bytes before = imageHolding(kInImage);
    write(path, before);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                    | fs::perms::others_read | fs::perms::others_exec);

    auto openAndDescribe = [&]() -> std::string {
        RomFile rom;
        const auto error = rom.open(path);
        if (!error)
            return "opened";
        return rom.isOpen() ? "open after error" : error->message;
    };

    std::string outcome;
    if (geteuid() != 0) {
        outcome = openAndDescribe();
    } else {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            const std::string text = openAndDescribe();
            const bool sent = ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            _exit(sent ? 0 : 4);
        }
        close(pipeEnds[1]);
        char buffer[1024];
        ssize_t count;
        while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            outcome.append(buffer, static_cast<std::size_t>(count));
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "cannot drop to the unprivileged user nobody here";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    EXPECT_EQ(outcome, "Cannot open \"" + path.string()
                           + "\" for writing: Permission denied. The tool changes the image in place, so it needs "
                             "write access: make the file writable, or choose another file. No image is open now.");
    EXPECT_EQ(read(path), before);
}

TEST(RomFile, RefusesToWriteWithNoImageOpen)
{
    RomFile rom;
    const auto error = rom.writeCells(kToWrite);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "No image is open: open an image first. Nothing was written.");
}

TEST(RomFile, NeverExtendsAnImageCutShortSinceItWasOpened)
{
    TempDir dir;
    const fs::path path = dir / "game.gb";
    write(path, imageHolding(kInImage));
    RomFile rom;
    ASSERT_FALSE(rom.open(path));
    fs::resize_file(path, 0x1000);
    const Bytes truncated = read(path);

    const auto writeError = rom.writeCells(kToWrite);
    ASSERT_TRUE(writeError);
    EXPECT_EQ(writeError->message, "\"" + path.string()
                                       + "\" was cut short since it was opened: it now holds 4096 bytes, too few for "
                                         "a MORVANE image (at least 26987). Nothing was written; open a complete "
                                         "image and save again.");
    EXPECT_EQ(read(path), truncated);

    PatchRecord record = kToWrite;
    const auto readError = rom.readCells(record);
    ASSERT_TRUE(readError);
    EXPECT_EQ(readError->message, "Cannot read \"" + path.string()
                                      + "\" at offset 0x53D5: the file ends before it. The file was not changed; "
                                        "choose another file.");
    EXPECT_EQ(record, kToWrite) << "a failed read leaves the record as it was";
}

// Another program may save by renaming a new copy over the image, or the
// image may be moved or deleted, while the window holds it open: a write to
// the file that was opened would then miss the file the user sees.
TEST(RomFile, RefusesToSaveToAFileReplacedMovedOrRemovedSinceItWasOpened)
{
    struct Case {
        const char* name;
        void (*change)(const fs::path& image, const fs::path& dir);
    };
    const Case cases[] = {
        {"a copy renamed over it",
         [](const fs::path& image, const fs::path& dir) {
             write(dir / "copy.gb", imageHolding(kInImage));
             fs::rename(dir / "copy.gb", image);
         }},
        {"moved away", [](const fs::path& image, const fs::path& dir) { fs::rename(image, dir / "moved.gb"); }},
        {"removed", [](const fs::path& image, const fs::path&) { fs::remove(image); }},
        {"removed and made again",
         [](const fs::path& image, const fs::path&) {
             fs::remove(image);
             write(image, imageHolding(kInImage));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "game.gb";
        write(path, imageHolding(kInImage));
        RomFile rom;
        ASSERT_FALSE(rom.open(path));
        fs::create_hard_link(path, dir / "opened.gb");  // keeps an eye on the file that was opened

        c.change(path, dir.path());
        const Bytes atPath = fs::exists(path) ? read(path) : Bytes{};
        const auto error = rom.writeCells(kToWrite);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "\"" + path.string()
                                      + "\" was replaced, moved or removed since it was opened, so nothing was "
                                        "written. Open the file again and save once more.");
        EXPECT_EQ(read(dir / "opened.gb"), imageHolding(kInImage));
        EXPECT_EQ(fs::exists(path) ? read(path) : Bytes{}, atPath);
    }
}

TEST(RomFile, SavesToAnImageOpenedThroughASymbolicLink)
{
    TempDir dir;
    write(dir / "game.gb", imageHolding(kInImage));
    fs::create_symlink("game.gb", dir / "link.gb");
    RomFile rom;
    ASSERT_FALSE(rom.open(dir / "link.gb"));
    ASSERT_FALSE(rom.writeCells(kToWrite));
    EXPECT_EQ(read(dir / "game.gb"), imageHolding(kToWrite));
}
