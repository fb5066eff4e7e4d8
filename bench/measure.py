# SPDX-License-Identifier: MIT
"""The benchmark of the benchmark: builds porttime for each architecture
(x86_64 with the linux preset, i386 with linux-i686) and boots its QEMU
guest twice, to measure porttime's loops against bare loops on the same port
(bench/loops.py) two ways, a table for each, and then the guest's start
(bench/start.py), a third table:

  counted  the guest's clock counts instructions: instructions per read, the
           least of the repetitions, so a run that no timer interrupt fell
           into. Two runs print the same table, whatever the host's load;
           the goals are judged here:
             fast mode   <= the bare IN loop,
             normal mode <= the bare pread loop;
           on i386 also the pread system call through int $0x80, against
           porttime's normal mode and against the bare vDSO-entry loop.
  wall     the emulated time under TCG, which moves with the host's load:
           nanoseconds per read, the median and the spread of the
           repetitions, and ratios paired per repetition; in the x86_64
           guest also porttime's normal mode for 1000 reads against 1000
           runs of inb (Debian's ioport package; its inb is the host's).
  start    the guest's start to porttime's first prompt against the old
           start (boot.py), side by side: the instructions counted in one
           counted boot of each (they repeat from boot to boot), and the
           wall time from QEMU's start, the median of --start-boots wall
           boots of each, taken in turns; beside them the host's time to
           make the initramfs. The goals: x86_64 at most 0.40 of the old
           start's wall time and under 3 s, i386 at most 0.75.

  bench/run [--arch ARCH]... [--way counted|wall|start]... [--port P]
            [--counted-reads N] [--reads N] [--repetitions R]
            [--start-boots B]

--arch picks the guests (x86_64, i386), --way the tables; both of each when
none is given. bench/run starts this with the tree's root on PYTHONPATH, for
the packages guest and bench.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

from bench.loops import PORTTIME, least_per_read, run_loops
from bench.start import start
from guest.arches import ARCHES, arch
from guest.downloads import kernel_package

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The preset that builds porttime, libdravik.so and bare_loops for a guest's
# architecture.
PRESETS = {"x86_64": "linux", "i386": "linux-i686"}
WAYS = ("counted", "wall", "start")
# The goals of the start, as the most of the old start's wall time, and
# the most seconds.
START_GOALS = {"x86_64": (0.40, 3.0), "i386": (0.75, None)}
# The bare loops of each guest: the i386 kernel has two entries.
BARE = {"x86_64": ("in", "pread"), "i386": ("in", "pread", "int80", "vdso")}
INB_RUNS = 1000
NAMES = {"fast": "porttime fast mode", "normal": "porttime normal mode", "in": "bare IN loop", "pread": "bare pread loop", "int80": "bare int $0x80 loop",
         "vdso": "bare vDSO-entry loop", "inb": f"{INB_RUNS} runs of inb"}
# Each row: the loop, the loop it is measured against, and whether that is
# a goal (ratio <= 1 in counted instructions).
ROWS = [("fast", "in", True), ("normal", "pread", True), ("normal", "int80", False),
        ("vdso", "int80", False)]


def say_failed(failure: subprocess.CalledProcessError) -> None:
    print(f"bench: {' '.join(failure.cmd)} failed", file=sys.stderr)


def build(arch_name: str) -> str:
    """porttime, our library and the bare loops from the architecture's
    preset; returns the build folder."""
    preset = PRESETS[arch_name]
    subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", preset], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", preset)


def shown(value: float) -> str:
    return f"{value:.1f}"


def counted_table(target: str, times: dict, reads: int, port: int, repetitions: int) -> str:
    per = least_per_read(times)
    lines = [f"Counted instructions: port &H{port:X}; {reads} reads per loop; instructions per "
             f"read, the least of {repetitions} runs in one boot; ratio = the loop / the other.",
             "", "| loop | instructions per read | against | instructions per read | ratio | goal |",
             "|---|---:|---|---:|---:|---|"]
    for loop, other, goal in ROWS:
        if other not in BARE[target]:
            continue
        ratio = per[(loop, reads)] / per[(other, reads)]
        verdict = ("≤ 1 " + ("met" if ratio <= 1 else "MISSED")) if goal else ""
        lines.append(f"| {NAMES[loop]} | {shown(per[(loop, reads)])} | {NAMES[other]} | "
                     f"{shown(per[(other, reads)])} | {ratio:.3f} | {verdict} |")
    return "\n".join(lines)


def wall_table(target: str, times: dict, reads: int, port: int, repetitions: int,
               inb_repetitions: int) -> str:
    def per(loop, count):
        return [value / count for value in times[(loop, count)]]

    def spread(loop, count):
        values = per(loop, count)
        return (f"{statistics.median(values):.1f} ({min(values):.1f}–{max(values):.1f})")

    pairs = [(loop, reads, other, reads, "") for loop, other, _ in ROWS if other in BARE[target]]
    if inb_repetitions:
        pairs.append(("normal", INB_RUNS, "inb", INB_RUNS, f", {INB_RUNS} reads"))
    lines = [f"Wall time under TCG: port &H{port:X}; {reads} reads per loop; nanoseconds per "
             f"read, the median (and the least and most) of {repetitions} runs in one boot"
             + (f" ({inb_repetitions} for inb)" if inb_repetitions else "")
             + "; ratio = the loop / the other, the median of the ratios paired per run.", "",
             "| loop | ns per read | against | ns per read | ratio |", "|---|---:|---|---:|---:|"]
    for loop, count, other, other_count, note in pairs:
        ratio = statistics.median(a / b for a, b in zip(per(loop, count), per(other, other_count)))
        ratio_shown = f"{ratio:.4f}" if ratio >= 0.01 else f"1/{1 / ratio:.0f}"
        lines.append(f"| {NAMES[loop]}{note} | {spread(loop, count)} | {NAMES[other]} | "
                     f"{spread(other, other_count)} | {ratio_shown} |")
    return "\n".join(lines)


def start_table(target: str, build_dir: str, args) -> str:
    """The guest's start, the quick one against the old one."""
    programs = {"porttime": os.path.join(build_dir, "porttime"),
                "libdravik.so": os.path.join(build_dir, "libdravik.so"),
                "first_prompt": os.path.join(build_dir, "bench", "first_prompt")}
    starts = ((False, "quick start"), (True, "old start"))
    print(f"bench: booting the {target} guest, its start, 1 counted and {args.start_boots} wall "
          "boots of each way", file=sys.stderr)
    counted = {old: start(target, programs, True, old)["instructions"] for old, _ in starts}
    walls = {old: [] for old, _ in starts}
    for _ in range(args.start_boots):
        for old, _ in starts:
            walls[old].append(start(target, programs, False, old))
    wall = {old: statistics.median(b["wall"] for b in walls[old]) for old, _ in starts}
    lines = [f"The start: from QEMU's start to porttime's first prompt; kernel "
             f"{kernel_package(arch(target))}; instructions in one counted boot, wall time the "
             f"median (and the least and most) of {args.start_boots} boots; the host's time to make "
             "the initramfs beside it.", "",
             "| start | instructions | wall s | host s | entered directly |",
             "|---|---:|---:|---:|---|"]
    for old, name in starts:
        seconds = [b["wall"] for b in walls[old]]
        lines.append(f"| {name} | {counted[old] / 1e6:.1f} M | {wall[old]:.2f} "
                     f"({min(seconds):.2f}–{max(seconds):.2f}) | "
                     f"{statistics.median(b['host'] for b in walls[old]):.2f} | "
                     f"{'yes' if all(b['direct'] for b in walls[old]) else 'no'} |")
    ratio, most = START_GOALS[target]
    share = wall[False] / wall[True]
    met = share <= ratio and (most is None or wall[False] < most)
    goal = f"≤ {ratio:.2f}" + (f" and under {most:.0f} s" if most else "")
    lines.append(f"| quick / old | {counted[False] / counted[True]:.3f} | {share:.3f} | | "
                 f"goal {goal}: {'met' if met else 'MISSED'} |")
    return "\n".join(lines)


