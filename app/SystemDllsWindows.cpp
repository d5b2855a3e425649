// Windows looks for a DLL a program imports in the program's own folder
// first, unless it is one of Windows' KnownDLLs. The .zip is unpacked
// anywhere, the Downloads folder included, where a web page can leave a
// version.dll: linked into each program for Windows (cmake/Windows.cmake),
// this keeps them to System32.
#include <windows.h>

#include <cstddef>

// The load configuration: its DependentLoadFlags (Reserved1 in MinGW-w64's
// header) tell Windows' loader where to look for the DLLs the program imports.
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 78, "DependentLoadFlags is at offset 78");
extern "C" const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used = {
    .Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64),
    .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
};

// The DLLs that are not KnownDLLs are delay-loaded (cmake/Windows.cmake),
// by LoadLibrary on their first use, which from here on looks in System32
// only: Wine's loader, which ignores the load configuration, keeps to it too.
// Run before every other constructor, before anything can call into them.
__attribute__((constructor(101))) static void loadDllsFromSystem32Only()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
