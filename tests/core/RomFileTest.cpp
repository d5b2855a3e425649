#include "RomFile.h"

#include "TestImage.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <fcntl.h>

#include <csignal>
#include <cstring>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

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

// A path as the messages show it: in UTF-8 on Windows, as its bytes elsewhere.
std::string quoted(const fs::path& path)
{
    const std::u8string name = path.u8string();
    return "\"" + std::string(name.begin(), name.end()) + "\"";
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

// On Windows the path goes to the system in UTF-16, where the local code
// page could not name every file; messages show it in UTF-8.
TEST(RomFile, OpensAPathWithNonAsciiCharacters)
{
    TempDir dir;
    const fs::path path = dir.path() / u8"\u00D1and\u00FA \u0416\u4E2D.gb";  // Ñandú Ж中.gb
    write(path, imageHolding(kInImage));
    RomFile rom;
    ASSERT_FALSE(rom.open(path));
    ASSERT_FALSE(rom.writeCells(kToWrite));
    EXPECT_EQ(read(path), imageHolding(kToWrite));

    const auto error = rom.open(dir.path() / u8"\u00D1and\u00FA \u0416\u4E2D missing.gb");
    ASSERT_TRUE(error);
    const std::string shownName = "\xC3\x91" "and\xC3\xBA \xD0\x96\xE4\xB8\xAD missing.gb\"";
    EXPECT_NE(error->message.find(shownName), std::string::npos) << error->message;
}

// Deep in a folder tree: a path of over 300 characters, longer than the 260
// Windows takes without its extended \\?\ form. Wine takes it either way: the
// form the file layer makes is WindowsPathTest's to check.
TEST(RomFile, OpensAndSavesAPathLongerThanWindowsMaxPath)
{
    TempDir dir;
    const fs::path folder = dir.deepFolder();
    const fs::path path = folder / "game.gb";
    ASSERT_GT(path.native().size(), 300u);
    write(path, imageHolding(kInImage));

    RomFile rom;
    ASSERT_FALSE(rom.open(path));
    PatchRecord record;
    ASSERT_FALSE(rom.readCells(record));
    EXPECT_EQ(record, kInImage);
    ASSERT_FALSE(rom.writeCells(kToWrite));
    EXPECT_EQ(read(path), imageHolding(kToWrite));

    const auto error = rom.open(folder / "missing.gb");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find(quoted(folder / "missing.gb")), std::string::npos) << error->message;
}

#ifdef _WIN32
// NTFS takes a UTF-16 name with a surrogate that has no pair, which has no
// UTF-8 form: the message shows it as U+FFFD and no exception leaves the core.
TEST(RomFile, NamesAFileWithAnUnpairedSurrogateInItsMessages)
{
    TempDir dir;
    const std::wstring name = L"lone \xD800 high, lone \xDC00 low, pair \xD83C\xDFAE.gb";
    for (const fs::path& path : {dir.path() / name, dir.path() / (L"missing " + name)}) {
        // A short file, where the system can name it: either way the message
        // quotes the name.
        if (path.filename().native().starts_with(L"lone"))
            std::ofstream(path, std::ios::binary) << "too short";
        RomFile rom;
        std::optional<RomError> error;
        ASSERT_NO_THROW(error = rom.open(path));
        ASSERT_TRUE(error);
        EXPECT_NE(error->message.find("lone \xEF\xBF\xBD high, lone \xEF\xBF\xBD low, pair \xF0\x9F\x8E\xAE.gb\""),
                  std::string::npos)
            << error->message;
        EXPECT_FALSE(rom.isOpen());
    }
}
#endif

// The system's reasons as each platform words them.
#ifdef _WIN32
constexpr const char* kMissingReason = "The system cannot find the file specified";
constexpr const char* kFolderReason = "Is a folder";
constexpr const char* kNotWritableReason = "Access is denied";
#else
constexpr const char* kMissingReason = "No such file or directory";
constexpr const char* kFolderReason = "Is a directory";
constexpr const char* kNotWritableReason = "Permission denied";
#endif

