// A version.dll to put beside a program, for the checks under Wine: once
// loaded, it leaves a file named after itself in the user's temporary
// folder. What the program imports from version.dll it forwards to
// kernelbase.dll (PlantedVersionDll.def), where Windows and Wine keep those
// functions, so that a program that loads it still starts.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t dll[MAX_PATH] = {};
    wchar_t temp[MAX_PATH] = {};
    GetModuleFileNameW(self, dll, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    const std::wstring marker = std::wstring(temp) + L"loaded-version.dll.txt";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, dll, DWORD(wcslen(dll) * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}
