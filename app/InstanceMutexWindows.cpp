#include "InstanceMutex.h"

#include <windows.h>

#include <string>

void holdInstanceMutex(const char* appId)
{
    std::wstring name = L"Local\\";
    for (const char* c = appId; *c != '\0'; ++c) {
        name += static_cast<wchar_t>(*c);  // the id is ASCII
    }
    // Never closed: the handle goes with the process.
    CreateMutexW(nullptr, FALSE, name.c_str());
}
