"""The benchmark of the benchmark: boots the QEMU guest of each architecture
once (x86_64 with the linux build, i386 with the linux-i686 build) and
prints, for each, the medians of repeated runs, per read in nanoseconds,
with ratios measured in the same repetition:
  porttime's fast mode   against a bare IN loop on the same port,
  porttime's normal mode against a bare pread loop on /dev/port,
  porttime's normal mode for 1000 reads against 1000 runs of inb (Debian's
  ioport package), each started and awaited with no shell in between (in
  the x86_64 guest only: the package's inb is the host's).

  bench/run [--arch ARCH]... [--port P] [--reads N] [--repetitions R]

--arch picks the guests (x86_64, i386; both when none is given).

bench/run starts this with the tree's root on PYTHONPATH, for the package
guest.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from guest.arches import ARCHES, arch
from guest.boot import boot
from guest.initramfs import PROGRAM_DIR, make_initramfs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The preset that builds porttime for a guest's architecture, and the
# compiler of the bare loops.
BUILDS = {"x86_64": ("linux", "g++"), "i386": ("linux-i686", "i686-linux-gnu-g++")}

FAST_GOAL = 1.02
NORMAL_GOAL = 1.05
INB_RUNS = 1000


def say_failed(failure: subprocess.CalledProcessError) -> None:
    print(f"bench: {' '.join(failure.cmd)} failed", file=sys.stderr)


def build(work: str, arch_name: str) -> str:
    """porttime and our library from the architecture's preset, and the
    bare loops with porttime's optimisation; returns the build folder."""
    preset, compiler = BUILDS[arch_name]
    subprocess.run(["cmake", "--preset", preset], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", preset], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([compiler, "-std=c++20", "-O2", "-o", os.path.join(work, "bare_loops"),
                    os.path.join(ROOT, "bench", "bare_loops.cpp")], check=True)
    return os.path.join(ROOT, "build", preset)


def guest_steps(port: int, reads: int, repetitions: int, inb_repetitions: int) -> str:
    # Odd repetitions run porttime first, even ones the bare loops first, so
    # that neither side always has the warmer caches.
    return f"""
# The milliseconds of porttime's result line for a mode.
result() {{
  grep -o "$1 mode time cost: *[-0-9.]*" "$2" | grep -o '[-0-9.]*$'
}}
porttime_runs() {{
  setsid porttime </bench/main >/tmp/porttime
  echo "=== normal $1 $(result Normal /tmp/porttime)"
  echo "=== fast $1 $(result Fast /tmp/porttime)"
}}
bare_runs() {{
  echo "=== in $1 $(bare_loops in {port} {reads})"
  echo "=== pread $1 $(bare_loops pread {port} {reads})"
}}
for rep in $(seq 1 {repetitions}); do
  if [ $((rep % 2)) = 1 ]; then porttime_runs $rep; bare_runs $rep
  else bare_runs $rep; porttime_runs $rep; fi
  setsid porttime </bench/thousand >/tmp/porttime
  echo "=== thousand $rep $(result Normal /tmp/porttime)"
  if [ $rep -le {inb_repetitions} ]; then
    echo "=== inb $rep $(bare_loops spawn {INB_RUNS} {PROGRAM_DIR}/inb {port:#x})"
  fi
done
"""


def parse(console: str, repetitions: int, inb_repetitions: int) -> dict:
    """The nanoseconds of each measurement's loop, one entry per repetition,
    in repetition order."""
    values = {key: {} for key in ("fast", "normal", "in", "pread", "thousand", "inb")}
    for line in console.splitlines():
        words = line.split()
        if len(words) == 4 and words[0] == "===" and words[1] in values:
            # porttime's results are milliseconds, the bare loops' nanoseconds.
            scale = 1e6 if words[1] in ("fast", "normal", "thousand") else 1
            values[words[1]][int(words[2])] = float(words[3]) * scale
    missing = [k for k, v in values.items()
               if len(v) != (inb_repetitions if k == "inb" else repetitions)]
    if missing:
        raise RuntimeError(f"incomplete measurements ({', '.join(missing)}):\n{console}")
    return {k: [v[r] for r in sorted(v)] for k, v in values.items()}


