#pragma once

// How the Windows file layer names a file to CreateFileW. Plain string work
// with no system call, so that it is tested on every system.

#include <string>
#include <string_view>

// The path CreateFileW is given for `given`, at any length; `full` is `given`
// made whole by GetFullPathNameW ("/" made "\", "." and ".." resolved, a
// relative path joined to the current folder), or empty if that failed.
//
// A path is limited to MAX_PATH (260) characters with its terminating zero
// unless it has the extended form \\?\, or the program declares itself long-path
// aware and the system allows it; an image deep in a folder tree can be longer.
// The extended form is taken as it is, with nothing resolved, so a long path
// gets it only once made whole: C:\... becomes \\?\C:\..., and a share
// \\server\share\... becomes \\?\UNC\server\share\.... A path already in the
// extended or device form (\\?\, \\.\, or written with "/" as //?/, //./) is
// left in that form. A short path, and one that could not be made whole, goes
// as given: CreateFileW resolves it as every other program's paths.
std::wstring pathForCreateFile(std::wstring_view given, std::wstring_view full);
