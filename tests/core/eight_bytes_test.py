"""Open and Save touch the image's eight bytes and nothing else.

    python3 eight_bytes_test.py STRACE SAVE_SETTINGS

Runs save_settings (open, read the cells and save them through RomFile, as
the window's Open and Save do) under `strace -f -y` and holds every call that
names the image, by path or by a descriptor open on it (a dup'd or reopened
one too), to the promise: one open; eight one-byte preads and eight one-byte
pwrites, one at each of the eight offsets; two syncs, in the order that
keeps a save cut short playable: the seven routine and settings bytes, a
sync, the call at 0x3BA, a sync; besides them only
fstat, fcntl and close on the descriptor and stat by path; no other read,
write, seek, truncate, mmap or copy. The file keeps its length and every
byte but the eight. The trace is read by the benchmark's reader
(bench/report.py), which counts the same calls for the window.
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "bench"), os.path.join(HERE, "..", "support")]
import cartridge  # noqa: E402
from report import EXPECTED_OFFSETS, file_work  # noqa: E402

# The cells before (an unpatched image) and after saving level 7, 9 lives,
# energies 99 and 255 and infinite lives: every one of the eight changes.
BEFORE = cartridge.PRISTINE
SIZE = cartridge.SIZE
SETTINGS = ["7", "9", "99", "255", "yes"]
HOOK_SITE = 0x3BA  # the call to the start level, written after the rest is on the disk
AFTER = {0x3BA: 0xFF, 0x38: 0x3E, 0x39: 7, 0x3A: 0xC9, 0x53D5: 9, 0x53D0: 99, 0x21CF: 255, 0x696A: 0x00}

# Calls that only look at the file, not at its bytes.
ALLOWED_ON_DESCRIPTOR = {"fstat", "newfstatat", "statx", "fcntl", "close"}
ALLOWED_BY_PATH = {"stat", "newfstatat", "statx", "execve"}  # execve: the image is an argument


def one_byte_at_each_offset(transfers, offsets, name):
    """transfers: (result, call, line) as file_work gives them; offsets: theirs, None if it names none."""
    problems = []
    if sorted(o for o in offsets if o is not None) != sorted(EXPECTED_OFFSETS) or len(offsets) != 8:
        problems.append(f"{name}: {len(offsets)} calls at "
                        f"{', '.join('?' if o is None else hex(o) for o in offsets)}; "
                        f"want one at each of {', '.join(hex(o) for o in sorted(EXPECTED_OFFSETS))}")
    for result, call, line in transfers:
        if call not in ("pread64", "pwrite64") or result != 1:
            problems.append(f"{name}: not a one-byte transfer at an offset: {line}")
    return problems


def in_playable_order(sequence):
    """sequence: ("write", offset) and ("sync", None) in the order made, as file_work gives them."""
    rest = EXPECTED_OFFSETS - {HOOK_SITE}
    first = [offset for kind, offset in sequence[:7] if kind == "write"]
    if (len(sequence) == 10 and sorted(first) == sorted(rest) and sequence[7][0] == "sync"
            and sequence[8] == ("write", HOOK_SITE) and sequence[9][0] == "sync"):
        return []
    made = " ".join("sync" if kind == "sync" else "?" if offset is None else hex(offset) for kind, offset in sequence)
    return [f"writes and syncs in the order {made}; want the seven routine and settings bytes "
            f"({', '.join(hex(o) for o in sorted(rest))}), a sync, the call at {HOOK_SITE:#x}, a sync"]


def main():
    strace, save_settings = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="morvane-eight-bytes.") as work:
        work = os.path.realpath(work)  # the path strace shows
        image = os.path.join(work, "game.gb")
        original = os.path.join(work, "original.bin")
        trace = os.path.join(work, "trace")
        os.mkdir(trace)
        for path in (image, original):
            with open(path, "wb") as f:
                f.write(cartridge.image(BEFORE))

        # LeakSanitizer cannot run in a process that strace traces.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        run = subprocess.run([strace, "-ff", "-y", "-x", "-qq", "-o", os.path.join(trace, "t"),
                              "-e", "trace=%desc,%file", "-e", "signal=none",
                              save_settings, image, *SETTINGS],
                             env=env, capture_output=True, text=True, timeout=50)
        if run.returncode != 0:
            print(f"save_settings under strace failed ({run.returncode}): {run.stderr.strip()}")
            return 1

        stats = file_work("save", trace, image, original)
        problems = []
        if len(stats["opens"]) != 1:
            problems.append(f"{len(stats['opens'])} opens of the image, want 1: " + " | ".join(stats["opens"]))
        problems += one_byte_at_each_offset(stats["reads"], stats["read_offsets"], "reads")
        problems += one_byte_at_each_offset(stats["writes"], stats["write_offsets"], "writes")
        if stats["syncs"] != 2:
            problems.append(f"{stats['syncs']} syncs, want 2: the settings, then the call to the start level")
        problems += in_playable_order(stats["sequence"])
        for name, counts in (("calls that map, seek, truncate, copy or reopen it", stats["transfers"]),
                             ("other calls on its descriptor",
                              {c: n for c, n in stats["other_fd"].items() if c not in ALLOWED_ON_DESCRIPTOR}),
                             ("other calls naming its path",
                              {c: n for c, n in stats["by_path"].items() if c not in ALLOWED_BY_PATH})):
            if counts:
                problems.append(f"{name}: " + ", ".join(f"{c} {n}" for c, n in sorted(counts.items())))
        if stats["unparsed"]:
            problems.append(f"{stats['unparsed']} trace lines naming the image were not understood")

        with open(image, "rb") as f:
            after = f.read()
        if len(after) != SIZE:
            problems.append(f"the image now holds {len(after)} bytes, want {SIZE}")
        wanted = cartridge.image({**BEFORE, **AFTER})
        wrong = [i for i in range(min(len(after), SIZE)) if after[i] != wanted[i]]
        if wrong:
            problems.append(f"{len(wrong)} bytes differ from the eight saved ones on the original, first at "
                            + ", ".join(f"{i:#x}: {after[i]:#04x} not {wanted[i]:#04x}" for i in wrong[:8]))

        if problems:
            print("Open and Save did not keep to the eight bytes and their order:")
            for problem in problems:
                print("  " + problem)
            print("Trace of the image:")
            for name in sorted(os.listdir(trace)):
                with open(os.path.join(trace, name), errors="replace") as lines:
                    print("".join("    " + line for line in lines if image in line), end="")
            return 1
    print("Open and Save: 1 open, 8 one-byte preads and 8 one-byte pwrites at the eight offsets; the seven "
          "routine and settings bytes, a sync, the call at 0x3ba, a sync; nothing else; length and every other "
          "byte kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