TEST(RomFile, RefusesWhatIsNotAnImageItCanPatch)
{
    TempDir dir;
    write(dir / "26986.gb", filler(26986));
    fs::create_directory(dir / "folder.gb");
#ifdef _WIN32
    const fs::path notAFile = LR"(\\.\NUL)";  // the null device
#else
    const fs::path notAFile = dir / "pipe.gb";
    ASSERT_EQ(mkfifo(notAFile.c_str(), 0644), 0);
#endif

    struct Case {
        fs::path path;
        std::string message;
    };
    const std::string noImage = " No image is open now; choose another file.";
    const Case cases[] = {
        {dir / "missing.gb",
         "Cannot open " + quoted(dir / "missing.gb") + ": " + kMissingReason + "." + noImage},
        {dir / "folder.gb", "Cannot open " + quoted(dir / "folder.gb") + ": " + kFolderReason + "." + noImage},
        {notAFile, "Cannot open " + quoted(notAFile) + ": it is not a regular file." + noImage},
        {dir / "26986.gb",
         quoted(dir / "26986.gb") + " holds 26986 bytes, too few for a MORVANE image (at least 26987)." + noImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quoted(c.path));
        std::error_code ignored;
        const bool existed = fs::exists(c.path, ignored);
        const Bytes before = fs::is_regular_file(c.path, ignored) ? read(c.path) : Bytes{};

        RomFile rom;
        const auto error = rom.open(c.path);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.message);
        EXPECT_FALSE(rom.isOpen());
        EXPECT_EQ(fs::exists(c.path, ignored), existed);
        if (fs::is_regular_file(c.path, ignored)) {
            EXPECT_EQ(read(c.path), before);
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

#ifdef __linux__
// File servers (Samba, the kernel's NFS server) take a lease on a file they
// serve. An open for writing then waits until they give it up, up to the
// lease-break time (45 s by default); the window would freeze that long. The
// open must come back at once and say why. The lease is held here on a
// descriptor of the test's own, which the system treats as anyone else's.
TEST(RomFile, ComesBackAtOnceFromAnImageAnotherProgramHoldsALeaseOn)
{
    TempDir dir;
    const fs::path path = dir / "served.gb";
    const Bytes before = imageHolding(kInImage);
    write(path, before);

    // The system asks the holder to give the lease up with SIGIO, which
    // would end this process. An open that waits is cut short by SIGALRM
    // (no SA_RESTART, so it fails with EINTR) after 2 s rather than 45.
    struct Signals {
        struct sigaction io {}, alarm {};
        Signals()
        {
            struct sigaction ignore {}, wake {};
            ignore.sa_handler = SIG_IGN;
            wake.sa_handler = [](int) {};
            sigaction(SIGIO, &ignore, &io);
            sigaction(SIGALRM, &wake, &alarm);
        }
        ~Signals()
        {
            ::alarm(0);
            sigaction(SIGALRM, &alarm, nullptr);
            sigaction(SIGIO, &io, nullptr);
        }
    } signals;
    struct Holder {
        int fd;
        ~Holder() { ::close(fd); }
    } holder{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_GE(holder.fd, 0);
    if (fcntl(holder.fd, F_SETLEASE, F_RDLCK) != 0)
        GTEST_SKIP() << "this file system or user may not take a lease: " << std::strerror(errno);

    RomFile rom;
    alarm(2);
    const auto error = rom.open(path);
    alarm(0);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Cannot open " + quoted(path)
                                  + ": another program holds it for now (Resource temporarily unavailable). Open it "
                                    "again in a moment, or choose another file. No image is open now.")
        << "an open that waited for the lease was cut short by the test's alarm";
    EXPECT_FALSE(rom.isOpen());
    EXPECT_EQ(read(path), before);

    // Once the lease is given up, the image opens.
    ::close(holder.fd);
    holder.fd = -1;
    EXPECT_FALSE(rom.open(path));
}
#endif

// Permission bits do not stop root, so on POSIX systems the read-only case
// runs as "nobody"; on Windows the read-only attribute stops everyone.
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
#ifdef _WIN32
    if (std::FILE* probe = _wfopen(path.c_str(), L"r+b")) {
        std::fclose(probe);
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "the read-only attribute does not stop this user here (Wine run as root writes anyway)";
    }
    outcome = openAndDescribe();
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // so that the folder can be removed
#else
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
#endif

    EXPECT_EQ(outcome, "Cannot open " + quoted(path) + " for writing: " + kNotWritableReason
                           + ". The tool changes the image in place, so it needs "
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
    EXPECT_EQ(writeError->message, quoted(path)
                                       + " was cut short since it was opened: it now holds 4096 bytes, too few for "
                                         "a MORVANE image (at least 26987). Nothing was written; open a complete "
                                         "image and save again.");
    EXPECT_EQ(read(path), truncated);

    PatchRecord record = kToWrite;
    const auto readError = rom.readCells(record);
    ASSERT_TRUE(readError);
    EXPECT_EQ(readError->message, "Cannot read " + quoted(path)
                                      + " at offset 0x53D5: the file ends before it. The file was not changed; "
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
#ifdef _WIN32
             std::error_code refused;  // Windows may refuse to replace an open file
             fs::rename(dir / "copy.gb", image, refused);
#else
             fs::rename(dir / "copy.gb", image);
#endif
         }},
        {"moved away",
         [](const fs::path& image, const fs::path& dir) {
             fs::rename(image, dir / "moved.gb");
         }},
        {"removed",
         [](const fs::path& image, const fs::path&) {
             fs::remove(image);
         }},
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
        FileStatus atPathNow, opened;
        const bool stillTheOpenedFile = !statusOfPath(path, atPathNow) && !statusOfPath(dir / "opened.gb", opened)
                                        && atPathNow.identity == opened.identity;
#ifdef _WIN32
        // Windows may refuse to rename a file over an open one, and may keep
        // a removed file's name until its last handle is closed (Wine does
        // both): the path then still leads to the image, and a save goes into it.
        if (stillTheOpenedFile) {
            ASSERT_FALSE(rom.writeCells(kToWrite));
            EXPECT_EQ(read(path), imageHolding(kToWrite));
            continue;
        }
#else
        ASSERT_FALSE(stillTheOpenedFile);
#endif
        const Bytes atPath = fs::exists(path) ? read(path) : Bytes{};
        const auto error = rom.writeCells(kToWrite);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, quoted(path)
                                      + " was replaced, moved or removed since it was opened, so nothing was "
                                        "written. Open the file again and save once more.");
        EXPECT_EQ(read(dir / "opened.gb"), imageHolding(kInImage));
        EXPECT_EQ(fs::exists(path) ? read(path) : Bytes{}, atPath);
    }
}

TEST(RomFile, SavesToAnImageOpenedThroughASymbolicLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need administrator rights or developer mode on Windows";
#endif
    TempDir dir;
    write(dir / "game.gb", imageHolding(kInImage));
    fs::create_symlink("game.gb", dir / "link.gb");
    RomFile rom;
    ASSERT_FALSE(rom.open(dir / "link.gb"));
    ASSERT_FALSE(rom.writeCells(kToWrite));
    EXPECT_EQ(read(dir / "game.gb"), imageHolding(kToWrite));
}
