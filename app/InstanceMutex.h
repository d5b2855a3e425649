#pragma once

// Holds a named mutex, Local\<appId>, for as long as the process lives:
// Windows releases it when the process ends, however it ends. The installer
// and the uninstaller look for it and leave the program's files alone while
// it runs. Elsewhere nothing looks for a running program, so there is none.
#ifdef _WIN32
void holdInstanceMutex(const char* appId);
#else
inline void holdInstanceMutex(const char*) {}
#endif
