# Sourced by the desktops checks, which start the program as a Wayland client
# of a real desktop's compositor. Each check defines fail MESSAGE (what it
# shows of its logs) and calls, in this order:
#   skip_if_passed STAMP PROGRAM CHECK_SCRIPT COMPOSITOR
#       exits 77 when the program's bytes, the check's scripts, the compositor
#       and the installed packages are those of its last pass; sets $stamp and
#       $digest, which record_pass STAMP DIGEST takes at the end
#   make_work NAME
#       a private folder, $work, removed at exit (KEEP_WORK=1 keeps it) with
#       every process in $pids, ended newest first
#   start_x_server SCREEN, start_session_bus, start_program PROGRAM (sets
#   $app), until_true, ended

DESKTOPS_COMMON=$(readlink -f "${BASH_SOURCE[0]}")
XSESSION=$(dirname "$DESKTOPS_COMMON")/../support/xsession.py
WAYLAND_LOG=$(dirname "$DESKTOPS_COMMON")/wayland_log.py
REMOTE_KEYS=$(dirname "$DESKTOPS_COMMON")/remote_keys.py
source "$(dirname "$DESKTOPS_COMMON")/../support/unchanged_since_pass.sh"

skip_if_passed() {
    stamp=$1
    # The compositor by its bytes, not by what --version says: KWin 6.3 says
    # an address first, another at each start.
    local compositor
    compositor=$(command -v "$4") || compositor=$4
    digest=$(inputs_digest --no-sources "$2" "$3" "$DESKTOPS_COMMON" "$XSESSION" "$WAYLAND_LOG" "$REMOTE_KEYS" \
             "$compositor")
    skip_if_unchanged "$stamp" "$digest"
}

make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
    chmod 700 "$work"
    pids=()  # started here, newest last
    trap cleanup EXIT
    trap 'exit 1' INT TERM
}

cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    [ -n "${KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}

# until_true SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

# ended PID: the process is gone, or a zombie waiting for us.
ended() {
    ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1")" = Z ]
}

# A private X server (Xvfb) with one SCREEN, on a free display, exported as
# DISPLAY and ended with the rest.
start_x_server() {
    read -r xvfb DISPLAY < <(python3 "$XSESSION" "$work/xvfb.log" "$1") || fail "Xvfb did not start"
    pids+=("$xvfb")
    export DISPLAY
}

# A session bus of its own for the compositor, ended with it.
start_session_bus() {
    dbus-daemon --session --fork --nopidfile --address="unix:path=$work/bus" --print-pid=4 4>"$work/bus.pid" ||
        fail "dbus-daemon did not start"
    pids+=($(cat "$work/bus.pid"))
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
}

# Debian's kwin_wayland carries a file capability (cap_sys_resource) that a
# container refuses to exec; a copy has none. Prints the copy's path.
copy_of_kwin() {
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland" && echo "$work/kwin_wayland"
}

# The program as a native Wayland client with no input method; its output in
# $work/program.log.
start_program() {
    QT_QPA_PLATFORM=wayland QT_IM_MODULE=none "$1" >"$work/program.log" 2>&1 &
    app=$!
    pids+=($app)
}
