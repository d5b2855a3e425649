#include "WindowsPath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Six folders of 50 letters and a file name: 314 characters, each folder led
// by `separator`.
std::wstring deepTail(wchar_t separator)
{
    std::wstring tail;
    for (wchar_t letter : {L'a', L'b', L'c', L'd', L'e', L'f'})
        tail += separator + std::wstring(50, letter);
    return tail + separator + L"game.gb";
}

// A drive path of exactly `length` characters.
std::wstring drivePathOfLength(std::size_t length)
{
    const std::wstring start = L"C:\\roms\\";
    const std::wstring end = L".gb";
    return start + std::wstring(length - start.size() - end.size(), L'x') + end;
}

}  // namespace

// What CreateFileW is given, from the path the program was given and that
// path as GetFullPathNameW makes it whole.
TEST(WindowsPath, PathForCreateFile)
{
    const std::wstring deep = deepTail(L'\\');
    const std::wstring deepWithSlashes = deepTail(L'/');
    // Short itself, past the limit once joined to the current folder.
    const std::wstring relative = deep.substr(1, 250);
    const std::wstring currentFolder = L"C:\\Users\\player\\Documents\\games\\";
    ASSERT_LT(relative.size(), 260u);
    ASSERT_GE((currentFolder + relative).size(), 260u);

    struct Case {
        const char* what;
        std::wstring given;
        std::wstring full;  // as GetFullPathNameW makes it; empty: it failed
        std::wstring expected;
    };
    const Case cases[] = {
        {"short drive path", L"C:\\roms\\game.gb", L"C:\\roms\\game.gb", L"C:\\roms\\game.gb"},
        {"long drive path", L"C:" + deep, L"C:" + deep, L"\\\\?\\C:" + deep},
        {"259 characters, the most without the extended form", drivePathOfLength(259), drivePathOfLength(259),
         drivePathOfLength(259)},
        {"260 characters", drivePathOfLength(260), drivePathOfLength(260), L"\\\\?\\" + drivePathOfLength(260)},
        {"short relative path", L"game.gb", L"C:\\roms\\game.gb", L"game.gb"},
        {"relative path, long once made whole", relative, currentFolder + relative,
         L"\\\\?\\" + currentFolder + relative},
        {"long path with '/'", L"C:" + deepWithSlashes, L"C:" + deep, L"\\\\?\\C:" + deep},
        {"long path with '..'", L"C:\\roms\\.." + deep, L"C:" + deep, L"\\\\?\\C:" + deep},
        {"short share", L"\\\\server\\share\\game.gb", L"\\\\server\\share\\game.gb", L"\\\\server\\share\\game.gb"},
        {"long share", L"\\\\server\\share" + deep, L"\\\\server\\share" + deep,
         L"\\\\?\\UNC\\server\\share" + deep},
        {"long share with '/'", L"//server/share" + deepWithSlashes, L"\\\\server\\share" + deep,
         L"\\\\?\\UNC\\server\\share" + deep},
        // The extended form means its ".." as a name: nothing resolved.
        {"extended long path", L"\\\\?\\C:\\roms\\.." + deep, L"\\\\?\\C:" + deep, L"\\\\?\\C:\\roms\\.." + deep},
        {"extended long share", L"\\\\?\\UNC\\server\\share" + deep, L"\\\\?\\UNC\\server\\share" + deep,
         L"\\\\?\\UNC\\server\\share" + deep},
        {"device", L"\\\\.\\COM1", L"\\\\.\\COM1", L"\\\\.\\COM1"},
        {"long device path", L"\\\\.\\C:" + deep, L"\\\\.\\C:" + deep, L"\\\\.\\C:" + deep},
        {"extended long path with '/'", L"//?/C:" + deepWithSlashes, L"\\\\?\\C:" + deep, L"\\\\?\\C:" + deep},
        {"long device path with '/'", L"//./C:" + deepWithSlashes, L"\\\\.\\C:" + deep, L"\\\\.\\C:" + deep},
        {"device with '/'", L"//./COM1", L"\\\\.\\COM1", L"\\\\.\\COM1"},
        {"long path not made whole", L"C:" + deep, L"", L"C:" + deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pathForCreateFile(c.given, c.full), c.expected);
    }
}
