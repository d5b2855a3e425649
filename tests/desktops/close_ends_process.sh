#!/usr/bin/env bash
# Starts the program ROUNDS times as a native Wayland client of a desktop's
# compositor, with every core kept busy, and each time, as a user would, opens
# and closes the File menu and closes the window: Alt+F4 under mutter and
# KWin, a click on the close button Qt draws under Weston. Each key is pressed
# once, when the program's own Wayland log (WAYLAND_DEBUG) shows that its
# window or menu has the keyboard; nothing is pressed again. A round fails
# when the window does not go, when the process is still running some seconds
# after its window went away, or when it ends with a status other than 0; the
# stacks of the first process left behind are shown. Prints the rounds run and
# how many ended with status 0.
#
# mutter runs nested in a private X server where it can (mutter 48 and
# before), else headless, its keys sent through its remote desktop interface
# on D-Bus; KWin and Weston run nested in the X server.
# Skipped (exit 77) when the program, these scripts and the compositor are the
# ones of its last pass.
#
#   close_ends_process.sh mutter|kwin|weston PROGRAM [ROUNDS]
#
#   SCREENSHOTS=DIR  the first round's window, and its open menu where the
#                    compositor is in the X server, saved there
#   GRACE_SECONDS    how long a closed window's process may take to end (8)
set -u
compositor=$1 program=$2 rounds=${3:-60}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
compositor_program=$compositor
[ "$compositor" = kwin ] && compositor_program=kwin_wayland
# A pass of so many rounds says nothing of more.
skip_if_passed "$(dirname "$program")/close-ends-$compositor-$rounds-rounds-last-pass" \
               "$program" "${BASH_SOURCE[0]}" "$compositor_program"
grace=${GRACE_SECONDS:-8}
make_work close-ends

fail() {
    echo "close_ends_process: $*" >&2
    [ -f "$work/compositor.log" ] && { echo "--- compositor's log ---" >&2; tail -n 30 "$work/compositor.log" >&2; }
    exit 1
}

export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=wayland-close-test
unset WAYLAND_SOCKET DISPLAY
start_session_bus

mode=nested
[ "$compositor" = mutter ] && ! mutter --help 2>&1 | grep -q -- --nested && mode=headless
if [ "$mode" = nested ]; then
    start_x_server 1280x1024x24
    # Outside the compositor's window, which it enters once that is up.
    xdotool mousemove 1200 1000
fi

case $compositor/$mode in
mutter/nested)
    MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768 \
        mutter --wayland --nested --no-x11 --wayland-display="$WAYLAND_DISPLAY" >"$work/compositor.log" 2>&1 &
    ;;
mutter/headless)
    mutter --wayland --headless --no-x11 --virtual-monitor 1024x768 --wayland-display="$WAYLAND_DISPLAY" \
        >"$work/compositor.log" 2>&1 &
    ;;
kwin/nested)
    kwin=$(copy_of_kwin) || fail "could not copy kwin_wayland"
    "$kwin" --x11-display "$DISPLAY" --socket "$WAYLAND_DISPLAY" \
        --width 1024 --height 768 --no-lockscreen >"$work/compositor.log" 2>&1 &
    ;;
weston/nested)
    # No panel (its clock would change the screen), a plain background, and
    # no input method, which would take the keys meant for the window.
    printf '[shell]\npanel-position=none\nbackground-color=0xff203040\nlocking=false\n[input-method]\npath=\n' >"$work/weston.ini"
    weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman --width=1024 --height=768 \
        --socket="$WAYLAND_DISPLAY" --idle-time=0 >"$work/compositor.log" 2>&1 &
    ;;
*) fail "unknown compositor $compositor" ;;
esac
pids+=($!)
until_true 30 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "$compositor did not start"