def measure(target: str, build_dir: str, way: str, args) -> str:
    """Boots target's guest once (the start: several times) and returns
    the table of way."""
    if way == "start":
        return start_table(target, build_dir, args)
    programs = {"porttime": os.path.join(build_dir, "porttime"),
                "libdravik.so": os.path.join(build_dir, "libdravik.so"),
                "bare_loops": os.path.join(build_dir, "bench", "bare_loops")}
    counted = way == "counted"
    reads = args.counted_reads if counted else args.reads
    runs = [(loop, reads, args.repetitions) for loop in (PORTTIME,) + BARE[target]]
    # A run of inb costs tens of milliseconds in the guest: fewer of them,
    # and only where the package's inb, the host's program, runs.
    inb_repetitions = 0
    if not counted and target == "x86_64":
        inb_repetitions = min(args.inb_repetitions, args.repetitions)
        programs["inb"] = shutil.which("inb") or "/usr/bin/inb"
        runs += [(PORTTIME, INB_RUNS, inb_repetitions), ("inb", INB_RUNS, inb_repetitions)]
    print(f"bench: booting the {target} guest, {way}, {args.repetitions} repetitions",
          file=sys.stderr)
    times = run_loops(target, programs, args.port, runs, counted, args.time_limit)
    if counted:
        return counted_table(target, times, reads, args.port, args.repetitions)
    return wall_table(target, times, reads, args.port, args.repetitions, inb_repetitions)


def main() -> int:
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__.splitlines()[0])
    parser.add_argument("--arch", action="append",
                        help="a guest's architecture, x86_64 or i386 (again for both; "
                        "both when not given)")
    parser.add_argument("--way", action="append", choices=WAYS,
                        help="counted, wall or start (again for more; all when not given)")
    parser.add_argument("--port", type=lambda text: int(text, 0), default=0x80)
    # Counted loops are short enough that the least of a few runs holds no
    # timer interrupt (one falls every 4 million instructions).
    parser.add_argument("--counted-reads", type=int, default=1000)
    parser.add_argument("--reads", type=int, default=100000)
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--inb-repetitions", type=int, default=3)
    parser.add_argument("--start-boots", type=int, default=5)
    parser.add_argument("--time-limit", type=float, default=1200)
    args = parser.parse_args()
    targets = [arch(name).name for name in args.arch] if args.arch else list(ARCHES)
    ways = args.way or list(WAYS)

    try:
        # The packages of both architectures' builds and guests, once.
        subprocess.run([os.path.join(ROOT, "scripts", "deps"), "bench"], check=True,
                       stdout=subprocess.DEVNULL)
        builds = {target: build(target) for target in targets}
    except subprocess.CalledProcessError as failure:
        say_failed(failure)
        return 1
    for number, target in enumerate(targets):
        print(("\n" if number else "") + f"{target} guest, preset {PRESETS[target]}:", flush=True)
        for way in ways:
            print("\n" + measure(target, builds[target], way, args), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
