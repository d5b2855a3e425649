"""Turns what bench/run.sh collected into its report.

    report.py startup PROGRAM.txt BARE.txt NAIVE.txt SETTLE_MS
    report.py files LABEL:TRACE_DIR:IMAGE:ORIGINAL [LABEL:...]

`startup` reads map-timer's lines (map_ms=… rss_kb=… …), one per run.
`files` reads the per-thread logs of `strace -ff -y` and counts every call
that names the image, by path or by a descriptor open on it. The test
tests/core/eight_bytes_test.py reads its trace of a save with file_work too.
"""

import os
import re
import statistics
import sys

# Against the bare menu window, ratio of the medians.
START_TARGET = 1.05
MEMORY_TARGET = 1.06

# The eight bytes the tool is meant to touch, by offset.
EXPECTED_OFFSETS = {0x3BA, 0x38, 0x39, 0x3A, 0x53D5, 0x53D0, 0x21CF, 0x696A}

READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
# Calls that move the image's bytes some other way, or change its length.
OTHER_TRANSFERS = {"mmap", "mmap2", "sendfile", "sendfile64", "copy_file_range", "splice", "tee",
                   "ftruncate", "truncate", "fallocate", "lseek", "_llseek"}
SYNCS = {"fsync", "fdatasync", "sync_file_range"}
OPENS = {"open", "openat", "openat2", "creat", "open_by_handle_at", "name_to_handle_at"}


def parse_runs(path):
    runs = []
    with open(path) as lines:
        for line in lines:
            fields = dict(item.split("=", 1) for item in line.split())
            runs.append({key: float(value) for key, value in fields.items()})
    return runs


def ratio_rows(name, unit, program, bare, naive, target, digits):
    """The median of each program, the program's ratio to the bare window and
    whether it meets the target; then min .. max of each."""
    fmt = f"{{:.{digits}f}}".format
    a, b, c = statistics.median(program), statistics.median(bare), statistics.median(naive)
    ratio = a / b
    tgt = "" if target is None else f"<= {target:.2f}"
    met = "" if target is None else ("yes" if ratio <= target else "NO")
    spread = lambda values: f"{fmt(min(values))} .. {fmt(max(values))}"
    return [
        f"{name + ', median (' + unit + ')':<36}{fmt(a):>16}{fmt(b):>16}{fmt(c):>16}{ratio:>8.3f}{tgt:>10}  {met}",
        f"{'  min .. max':<36}{spread(program):>16}{spread(bare):>16}{spread(naive):>16}",
    ]


def startup(program_path, bare_path, naive_path, settle_ms):
    program, bare, naive = parse_runs(program_path), parse_runs(bare_path), parse_runs(naive_path)
    column = lambda runs, key: [r[key] for r in runs]
    print(f"Start-up and memory: {len(program)} runs of each, interleaved program/bare/naive "
          f"(1 warm-up run of each not counted); memory read {settle_ms} ms after the map")
    print("  bare: a main window of the same size with the same menu bar (File: Open, Save), nothing else")
    print("  naive: the program's form with Qt's default font, a JPEG title picture and no icons")
    print()
    print(f"{'':<36}{'program':>16}{'bare':>16}{'naive':>16}{'ratio':>8}{'target':>10}  met")
    print(f"{'':<36}{'':>16}{'':>16}{'':>16}{'to bare':>8}")
    out = []
    out += ratio_rows("Start to window mapped", "ms", column(program, "map_ms"), column(bare, "map_ms"),
                      column(naive, "map_ms"), START_TARGET, 1)
    out += ratio_rows("Resident size VmRSS", "KiB", column(program, "rss_kb"), column(bare, "rss_kb"),
                      column(naive, "rss_kb"), MEMORY_TARGET, 0)
    out += ratio_rows("  of which RssAnon", "KiB", column(program, "anon_kb"), column(bare, "anon_kb"),
                      column(naive, "anon_kb"), None, 0)[:1]
    out += ratio_rows("  of which RssFile", "KiB", column(program, "file_kb"), column(bare, "file_kb"),
                      column(naive, "file_kb"), None, 0)[:1]
    print("\n".join(line.rstrip() for line in out))
    # Each program run and the bare run after it share the machine's state of the moment,
    # so the median of their ratios is less moved by a slow drift than the ratio of medians.
    paired = statistics.median(a["map_ms"] / b["map_ms"] for a, b in zip(program, bare))
    print(f"{'Start-up, median of paired ratios to bare':<84}{paired:>8.3f}   (for comparison)")
    rss, naive_rss = statistics.median(column(program, "rss_kb")), statistics.median(column(naive, "rss_kb"))
    print(f"{'Resident size against the naive build':<84}{rss / naive_rss:>8.3f}{'<= 1.00':>10}  "
          f"{'yes' if rss <= naive_rss else 'NO'}")
    print()


CALL = re.compile(r"^(?:\d+ +)?(?:[\d:.]+ +)?([a-z_0-9]+)\((.*)$")
RESULT = re.compile(r"\)\s+=\s+(-?\d+|0x[0-9a-f]+)")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def clean_path(text):
    return re.sub(r"/+", "/", text)


def offset_of(call, line):
    """The offset a pread or pwrite names; None for a call that names none."""
    m = re.search(r",\s*(\d+)\)\s+=", line) if call.startswith("p") else None
    return int(m.group(1)) if m else None


