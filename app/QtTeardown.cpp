#include "QtTeardown.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QVersionNumber>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <optional>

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

namespace {

// What Qt's Wayland client has been seen to do on the way out:
// - Qt 6.4 to 6.11: ~QWaylandDisplay waits for its event thread, which waits
//   in wl_display_read_events for a read that never comes, and the process
//   stays behind without a window (Debian 12's Qt 6.4.2 and Debian testing's
//   6.11 under mutter and KWin, more often after the File menu was opened and
//   under load; 6.11's window tests under Weston too).
// - Qt 6.4: hiding or destroying a window while its frame callback is being
//   dispatched on the frame event thread destroys the callback twice and
//   wakes a freed wait condition: the process aborts (status 134).
// No Qt is known to end every time, so the version read at run time, which
// may be newer than the one the program was built with (Debian 12's package
// runs on Debian 13's Qt 6.8), meets no bound yet. Once a Qt is shown to end
// every time (the closing check, tests/desktops), name it here.
const std::optional<QVersionNumber> firstQtWhoseTeardownEnds;

bool qtTeardownMayHang()
{
    // Elsewhere the teardown runs: on X11 it hands the clipboard to the
    // desktop's clipboard manager.
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    return !firstQtWhoseTeardownEnds
        || QVersionNumber::fromString(QLatin1String(qVersion())) < *firstQtWhoseTeardownEnds;
}

// Lets the window decide on a close, then ends the process if it accepted,
// while Qt still has the window shown and no frame callback can race its end.
class EndAtClose : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close || !qtTeardownMayHang())
            return false;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        if (event->isAccepted())
            skipQtTeardownWhereItHangs(0);  // the image's file closes with the process
        watched->installEventFilter(this);
        return true;  // the window has had it; its answer stays in the event
    }
};

}  // namespace

void skipQtTeardownWhereItHangs(int status)
{
    if (!qtTeardownMayHang())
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
}

void endAtCloseWhereQtTeardownHangs(QWidget& window)
{
    window.installEventFilter(new EndAtClose(&window));
}
