#!/usr/bin/env bash
# Measures the program against a bare Qt main window of the same size with the
# same menu bar (the toolkit's floor for this window), on a private X server
# (Xvfb): the time from starting the process to its window being mapped and its
# resident memory once the window is up, with a naive build of the window
# (Qt's default font, a JPEG title picture, no icons) as a second reference;
# then which bytes of the image File > Open and File > Save touch, for a
# 32 KiB and an 8 MiB image.
#
#   bash bench/run.sh [BUILD_DIR]
#
#   BUILD_DIR   Release build tree; also BENCH_BUILD_DIR; default build/bench
#   RUNS        start-ups of each program, interleaved (default 20)
#   SETTLE_MS   wait between the map and reading the memory (default 500)
#
# The latest figures and how they are measured: BENCHMARKS.md.
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

BENCH_PACKAGES=(libx11-dev xvfb xdotool strace python3 imagemagick)
BUILD=$(realpath -m "${1:-${BENCH_BUILD_DIR:-$ROOT/build/bench}}")
RUNS=${RUNS:-20}
SETTLE_MS=${SETTLE_MS:-500}
TITLE="MORVANE GB ROM SIMPLE HACKER"
PYTHON=/usr/bin/python3
REPORT="$ROOT/bench/report.py"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/morvane-bench.XXXXXX")
PIDS=()  # every process started here and not yet waited for

forget() {
    local kept=() pid
    for pid in "${PIDS[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    PIDS=("${kept[@]}")
}

cleanup() {
    local i
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do  # newest first: the program before strace before Xvfb
        kill "${PIDS[i]}" 2>/dev/null || true
        wait "${PIDS[i]}" 2>/dev/null || true
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# wait_until SECONDS WHAT COMMAND...: runs COMMAND every 20 ms until it succeeds.
wait_until() {
    local deadline=$((SECONDS + $1)) what=$2
    shift 2
    until "$@" >/dev/null; do
        if ((SECONDS >= deadline)); then
            echo "bench: gave up waiting for $what" >&2
            return 1
        fi
        sleep 0.02
    done
}

# Prints the id of the mapped window whose title matches the regular expression.
window_named() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
    [ -n "$id" ] && echo "$id"
}

ensure_writable "$BUILD"
ensure_packages "${BUILD_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

echo "Building $BUILD (Release)..."
if ! { cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMORVANE_SANITIZE=OFF -DMORVANE_BENCH=ON \
       && cmake --build "$BUILD" -j"$JOBS" --target morvane-rom-hacker bare-window naive-window map-timer; } >"$WORK/build.log" 2>&1; then
    cat "$WORK/build.log" >&2
    exit 1
fi
PROGRAM="$BUILD/morvane-rom-hacker"
BARE="$BUILD/bench/bare-window"
NAIVE="$BUILD/bench/naive-window"
TIMER="$BUILD/bench/map-timer"

# A private X server on a free display, and an environment the same for both programs.
read -r xvfb DISPLAY < <("$PYTHON" "$ROOT/tests/support/xsession.py" "$WORK/xvfb.log" 1280x1024x24) \
    || { echo "bench: Xvfb did not start" >&2; exit 1; }
PIDS+=("$xvfb")
export DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$WORK/runtime"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus"  # no bus, and no bus started for us
unset WAYLAND_DISPLAY QT_SCALE_FACTOR QT_FONT_DPI
mkdir -m 700 "$XDG_RUNTIME_DIR"

echo
echo "MORVANE GB ROM SIMPLE HACKER against the bare menu window, $(date '+%Y-%m-%d %H:%M')"
echo "Machine: $(nproc) cores, $(. /etc/os-release && echo "$PRETTY_NAME"), Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null | cut -d+ -f1), Xvfb $DISPLAY 1280x1024x24"
echo "Build: $BUILD"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine widens the spread)"
echo

# --- Start-up and memory ------------------------------------------------------
# time_one NAME BINARY: one start under map-timer, its line appended to NAME.txt.
time_one() {
    "$TIMER" --settle-ms "$SETTLE_MS" --log "$WORK/$1.log" -- "$2" >>"$WORK/$1.txt" &
    local pid=$!
    PIDS+=("$pid")
    wait "$pid"
    forget "$pid"
}

printf 'Starting each program %d times, interleaved ' "$RUNS"
time_one warmup "$PROGRAM"
time_one warmup "$BARE"
time_one warmup "$NAIVE"
for ((run = 0; run < RUNS; run++)); do
    time_one program "$PROGRAM"
    time_one bare "$BARE"
    time_one naive "$NAIVE"
    printf .
