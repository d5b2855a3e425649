#include "SystemFile.h"

#include "TestImage.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#endif

namespace fs = std::filesystem;
using namespace testimage;

// The identity is what tells a save that the path still leads to the image
// that was opened. It must come from the system's own idea of a file: MinGW's
// fstat, say, gives every file the inode 0 under Wine.
TEST(SystemFile, IdentityNamesOneFileWhicheverWayItIsReached)
{
    TempDir dir;
    write(dir / "a.gb", filler(100));
    write(dir / "b.gb", filler(100));
    fs::create_hard_link(dir / "a.gb", dir / "link.gb");

    SystemFile file;
    ASSERT_FALSE(file.open(dir / "a.gb"));
    FileStatus opened, a, b, link;
    ASSERT_FALSE(file.status(opened));
    ASSERT_FALSE(statusOfPath(dir / "a.gb", a));
    ASSERT_FALSE(statusOfPath(dir / "b.gb", b));
    ASSERT_FALSE(statusOfPath(dir / "link.gb", link));

    EXPECT_TRUE(opened.identity == a.identity);
    EXPECT_TRUE(link.identity == a.identity);
    EXPECT_FALSE(b.identity == a.identity);
    EXPECT_TRUE(opened.regular);
    EXPECT_EQ(opened.size, 100);
    EXPECT_FALSE(opened.removalPending);

    FileStatus folder;
    ASSERT_FALSE(statusOfPath(dir.path(), folder));
    EXPECT_FALSE(folder.regular);
}

TEST(SystemFile, ReadsPastTheEndMoveNoByte)
{
    TempDir dir;
    write(dir / "a.gb", filler(100));
    SystemFile file;
    ASSERT_FALSE(file.open(dir / "a.gb"));
    std::uint8_t byte = 0;
    EXPECT_EQ(file.readByte(99, byte).outcome, ByteTransfer::Moved);
    EXPECT_EQ(byte, filler(100)[99]);
    EXPECT_EQ(file.readByte(100, byte).outcome, ByteTransfer::NoneMoved);
    EXPECT_EQ(file.readByte(5000, byte).outcome, ByteTransfer::NoneMoved);
}

#ifdef _WIN32
// A path past 260 characters opens however it is written: the layer gives
// CreateFileW the extended form where it needs one. (Wine opens long paths
// even without it: what that form must be is WindowsPathTest's table.)
TEST(SystemFile, OpensALongPathHoweverItIsWritten)
{
    TempDir dir;
    const fs::path folder = dir.deepFolder();
    write(folder / "game.gb", filler(100));
    const std::wstring full = (folder / "game.gb").native();
    std::wstring slashes = full;
    std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
    const fs::path relative = (folder / "game.gb").lexically_relative(dir.path());
    const fs::path spellings[] = {
        full,
        slashes,
        folder / ".." / folder.filename() / "game.gb",
        relative,
        L"\\\\?\\" + full,
        L"//?/" + slashes,
        L"//./" + slashes,
    };

    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    for (const fs::path& path : spellings) {
        SCOPED_TRACE(path.string());
        SystemFile file;
        const auto error = file.open(path);
        EXPECT_FALSE(error) << error->reason();
        FileStatus status;
        EXPECT_FALSE(file.status(status));
        EXPECT_EQ(status.size, 100);
    }
    fs::current_path(before);
}
#endif

// Reasons the table does not know still come in English, or as a number.
TEST(SystemError, ReasonsOutsideTheTable)
{
    EXPECT_EQ(SystemError{99999}.reason(), "error 99999");
#ifdef _WIN32
    // Asked of Windows in English; messages add their own period.
    const std::string reason = SystemError{ERROR_INVALID_FUNCTION}.reason();
    EXPECT_NE(reason, "error 1");
    EXPECT_NE(reason.find("unction"), std::string::npos) << reason;
    EXPECT_EQ(reason.find_first_of(".\r\n"), std::string::npos) << reason;
#endif
}