# --- Keys and the screen ---------------------------------------------------------
if [ "$mode" = headless ]; then
    # A remote desktop session of mutter's: its keys come from a virtual
    # keyboard, held by remote_keys.py.
    coproc keys { python3 "$REMOTE_KEYS" 2>"$work/remote_keys.log"; }
    pids+=($keys_PID)
    read -r -t 30 -u "${keys[0]}" answer && [ "$answer" = ready ] ||
        { cat "$work/remote_keys.log" >&2; fail "mutter's remote desktop session did not start"; }
    keysym() {
        echo "$1 $2" >&"${keys[1]}"
        read -r -t 10 -u "${keys[0]}" answer && [ "$answer" = ok ] ||
            { cat "$work/remote_keys.log" >&2; fail "mutter did not take the key $1"; }
    }
    # press KEYSYM... presses the keys in order and lets them go in reverse.
    press() {
        local key i
        for key in "$@"; do keysym "$key" press; done
        for ((i = $#; i >= 1; i--)); do keysym "${!i}" release; done
    }
    alt=0xffe9 f=0x66 escape=0xff1b f4=0xffc1
    open_menu() {  # as below
        press $alt
        until_true 10 in_log alt-released || fail "round $round: Alt never reached the window"
        keysym $f press
        until_true 30 in_log menu-open || { show_input; fail "round $round: the File menu did not open"; }
        keysym $f release
    }
    close_menu() { press $escape; }
    close_window() { press $alt $f4; }
    shot() { return 0; }  # nothing to look at: no X server
else
    shot() { import -window root "$1" 2>/dev/null; }
    screen_hash() { import -window root rgb:- 2>/dev/null | md5sum; }
    # The pointer waits in the bottom right corner of the compositor's output,
    # out of the window's way: the X server gives the keys to the window
    # under it, the compositor's.
    park_pointer() { xdotool mousemove 1020 764; }
    # Alt alone, then F once the window had Alt let go: the menu bar's own
    # keys. With Alt held as the menu takes the keyboard, mutter 48 never tells
    # the menu that Alt was let go, and Qt takes Escape for Alt+Escape, which
    # leaves the menu open. F is let go once the menu is open: Weston refuses
    # a menu asked for with the press of a key let go since.
    open_menu() {
        xdotool key alt
        until_true 10 in_log alt-released || fail "round $round: Alt never reached the window"
        xdotool keydown f
        until_true 30 in_log menu-open || { show_input; fail "round $round: the File menu did not open"; }
        xdotool keyup f
    }
    close_menu() { xdotool key Escape; }
    if [ "$compositor" = weston ]; then
        # Weston has no key that closes a window: the close button that Qt's
        # decoration draws in the window's top right corner, 18 pixels wide,
        # 8 from the right border and centred in the 30 pixels high title bar,
        # clicked once the window has the pointer. Weston follows the
        # pointer from its second move in its X window.
        close_window() {
            local x_close=$((x + w - 3 - 8 - 9)) y_close=$((y + 15))
            xdotool mousemove $((x_close - 1)) "$y_close" sleep 0.05 mousemove "$x_close" "$y_close"
            until_true 10 in_log pointed || fail "round $round: the pointer never came over the window"
            xdotool click 1
            park_pointer
        }
    else
        close_window() { xdotool key alt+F4; }
    fi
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
        ((w >= 40 && h >= 40)) || return 1  # smaller than a window: the pointer
        echo "$w $h $x $y"
    }
    # The screen shows a window, the same at two looks in a row: it is drawn,
    # its box in $box.
    previous=""
    window_drawn() {
        local now
        now=$(screen_hash)
        [ "$now" != "$empty" ] && [ "$now" = "$previous" ] && box=$(window_box) && return 0
        previous=$now
        return 1
    }
fi
in_log() { python3 "$WAYLAND_LOG" "$work/program.log" "$1"; }
# What the window was told of its state and input, last.
show_input() {
    grep -E 'wl_keyboard[@#][0-9]+\.(enter|leave|key)|wl_pointer[@#][0-9]+\.(enter|leave|button)|xdg_(popup|toplevel)[@#]' \
        "$work/program.log" | tail -n 30 >&2
}

# --- Every core busy while the rounds run ----------------------------------------------
for ((core = 0; core < $(nproc); core++)); do
    sh -c 'while :; do :; done' &
    pids+=($!)
done
busy=$(nproc)

shots=${SCREENSHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"
ended_0=0 left=0 bad_status=0 shown_stacks=0 clicked=0
for ((round = 1; round <= rounds; round++)); do
    WAYLAND_DEBUG=client start_program "$program"
    until_true 60 in_log active || { show_input; fail "round $round: the window never had the keyboard"; }
    # Where the window is drawn: under Weston for its close button, and at the
    # first round to look at it.
    if [ "$mode" = nested ] && { [ "$compositor" = weston ] || [ "$round" -eq 1 ]; }; then
        previous=""
        until_true 30 window_drawn || fail "round $round: the window had the keyboard, but was not drawn"
        read -r w h x y <<<"$box"
        [ -z "$shots" ] || [ "$round" -ne 1 ] || cp "$work/now.png" "$shots/$compositor-window.png"
    fi
    open_menu
    until_true 30 in_log menu-open || { show_input; fail "round $round: the File menu did not open"; }
    [ -z "$shots" ] || [ "$round" -ne 1 ] || { sleep 0.5; shot "$shots/$compositor-menu.png"; }
    close_menu
    if ! until_true 10 in_log focused; then
        # KWin 5.27 now and then gives the keyboard to no window as the menu
        # closes (its leave names no surface, and no enter follows; seen in
        # two of some ten full runs, under load), and then even a click may
        # not bring it back. A user clicks the window then: so does this
        # round, once, and says so, and closes the window all the same; the
        # close and the end are checked as ever. Any other compositor fails
        # here.
        [ "$compositor" = kwin ] && ! in_log menu-open || { show_input; fail "round $round: the File menu did not close, or the keyboard did not come back"; }
        show_input
        echo "round $round: KWin gave the keyboard to no window as the File menu closed; the window clicked, as a user would" >&2
        previous=""
        until_true 30 window_drawn || fail "round $round: the window was not drawn"
        read -r w h x y <<<"$box"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
        park_pointer
        clicked=$((clicked + 1))
        until_true 10 in_log focused ||
            echo "round $round: KWin gave the window clicked no keyboard either; it is closed all the same" >&2
    fi
    close_window
    # Gone when Qt destroyed it, or with the process, which may end first.
    window_gone() { in_log closed || ended "$app"; }
    until_true 10 window_gone || { show_input; fail "round $round: the window was still there 10 s after it was closed"; }
    if until_true "$grace" ended "$app"; then
        wait "$app"
        status=$?
        if [ "$status" -eq 0 ]; then
            ended_0=$((ended_0 + 1))
        else
            bad_status=$((bad_status + 1))
            echo "round $round: the program ended with status $status" >&2
            grep -v -E '[@#][0-9]+\.[a-z_0-9]+\(' "$work/program.log" | tail -n 40 >&2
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
done

. /etc/os-release
qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null)
package=$compositor
[ "$compositor" = kwin ] && package=kwin-wayland
echo "$PRETTY_NAME, Qt $qt, $compositor $(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) ($mode), $busy cores busy:" \
     "$rounds rounds in $SECONDS s, $ended_0 ended with status 0, $left left the process running," \
     "$bad_status ended with another status; the window clicked for the keyboard in $clicked"
[ "$ended_0" -eq "$rounds" ] || exit 1
record_pass "$stamp" "$digest"
