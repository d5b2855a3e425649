#include "Form1.h"
#include "RunningMark.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_LEAK_CHECK_BEFORE_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define MORVANE_LEAK_CHECK_BEFORE_EXIT 1
#endif
#endif
#ifdef MORVANE_LEAK_CHECK_BEFORE_EXIT
#include <sanitizer/lsan_interface.h>

// Checked while Qt is still up, LeakSanitizer takes for leaks what fontconfig,
// libdbus and libwayland-client hold where it cannot see (offsets in mapped
// caches, say); Qt 6.4's Wayland plugin also leaves some of libwayland-client's
// objects to the end. None of it is the program's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libwayland-client.so\n";
}
#endif

int main(int argc, char* argv[])
{
    markRunning(APP_ID);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(APP_ID));
    int status = 0;
    {
        Form1 window;
        window.show();
        status = app.exec();
    }  // the window is gone and the image closed; every save was synced when it was made

    // Qt 6.4's Wayland plugin sometimes never returns from tearing down its
    // connection: ~QWaylandDisplay waits for its event thread, which waits in
    // wl_display_read_events for a read that never comes, and the process
    // stays behind without a window (seen under mutter and KWin, more often
    // after the File menu was opened). Nothing of the program's is left to
    // finish, so under Wayland it ends here, without Qt's teardown. Elsewhere
    // the teardown runs: on X11 it hands the clipboard to the desktop's
    // clipboard manager.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        std::fflush(nullptr);
#ifdef MORVANE_LEAK_CHECK_BEFORE_EXIT
        // _Exit skips LeakSanitizer's check at exit: a sanitized build checks
        // now, and fails as it would at exit if anything leaked.
        __lsan_do_leak_check();
#endif
        std::_Exit(status);
    }
    return status;
}
