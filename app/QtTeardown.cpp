#include "QtTeardown.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define MORVANE_LEAK_SANITIZER 1
#endif
#endif
#ifdef MORVANE_LEAK_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

// Qt 6.4's Wayland plugin sometimes never returns from tearing down its
// connection: ~QWaylandDisplay waits for its event thread, which waits in
// wl_display_read_events for a read that never comes, and the process stays
// behind without a window. Seen with Debian 12's Qt 6.4.2 under mutter and
// KWin, more often after the File menu was opened; no Qt bug report for it was
// found. Bounded to the Qt versions the program is built with (6.4 on Debian
// 12, 6.8 on Debian 13): a later Qt runs its teardown, and the desktops check
// (sixty closes under mutter and KWin, tests/desktops) shows whether it ends.
void skipQtTeardownWhereItHangs(int status)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 9, 0)
    // Elsewhere the teardown runs: on X11 it hands the clipboard to the
    // desktop's clipboard manager.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    std::fflush(nullptr);
#ifdef MORVANE_LEAK_SANITIZER
    // _Exit skips LeakSanitizer's check at exit, so a sanitized build checks
    // here. Qt is still up: what it still references is not seen as leaked,
    // and what its libraries hold where the check cannot see is reported, which
    // the runs under Wayland suppress (tests/support/lsan.supp).
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
#else
    (void)status;
#endif
}