done
echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$PYTHON" "$REPORT" startup "$WORK/program.txt" "$WORK/bare.txt" "$WORK/naive.txt" "$SETTLE_MS"

# --- File work on the image ---------------------------------------------------
# make_image PATH BYTES: filler bytes, with the game's original values at 0x3BA, 0x38 and 0x696A.
make_image() {
    "$PYTHON" - "$1" "$2" <<'EOF'
import sys
path, size = sys.argv[1], int(sys.argv[2])
image = bytearray(bytes(range(256)) * (size // 256))
image[0x3BA], image[0x38], image[0x696A] = 0xAF, 0x00, 0x35
open(path, "wb").write(image)
EOF
}

calls_on_image() {  # calls_on_image TRACE_DIR IMAGE CALL-REGEX
    cat "$1"/t.* 2>/dev/null | grep -F "<$2>" | grep -cE "^($3)\(" || true
}
dialog_gone() { ! window_named '^Open$' >/dev/null; }
reads_done() { (($(calls_on_image "$1" "$2" 'read|pread64|readv|preadv|preadv2') >= 8)); }
synced() { (($(calls_on_image "$1" "$2" 'fsync|fdatasync|sync_file_range') >= 1)); }

# Every call that can name the image or use a descriptor open on it. Only these stop
# the program (--seccomp-bpf); its event loop's poll and socket calls run untraced.
TRACED=%file,%fstat,read,pread64,readv,preadv,preadv2,write,pwrite64,writev,pwritev,pwritev2
TRACED+=,lseek,mmap,fsync,fdatasync,sync_file_range,ftruncate,fallocate,fadvise64,readahead
TRACED+=,sendfile,copy_file_range,splice,tee,close,dup,dup2,dup3,fcntl,ioctl,flock
TRACED+=,io_uring_setup,io_uring_enter,io_uring_register

# open_and_save LABEL BYTES: Open then Save of a fresh image under strace, driven by keystrokes.
open_and_save() {
    local dir="$WORK/files-$1" image window dialog strace_pid program_pid
    mkdir -p "$dir/trace" "$dir/images"
    image="$dir/images/image-$1.gb"
    make_image "$image" "$2"
    cp "$image" "$dir/original.bin"

    # Started in its own folder, so the file dialog opens on a quiet one.
    (cd "$dir" && exec strace -ff -y -x -s 4 --seccomp-bpf -o "$dir/trace/t" -e trace="$TRACED" "$PROGRAM") \
        >"$dir/program.log" 2>&1 &
    strace_pid=$!
    PIDS+=("$strace_pid")
    if ! wait_until 30 "the window" window_named "^$TITLE\$"; then
        cat "$dir/program.log" >&2
        exit 1
    fi
    window=$(window_named "^$TITLE\$")
    program_pid=$(xdotool getwindowpid "$window")
    PIDS+=("$program_pid")

    xdotool windowfocus --sync "$window"
    xdotool key alt+f o
    wait_until 15 "the Open dialog" window_named '^Open$'
    dialog=$(window_named '^Open$')
    xdotool windowfocus --sync "$dialog"
    # Should a keystroke get lost (the name completer's list opens and closes while the
    # path is typed), Return takes the dialog into a folder instead: type the path again.
    local try
    for try in 1 2 3; do
        if ((try > 1)); then
            echo "bench: the Open dialog is still there; typing the path again" >&2
            xdotool windowfocus --sync "$dialog"
            xdotool key ctrl+a
        fi
        xdotool type --delay 5 -- "$image"
        xdotool key Return
        wait_until 5 "the Open dialog to close" dialog_gone 2>/dev/null && break
    done
    wait_until 15 "the image to be read" reads_done "$dir/trace" "$image" || true

    xdotool windowfocus --sync "$window"
    xdotool key alt+f s
    wait_until 15 "the image to be saved" synced "$dir/trace" "$image" || true
    sleep 0.3  # anything the program does right after the save is traced too

    kill "$program_pid"
    wait "$strace_pid" || true  # strace ends with the program it traces
    forget "$program_pid"
    forget "$strace_pid"
    FILE_RUNS+=("$1:$dir/trace:$image:$dir/original.bin")
}

FILE_RUNS=()
echo "Opening and saving a 32 KiB and an 8 MiB image under strace..."
open_and_save "32KiB" $((32 * 1024))
open_and_save "8MiB" $((8 * 1024 * 1024))
echo
"$PYTHON" "$REPORT" files "${FILE_RUNS[@]}" || echo "File work: target missed, see above."
