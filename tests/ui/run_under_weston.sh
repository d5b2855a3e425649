#!/bin/sh
# Runs a command as a client of a headless Weston of its own, with
# QT_QPA_PLATFORM=wayland and no OpenGL, and stops Weston afterwards. Weston's
# log is shown when the command fails.
set -u
runtime=$(mktemp -d "${TMPDIR:-/tmp}/weston-test.XXXXXX") || exit 1
chmod 700 "$runtime"
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --socket=wayland-test \
    --width=1024 --height=768 --idle-time=0 --log="$runtime/weston.log" &
weston=$!
# Weston gets five seconds to end, then is killed: a compositor stuck on its
# way out must not hold up the run.
stop() {
    kill "$weston" 2>/dev/null
    tries=0
    while kill -0 "$weston" 2>/dev/null && [ "$tries" -lt 50 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    if kill -0 "$weston" 2>/dev/null; then
        echo "Weston did not end within five seconds of SIGTERM: killed" >&2
        kill -9 "$weston" 2>/dev/null
    fi
    wait "$weston" 2>/dev/null
    rm -rf "$runtime"
}
trap stop EXIT
trap 'exit 1' INT TERM

tries=0
until [ -S "$runtime/wayland-test" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$weston" 2>/dev/null; then
        echo "Weston did not start:" >&2
        cat "$runtime/weston.log" >&2
        exit 1
    fi
    sleep 0.05
done

# The client draws into shared memory, which Weston's pixman renderer takes,
# and loads no OpenGL. Qt 6.4 would otherwise load its wayland-egl buffer
# integration at the first window, and with it Mesa's software driver, which
# keeps 128 bytes it never frees when it reads the L3 cache layout of an AMD
# Zen processor (on hosts that report it) and is unloaded when the window
# closes, before LeakSanitizer looks: a leak without names to suppress.
XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland \
    QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none "$@"
status=$?
if [ "$status" -ne 0 ]; then
    echo "--- Weston's log ---" >&2
    cat "$runtime/weston.log" >&2
fi
exit "$status"
