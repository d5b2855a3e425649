/* What the installer check needs of a Windows process besides the program
   (check_installer.py builds it with MinGW-w64 and runs it under Wine):

     wine_helper hold FILE          opens FILE sharing only reading, as a
                                    process running it or scanning it does:
                                    nobody may delete or overwrite it; prints
                                    "holding", and lets go at the end of its
                                    standard input
     wine_helper deny-mutex NAME    holds the named mutex NAME with a DACL that
                                    leaves this user out, as the program run
                                    as administrator or as another user does;
                                    prints "holding, denied here" once it found
                                    OpenMutexW refused, and lets go at the end
                                    of its standard input
     wine_helper trace PROGRAM [ARGUMENT...]
                                    runs "PROGRAM" ARGUMENT... as Windows'
                                    Settings runs a command line, and prints
                                    "started ID PATH" and "exited ID STATUS"
                                    for it and every process it starts, until
                                    the last of them outside the Windows
                                    folder (Wine's own desktop process is in
                                    it) has ended

   It exits 0 when it did what was asked, otherwise 1 with the reason. */
#include <windows.h>
#include <sddl.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

static int failed(const char* what)
{
    printf("%s: error %lu\n", what, GetLastError());
    return 1;
}

static void waitForEndOfInput(void)
{
    char buffer[64];
    DWORD got;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
}

static int hold(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return failed("cannot open the file");
    printf("holding\n");
    fflush(stdout);
    waitForEndOfInput();
    CloseHandle(file);
    return 0;
}

static int denyMutex(const wchar_t* name)
{
    /* Owned by SYSTEM, open to SYSTEM alone: Wine lets an owner or a denied
       user still wait on a mutex, but not a user the DACL leaves out. */
    PSECURITY_DESCRIPTOR descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:P(A;;GA;;;SY)", SDDL_REVISION_1,
                                                              &descriptor, NULL))
        return failed("cannot make the security descriptor");
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(&attributes, FALSE, name);
    if (!mutex)
        return failed("cannot create the mutex");
    /* Without the refusal the installer would see the mutex as an ordinary
       running program, and the check would prove nothing. */
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (opened || GetLastError() != ERROR_ACCESS_DENIED) {
        printf("this user may open the mutex: Wine does not refuse it (error %lu)\n", GetLastError());
        return 1;
    }
    printf("holding, denied here\n");
    fflush(stdout);
    waitForEndOfInput();
    CloseHandle(mutex);
    return 0;
}

static void printPath(const char* event, DWORD id, HANDLE process)
{
    wchar_t path[32768];
    DWORD size = sizeof path / sizeof path[0];
    char text[4 * 32768];
    if (!QueryFullProcessImageNameW(process, 0, path, &size))
        wcscpy(path, L"?");
    if (!WideCharToMultiByte(CP_UTF8, 0, path, -1, text, sizeof text, NULL, NULL))
        strcpy(text, "?");
    printf("%s %lu %s\n", event, id, text);
    fflush(stdout);
}

static BOOL inWindowsFolder(HANDLE process)
{
    wchar_t path[32768], windows[MAX_PATH];
    DWORD size = sizeof path / sizeof path[0];
    UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    return QueryFullProcessImageNameW(process, 0, path, &size) && length > 0
           && _wcsnicmp(path, windows, length) == 0 && path[length] == L'\\';
}

static int trace(int count, wchar_t** arguments)
{
    static wchar_t line[32768];
    /* The program quoted, the rest as it is: the way an uninstall entry's
       command line is written. */
    _snwprintf(line, 32767, L"\"%ls\"", arguments[0]);
    for (int i = 1; i < count; ++i) {
        wcsncat(line, L" ", 32767 - wcslen(line));
        wcsncat(line, arguments[i], 32767 - wcslen(line));
    }
    STARTUPINFOW startup = {.cb = sizeof startup};
    PROCESS_INFORMATION started;
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, DEBUG_PROCESS, NULL, NULL, &startup, &started))
        return failed("cannot start it");
    /* Wine's desktop process may outlive the rest: left running on exit. */
    DebugSetProcessKillOnExit(FALSE);
    enum { MOST = 64 };
    DWORD watched[MOST];
    int watching = 0;
    for (;;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, INFINITE))
            return failed("cannot follow it");
        DWORD how = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            printPath("started", event.dwProcessId, event.u.CreateProcessInfo.hProcess);
            if (!inWindowsFolder(event.u.CreateProcessInfo.hProcess) && watching < MOST)
                watched[watching++] = event.dwProcessId;
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            printf("exited %lu %lu\n", event.dwProcessId, event.u.ExitProcess.dwExitCode);
            fflush(stdout);
            for (int i = 0; i < watching; ++i)
                if (watched[i] == event.dwProcessId)
                    watched[i] = watched[--watching];
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            /* The breakpoint each new process starts with is the debugger's;
               any other exception is the process's own to handle. */
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                how = DBG_EXCEPTION_NOT_HANDLED;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, how);
        if (watching == 0)
            return 0;
    }
}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && wcscmp(argv[1], L"hold") == 0)
        return hold(argv[2]);
    if (argc == 3 && wcscmp(argv[1], L"deny-mutex") == 0)
        return denyMutex(argv[2]);
    if (argc >= 3 && wcscmp(argv[1], L"trace") == 0)
        return trace(argc - 2, argv + 2);
    printf("usage: wine_helper hold FILE | deny-mutex NAME | trace PROGRAM [ARGUMENT...]\n");
    return 1;
}