def file_work(label, trace_dir, image, original):
    image = os.path.realpath(image)
    tag = "<" + image + ">"
    # sequence: the writes and syncs on the image in the order made, thread by thread:
    # ("write", offset or None) and ("sync", None).
    stats = {"label": label, "opens": [], "reads": [], "writes": [], "syncs": 0, "sequence": [], "transfers": {},
             "other_fd": {}, "by_path": {}, "unparsed": 0}
    for name in sorted(os.listdir(trace_dir)):
        with open(os.path.join(trace_dir, name), errors="replace") as lines:
            for line in lines:
                if image not in clean_path(line):
                    continue
                match = CALL.match(line)
                if not match:
                    stats["unparsed"] += 1
                    continue
                call, rest = match.groups()
                result = RESULT.search(line)
                value = int(result.group(1), 0) if result else -1
                on_fd = re.match(r"\s*-?\d+" + re.escape(tag), rest) is not None
                names_path = any(clean_path(s) == image for s in STRING.findall(rest))
                if call in OPENS and names_path:
                    stats["opens"].append(line.strip())
                elif on_fd and call in READS:
                    stats["reads"].append((value, call, line.strip()))
                elif on_fd and call in WRITES:
                    stats["writes"].append((value, call, line.strip()))
                    stats["sequence"].append(("write", offset_of(call, line)))
                elif on_fd and call in SYNCS:
                    stats["syncs"] += 1
                    stats["sequence"].append(("sync", None))
                elif call in OTHER_TRANSFERS and (tag in line or names_path):
                    stats["transfers"][call] = stats["transfers"].get(call, 0) + 1
                elif on_fd:
                    stats["other_fd"][call] = stats["other_fd"].get(call, 0) + 1
                elif names_path:
                    stats["by_path"][call] = stats["by_path"].get(call, 0) + 1
                elif tag in line:  # the image's descriptor in another argument (dup2, …)
                    stats["transfers"][call] = stats["transfers"].get(call, 0) + 1
                # else: a longer path that only contains the image's, e.g. the dialog trying it
                # relative to its folder

    stats["read_offsets"] = [offset_of(call, line) for _, call, line in stats["reads"]]
    stats["write_offsets"] = [offset_of(call, line) for _, call, line in stats["writes"]]
    with open(image, "rb") as f:
        after = f.read()
    with open(original, "rb") as f:
        before = f.read()
    stats["size_kept"] = len(after) == len(before)
    stats["changed"] = [i for i in range(min(len(after), len(before))) if after[i] != before[i]]
    return stats


def met(stats):
    one_byte = lambda calls: len(calls) == 8 and all(value == 1 for value, _, _ in calls)
    return (len(stats["opens"]) == 1 and one_byte(stats["reads"]) and one_byte(stats["writes"])
            and set(stats["read_offsets"]) == EXPECTED_OFFSETS and set(stats["write_offsets"]) == EXPECTED_OFFSETS
            and not stats["transfers"] and stats["size_kept"]
            and set(stats["changed"]) <= EXPECTED_OFFSETS and stats["syncs"] >= 1)


def files(entries):
    all_stats = [file_work(*entry.split(":", 3)) for entry in entries]
    width = 24
    print("File work on the image: File > Open, then File > Save, under strace -ff -y "
          "(calls naming the image or a descriptor open on it)")
    print()
    print(f"{'':<40}" + "".join(f"{s['label']:>{width}}" for s in all_stats) + "   target")

    def row(name, cells, target=""):
        print((f"{name:<40}" + "".join(f"{c:>{width}}" for c in cells) + f"   {target}").rstrip())

    def calls_bytes(calls):
        return f"{len(calls)} / {sum(max(v, 0) for v, _, _ in calls)}"

    def sizes(calls):
        found = sorted({v for v, _, _ in calls})
        return ",".join(str(v) for v in found) if found else "-"

    def counted(d):
        return ", ".join(f"{k} {v}" for k, v in sorted(d.items())) or "none"

    row("opens of the image", [str(len(s["opens"])) for s in all_stats], "1")
    row("reads on its descriptor: calls / bytes", [calls_bytes(s["reads"]) for s in all_stats], "8 / 8")
    row("  bytes per read", [sizes(s["reads"]) for s in all_stats], "1")
    row("writes on its descriptor: calls / bytes", [calls_bytes(s["writes"]) for s in all_stats], "8 / 8")
    row("  bytes per write", [sizes(s["writes"]) for s in all_stats], "1")
    row("fsync", [str(s["syncs"]) for s in all_stats], ">= 1")
    row("mmap, lseek, truncate, sendfile, ...", [counted(s["transfers"]) for s in all_stats], "none")
    row("other calls on its descriptor", [counted(s["other_fd"]) for s in all_stats], "(no data)")
    row("look-ups by path (file dialog)", [str(sum(s["by_path"].values())) for s in all_stats], "(no data)")
    row("bytes that differ afterwards", [str(len(s["changed"])) for s in all_stats], "<= 8, at the 8 offsets")
    row("length unchanged", ["yes" if s["size_kept"] else "NO" for s in all_stats], "yes")
    row("met", ["yes" if met(s) else "NO" for s in all_stats])
    print()
    for s in all_stats:
        read_at = " ".join("?" if o is None else hex(o) for o in s["read_offsets"])
        write_at = " ".join("?" if o is None else hex(o) for o in s["write_offsets"])
        print(f"  {s['label']}: read at {read_at or '-'}; written at {write_at or '-'}")
        print(f"  {s['label']}: look-ups by path: {counted(s['by_path'])}")
        for line in s["opens"]:
            print(f"  {s['label']}: {line}")
        if s["unparsed"]:
            print(f"  {s['label']}: {s['unparsed']} trace lines naming the image were not understood")
    print()
    return all(met(s) for s in all_stats)


if __name__ == "__main__":
    if sys.argv[1] == "startup":
        startup(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    elif sys.argv[1] == "files":
        sys.exit(0 if files(sys.argv[2:]) else 3)
