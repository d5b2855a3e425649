#!/usr/bin/env bash
# Starts the program ROUNDS times as a native Wayland client of a compositor
# nested in a private X server, and each time opens and closes the File menu
# and closes the window with Alt+F4, as a user would. Fails if any round's
# process is still running some seconds after its window went away, or ends with
# a status other than 0; the stacks of the first process left behind are shown.
# Skipped (exit 77) when the program, this script and the compositor are the
# ones of its last pass.
#
#   close_ends_process.sh mutter|kwin PROGRAM [ROUNDS]
set -u
compositor=$1 program=$2 rounds=${3:-60}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
compositor_program=$compositor
[ "$compositor" = kwin ] && compositor_program=kwin_wayland
# A pass of so many rounds says nothing of more.
skip_if_passed "$(dirname "$program")/close-ends-$compositor-$rounds-rounds-last-pass" \
               "$program" "${BASH_SOURCE[0]}" "$compositor_program"
grace=${GRACE_SECONDS:-8}  # how long a closed window's process may take to end
make_work close-ends

fail() {
    echo "close_ends_process: $*" >&2
    [ -f "$work/compositor.log" ] && { echo "--- compositor's log ---" >&2; tail -n 30 "$work/compositor.log" >&2; }
    exit 1
}

# A private X server on a free display, for the compositor's window and the keys.
start_x_server 1280x1024x24
export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=wayland-close-test
unset WAYLAND_SOCKET

start_session_bus

case $compositor in
mutter)
    MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768 \
        mutter --wayland --nested --no-x11 --wayland-display="$WAYLAND_DISPLAY" >"$work/compositor.log" 2>&1 &
    ;;
kwin)
    kwin=$(copy_of_kwin) || fail "could not copy kwin_wayland"
    "$kwin" --x11-display "$DISPLAY" --socket "$WAYLAND_DISPLAY" \
        --width 1024 --height 768 --no-lockscreen >"$work/compositor.log" 2>&1 &
    ;;
*) fail "unknown compositor $compositor" ;;
esac
pids+=($!)
until_true 30 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "$compositor did not start"

shot() { import -window root "$1" 2>/dev/null; }
screen_hash() { import -window root rgb:- 2>/dev/null | md5sum; }
# The pointer waits outside the compositor's output, always left through its
# bottom right corner, where the compositor keeps drawing it.
park_pointer() { xdotool mousemove 1020 764 sleep 0.05 mousemove 1200 1000; }
park_pointer
sleep 1
shot "$work/empty.png"
empty=$(screen_hash)
# The box of the screen that differs from the empty screen, as W H X Y.
window_box() {
    shot "$work/now.png" || return 1
    local box
    box=$(convert "$work/empty.png" "$work/now.png" -compose difference -composite -threshold 1% -trim \
          -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    read -r w h x y <<<"$box"
    # Smaller than any window: the pointer drawn a pixel apart.
    ((w >= 40 && h >= 40)) || return 1
    echo "$w $h $x $y"
}
# The screen shows a window, and the same at two looks in a row: the window
# is up and drawn; its box is in $box.
previous=""
window_drawn() {
    local now
    now=$(screen_hash)
    [ "$now" != "$empty" ] && [ "$now" = "$previous" ] && box=$(window_box) && return 0
    previous=$now
    return 1
}
screen_empty() { [ "$(screen_hash)" = "$empty" ] || ! window_box >/dev/null; }

left=0 bad_status=0 shown_stacks=0
for ((round = 1; round <= rounds; round++)); do
    start_program "$program"
    previous=""
    until_true 30 window_drawn || {
        cat "$work/program.log" >&2
        fail "round $round: the window did not appear"
    }
    read -r w h x y <<<"$box"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    xdotool key alt+f
    sleep "${MENU_OPEN:-0.1}"
    xdotool key Escape
    sleep "${CLOSE_AFTER:-0}"
    # The window must go first: a key that went astray (the compositor had
    # not given the window the keyboard yet) is pressed again, after a click.
    closed=0
    for try in 1 2 3; do
        xdotool key alt+F4
        park_pointer
        if until_true 5 eval 'screen_empty || ! kill -0 '$app' 2>/dev/null'; then
            closed=1
            break
        fi
        echo "round $round: the window still shows 5 s after Alt+F4 (try $try)" >&2
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    done
    ((closed)) || fail "round $round: Alt+F4 did not close the window, three times"
    if until_true "$grace" ended "$app"; then
        wait "$app"
        status=$?
        if [ "$status" -ne 0 ]; then
            bad_status=$((bad_status + 1))
            echo "round $round: the program ended with status $status" >&2
            cat "$work/program.log" >&2
        fi
    else
        left=$((left + 1))
        echo "round $round: the program was still running ${grace} s after its window went away" >&2
        if [ "$shown_stacks" -eq 0 ] && command -v gdb >/dev/null; then
            shown_stacks=1
            gdb -p "$app" -batch -ex 'thread apply all bt 8' 2>/dev/null | grep -E '^(Thread|#)' >&2
        fi
        kill -9 "$app"
        wait "$app" 2>/dev/null
    fi
    pids=("${pids[@]:0:${#pids[@]}-1}")
    # The screen is empty again before the next round.
    until_true 10 screen_empty || fail "round $round: the window did not go away"
done

echo "$compositor, $SECONDS s: $left of $rounds rounds left the process running; $bad_status ended with another status than 0"
[ "$left" -eq 0 ] && [ "$bad_status" -eq 0 ] || exit 1
record_pass "$stamp" "$digest"
