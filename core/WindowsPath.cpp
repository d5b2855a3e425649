#include "WindowsPath.h"

namespace {

constexpr std::size_t kMaxPath = 260;  // MAX_PATH, with the terminating zero

// \\?\ (extended) or \\.\ (device), as the system spells them.
bool hasDevicePrefix(std::wstring_view path)
{
    return path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\");
}

}  // namespace

std::wstring pathForCreateFile(std::wstring_view given, std::wstring_view full)
{
    if (hasDevicePrefix(given))
        return std::wstring(given);
    // Written with "/" (//?/C:/..., //./COM1), it comes back in the system's spelling.
    if (hasDevicePrefix(full))
        return std::wstring(full);
    if (full.empty() || full.size() < kMaxPath)
        return std::wstring(given);
    if (full.starts_with(L"\\\\"))  // \\server\share\...
        return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
    return L"\\\\?\\" + std::wstring(full);
}
