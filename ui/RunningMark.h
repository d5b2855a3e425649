#pragma once

// Marks the program as running, for as long as the process lives: on Windows
// a named mutex, Local\<appId>, which Windows releases when the process ends,
// however it ends. The installer and the uninstaller look for it and leave the
// program's files alone while it runs. Elsewhere there is nothing to mark.
#ifdef _WIN32
void markRunning(const char* appId);
#else
inline void markRunning(const char*) {}
#endif
