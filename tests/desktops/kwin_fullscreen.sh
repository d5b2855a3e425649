#!/usr/bin/env bash
# The window made full screen by KWin's own command (as from its window menu),
# not at the window's request: it must fill the screen, and get its own size
# back when KWin restores it; closed by KWin, the program ends with status 0.
# KWin runs headless (its virtual backend); the window is driven and measured
# through KWin's scripting.
# Skipped (exit 77) when the program, this script and KWin are the ones of its
# last pass.
#
#   kwin_fullscreen.sh PROGRAM
set -u
program=$1
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
skip_if_passed "$(dirname "$program")/kwin-fullscreen-last-pass" "$program" "${BASH_SOURCE[0]}" kwin_wayland
make_work kwin-fullscreen

fail() {
    echo "kwin_fullscreen: $*" >&2
    echo "--- KWin's log ---" >&2
    tail -n 30 "$work/kwin.log" >&2
    echo "--- the program's output ---" >&2
    cat "$work/program.log" >&2
    exit 1
}

export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=wayland-fullscreen-test
unset DISPLAY WAYLAND_SOCKET
: >"$work/program.log"
start_session_bus
kwin=$(copy_of_kwin) || fail "could not copy kwin_wayland"
"$kwin" --virtual --socket "$WAYLAND_DISPLAY" --width 1024 --height 768 --no-lockscreen \
    >"$work/kwin.log" 2>&1 &
pids+=($!)
until_true 30 test -S "$work/$WAYLAND_DISPLAY" || fail "KWin did not start"

start_program "$program"

# Runs JavaScript in KWin against the program's window, `w`; what it prints
# lands in KWin's log as "js: ...".
script=0
in_kwin() {
    script=$((script + 1))
    cat >"$work/script$script.js" <<JS
// KWin 6 calls them windows, KWin 5 clients.
const all = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (var i = 0; i < all.length; i++) {
    const w = all[i];
    if (w.caption.indexOf("MORVANE") < 0) continue;
    $1
}
JS
    local id
    id=$(dbus-send --session --print-reply --dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript \
         string:"$work/script$script.js" string:"script$script" 2>/dev/null | awk '/int32/ { print $2 }')
    [ -n "$id" ] || return 1
    # The script's object: /Scripting/Script<id> from KWin 5.27's later
    # releases and in KWin 6, /<id> before.
    dbus-send --session --print-reply --dest=org.kde.KWin "/Scripting/Script$id" org.kde.kwin.Script.run >/dev/null 2>&1 ||
        dbus-send --session --print-reply --dest=org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null 2>&1
}
# Prints the window's size and state, and succeeds when they are the given ones.
window_is() {
    local tag="look$RANDOM"
    # The client's own box (KWin 6); KWin 5's scripts see only the frame.
    in_kwin "const g = w.clientGeometry || w.frameGeometry;
             print(\"$tag \" + g.width + \"x\" + g.height + \" fullScreen=\" + w.fullScreen);" ||
        return 1
    until_true 5 grep -q "$tag" "$work/kwin.log" || return 1
    last=$(grep "$tag" "$work/kwin.log" | sed "s/.*$tag //")
    [ "$last" = "$1" ]
}

# Its own size: 424x192, and more where Qt draws the decorations itself
# (Qt 6.8 when KWin offers none).
last=""
shown_normally() {
    window_is "" 
    [[ $last =~ ^([0-9]+)x([0-9]+)\ fullScreen=false$ ]] &&
        ((BASH_REMATCH[1] >= 424 && BASH_REMATCH[1] < 1024 && BASH_REMATCH[2] >= 192 && BASH_REMATCH[2] < 768))
}
until_true 30 shown_normally || fail "the window did not come up at 424x192 or a little more (last: $last)"
normal=${last% fullScreen=false}  # drawn first without Qt's decorations, then with them
in_kwin "w.fullScreen = true;"
until_true 10 window_is "1024x768 fullScreen=true" || fail "full screen, the window is $last, not 1024x768"
kill -0 "$app" 2>/dev/null || fail "the program ended when made full screen"
in_kwin "w.fullScreen = false;"
until_true 10 shown_normally || fail "restored, the window is $last, not $normal or a little more"
in_kwin "w.closeWindow();"
until_true 10 ended "$app" ||
    fail "the program was still running 10 s after KWin closed its window"
wait "$app"
status=$?
pids=("${pids[@]:0:${#pids[@]}-1}")
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "KWin: $normal, full screen 1024x768, restored ${last% fullScreen=false}, closed with status 0"
record_pass "$stamp" "$digest"