def table(values: dict, reads: int, port: int) -> str:
    def per(key, count):
        return [v / count for v in values[key]]

    def ratio(a, ca, b, cb):
        return statistics.median(x / y for x, y in zip(per(a, ca), per(b, cb)))

    fast = ratio("fast", reads, "in", reads)
    normal = ratio("normal", reads, "pread", reads)
    rows = [
        ("porttime fast mode", per("fast", reads), "bare IN loop", per("in", reads),
         f"{fast:.4f}", f"≤ {FAST_GOAL:.2f} " + ("met" if fast <= FAST_GOAL else "MISSED")),
        ("porttime normal mode", per("normal", reads), "bare pread loop", per("pread", reads),
         f"{normal:.4f}", f"≤ {NORMAL_GOAL:.2f} " + ("met" if normal <= NORMAL_GOAL else "MISSED")),
    ]
    if values["inb"]:
        inb = ratio("thousand", INB_RUNS, "inb", INB_RUNS)
        rows.append((f"porttime normal mode, {INB_RUNS} reads", per("thousand", INB_RUNS),
                     f"{INB_RUNS} runs of inb", per("inb", INB_RUNS), f"1/{1 / inb:.0f}", ""))
    lines = [f"Port &H{port:X}; {reads} reads per loop; medians of {len(values['in'])} repetitions "
             "in one boot" + (f" ({len(values['inb'])} for inb)" if values["inb"] else "") +
             "; ratio = porttime / the other, "
             "paired per repetition.", "",
             "| porttime | ns per read | against | ns per read | ratio | goal |",
             "|---|---:|---|---:|---:|---|"]
    for ours, ours_ns, theirs, theirs_ns, shown, goal in rows:
        lines.append(f"| {ours} | {statistics.median(ours_ns):.1f} | {theirs} | "
                     f"{statistics.median(theirs_ns):.1f} | {shown} | {goal} |")
    return "\n".join(lines)


def measure(target: str, args) -> str:
    """Builds for target, boots its guest once and returns its table, or
    "" after saying which build step failed."""
    # The ioport package's inb is the host's, an x86_64 program.
    inb_repetitions = min(args.inb_repetitions, args.repetitions) if target == "x86_64" else 0
    with tempfile.TemporaryDirectory(prefix="porttime-bench-") as work:
        try:
            build_dir = build(work, target)
        except subprocess.CalledProcessError as failure:
            say_failed(failure)
            return ""
        programs = {"porttime": os.path.join(build_dir, "porttime"),
                    "libdravik.so": os.path.join(build_dir, "libdravik.so"),
                    "bare_loops": os.path.join(work, "bare_loops")}
        if inb_repetitions:
            programs["inb"] = shutil.which("inb") or "/usr/bin/inb"
        entries = {"/bench/main": f"{args.port}\n{args.reads}\n".encode(),
                   "/bench/thousand": f"{args.port}\n{INB_RUNS}\n".encode()}
        initramfs = os.path.join(work, "initramfs.gz")
        make_initramfs(initramfs, programs,
                       guest_steps(args.port, args.reads, args.repetitions, inb_repetitions),
                       entries, arch_name=target)
        print(f"bench: booting the {target} guest, {args.repetitions} repetitions",
              file=sys.stderr)
        console = boot(initramfs, args.time_limit, arch_name=target)
    return table(parse(console, args.repetitions, inb_repetitions), args.reads, args.port)


def main() -> int:
    parser = argparse.ArgumentParser(prog="bench/run", description=__doc__.splitlines()[0])
    parser.add_argument("--arch", action="append",
                        help="a guest's architecture, x86_64 or i386 (again for both; "
                        "both when not given)")
    parser.add_argument("--port", type=lambda text: int(text, 0), default=0x80)
    parser.add_argument("--reads", type=int, default=100000)
    parser.add_argument("--repetitions", type=int, default=9)
    # A run of inb costs tens of milliseconds in the guest: fewer of them.
    parser.add_argument("--inb-repetitions", type=int, default=3)
    parser.add_argument("--time-limit", type=float, default=1200)
    args = parser.parse_args()
    targets = [arch(name).name for name in args.arch] if args.arch else list(ARCHES)

    # The packages of both architectures' builds and guests, once.
    try:
        subprocess.run([os.path.join(ROOT, "scripts", "deps"), "bench"], check=True,
                       stdout=subprocess.DEVNULL)
    except subprocess.CalledProcessError as failure:
        say_failed(failure)
        return 1
    for number, target in enumerate(targets):
        shown = measure(target, args)
        if not shown:
            return 1
        preset = BUILDS[target][0]
        print(("\n" if number else "") + f"{target} guest, preset {preset}:\n\n{shown}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
