// map-timer: starts a program and times it, from outside, until the X server
// maps its top-level window; then, after a fixed settling wait, reads the
// program's memory from /proc, ends it and waits for its window to go.
//
//   map-timer [--settle-ms N] [--timeout-ms N] [--log FILE] -- PROGRAM [ARG...]
//
// Prints one line:
//   map_ms=… rss_kb=… pss_kb=… anon_kb=… file_kb=… hwm_kb=…
//
// The clock starts just before fork() and stops when the MapNotify of a
// top-level, not override-redirect window whose _NET_WM_PID is the child's
// arrives on the root window (SubstructureNotify). The timer sleeps on the X
// connection in between, so it costs the machine nothing while it waits and
// costs the same for every program it starts.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onStopSignal(int) { g_stop = 1; }

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const std::string& message, pid_t child = -1)
{
    std::fprintf(stderr, "map-timer: %s\n", message.c_str());
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::exit(1);
}

long windowPid(Display* display, Window window, Atom netWmPid)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data)
            == Success
        && type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// "Key:   1234 kB" lines of a /proc file, in kB.
std::map<std::string, long> readKbFields(const std::string& path)
{
    std::map<std::string, long> fields;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || line.find(" kB") == std::string::npos)
            continue;
        fields[line.substr(0, colon)] = std::strtol(line.c_str() + colon + 1, nullptr, 10);
    }
    return fields;
}

bool childGone(pid_t child, double deadline)
{
    while (nowMs() < deadline) {
        if (::waitpid(child, nullptr, WNOHANG) == child)
            return true;
        ::usleep(2000);
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    long settleMs = 1000;
    long timeoutMs = 20000;
    const char* logPath = "/dev/null";
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc)
            fail("missing value after " + arg);
        if (arg == "--settle-ms")
            settleMs = std::strtol(argv[++first], nullptr, 10);
        else if (arg == "--timeout-ms")
            timeoutMs = std::strtol(argv[++first], nullptr, 10);
        else if (arg == "--log")
            logPath = argv[++first];
        else
            fail("unknown option " + arg);
    }
    if (first >= argc)
        fail("usage: map-timer [--settle-ms N] [--timeout-ms N] [--log FILE] -- PROGRAM [ARG...]");

    struct sigaction action {};
    action.sa_handler = onStopSignal;  // no SA_RESTART: poll returns early
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the X display");
    const int xfd = ConnectionNumber(display);
    ::fcntl(xfd, F_SETFD, FD_CLOEXEC);
    const Window root = DefaultRootWindow(display);
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    const pid_t child = ::fork();
    if (child < 0)
        fail(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        const int log = ::open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        ::execvp(argv[first], argv + first);
        _exit(127);
    }

    // Wait for the child's top-level window to be mapped.
    Window mapped = None;
    double mappedAt = 0;
    const double deadline = start + static_cast<double>(timeoutMs);
    while (mapped == None) {
        while (mapped == None && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            const double at = nowMs();
            if (windowPid(display, event.xmap.window, netWmPid) == child) {
                mapped = event.xmap.window;
                mappedAt = at;
            }
        }
        if (mapped != None)
            break;
        if (g_stop)
            fail("stopped before the window was mapped", child);
        if (nowMs() > deadline)
            fail("no window mapped within " + std::to_string(timeoutMs) + " ms", child);
        if (::waitpid(child, nullptr, WNOHANG) == child)
            fail(std::string("the program ended before mapping a window: ") + argv[first]);
        pollfd wait{xfd, POLLIN, 0};
        ::poll(&wait, 1, 20);  // woken at once by the X server; the timeout only notices a dead child
    }

    // Let the event loop settle (first paint, fonts, deferred work), then read the memory.
    const double settleUntil = nowMs() + static_cast<double>(settleMs);
    while (!g_stop && nowMs() < settleUntil) {
        ::poll(nullptr, 0, static_cast<int>(settleUntil - nowMs()) + 1);  // a signal ends it early
    }
    if (g_stop)
        fail("stopped", child);
    if (::waitpid(child, nullptr, WNOHANG) == child)
        fail("the program ended while settling");
    const auto status = readKbFields("/proc/" + std::to_string(child) + "/status");
    const auto rollup = readKbFields("/proc/" + std::to_string(child) + "/smaps_rollup");
    auto field = [](const std::map<std::string, long>& fields, const char* key) {
        const auto it = fields.find(key);
        return it == fields.end() ? -1L : it->second;
    };

    // End the program and wait until its window is gone, so the next run finds a clean server.
    ::kill(child, SIGTERM);
    if (!childGone(child, nowMs() + 3000)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    const double destroyDeadline = nowMs() + 3000;
    bool destroyed = false;
    while (!destroyed && nowMs() < destroyDeadline) {
        while (!destroyed && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            destroyed = event.type == DestroyNotify && event.xdestroywindow.window == mapped;
        }
        if (!destroyed) {
            pollfd wait{xfd, POLLIN, 0};
            ::poll(&wait, 1, 20);
        }
    }
    XCloseDisplay(display);

    std::printf("map_ms=%.3f rss_kb=%ld pss_kb=%ld anon_kb=%ld file_kb=%ld hwm_kb=%ld\n", mappedAt - start,
                field(status, "VmRSS"), field(rollup, "Pss"), field(status, "RssAnon"), field(status, "RssFile"),
                field(status, "VmHWM"));
    return 0;
}
