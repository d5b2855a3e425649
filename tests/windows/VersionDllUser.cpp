// A program that imports version.dll the way programs do by default, from
// its own folder first: the planted-DLL check's proof that a version.dll
// beside a program is loaded when nothing keeps the program to System32.
#include <windows.h>

int main()
{
    DWORD handle = 0;
    return GetFileVersionInfoSizeW(L"C:\\windows\\system32\\kernel32.dll", &handle) != 0 ? 0 : 1;
}
