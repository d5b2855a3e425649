// A Qt style plugin in name only, for the checks under Wine: it offers the
// styles the program asks Qt for, so that Qt loads it from any folder it
// searches for plugins, and once loaded it leaves a file named after itself
// in the user's temporary folder. It makes no style (its instance is a bare
// object), so a program that loads it goes on with its own.
#include <QObject>

#include <windows.h>

#include <string>

class PluginMarker : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "PluginMarker.json")
};

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t dll[MAX_PATH] = {};
    wchar_t temp[MAX_PATH] = {};
    GetModuleFileNameW(self, dll, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    std::wstring name = dll;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    const std::wstring marker = std::wstring(temp) + L"loaded-" + name + L".txt";
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, dll, DWORD(wcslen(dll) * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
    }
    return TRUE;
}

#include "PluginMarker.moc"
