#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Debian packages as Debian builds and tests its own, one step a
command, each leaving its results in a folder of the build (--work) for the
steps after it:

  source                    the source package (.dsc and tarball) made by
                            dpkg-source from a copy of the sources, in
                            WORK/source
  root SUITE ARCH           the clean root's tarball (scripts/sbuild-root)
  sbuild SUITE ARCH         sbuild builds the source package in that root
                            (unshare mode), into WORK/SUITE-ARCH
  unshare SUITE ARCH        autopkgtest's piped-entries test of that build's
                            package, in that root (unshare server)
  testbed                   the QEMU testbed of Debian 12 (scripts/qemu-testbed)
  qemu                      autopkgtest's real-ports test of the bookworm amd64
                            package, as root in the QEMU testbed (qemu server)

Each needs root and Debian's archive; a step whose inputs a step before it
did not leave fails saying which."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

from support.sources import copy_sources


def run(command: list, log: Path, cwd=None) -> int:
    """command with its output in log, the log's end shown when it fails."""
    print("running:", " ".join(map(str, command)), flush=True)
    with open(log, "w") as out:
        status = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT,
                                cwd=cwd).returncode
    if status:
        sys.stdout.write(log.read_text(errors="replace")[-20000:])
        print(f"{command[0]} ended with status {status}; its whole output is in {log}")
    return status


def found(pattern: str, made_by: str) -> str:
    hits = sorted(glob.glob(pattern))
    if not hits:
        raise SystemExit(f"no {os.path.basename(pattern)} in {os.path.dirname(pattern)}: "
                         f"{made_by} has not made it")
    return hits[0]


def source(args) -> int:
    folder = args.work / "source"
    shutil.rmtree(folder, ignore_errors=True)
    tree = folder / "porttime"
    copy_sources(args.source.resolve(), tree)
    return run(["dpkg-source", "-b", "porttime"], folder / "dpkg-source.log", cwd=folder)


def tarball(args) -> str:
    return str(args.work / "roots" / f"{args.suite}-{args.arch}.tar")


def root(args) -> int:
    return run([args.source / "scripts/sbuild-root", args.suite, args.arch,
                "--dir", args.work / "roots"], args.work / f"root-{args.suite}-{args.arch}.log")


def sbuild(args) -> int:
    dsc = found(str(args.work / "source/*.dsc"), "the source step")
    out = args.work / f"{args.suite}-{args.arch}"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    return run(["sbuild", "--chroot-mode=unshare", f"--chroot={tarball(args)}",
                f"--dist={args.suite}", f"--arch={args.arch}", "--no-source", "--no-arch-all",
                "--no-run-lintian", "--no-run-autopkgtest", f"--build-dir={out}", dsc],
               out / "sbuild.out")


# autopkgtest's status when the testbed, not the test, failed.
TESTBED_FAILURE = 16


def autopkgtest(args, test: str, options: list, server: list) -> int:
    dsc = found(str(args.work / "source/*.dsc"), "the source step")
    deb = found(str(args.work / f"{args.suite}-{args.arch}/porttime_*_{args.arch}.deb"),
                f"sbuild of {args.suite} {args.arch}")
    command = ["autopkgtest"] + options + [f"--test-name={test}", deb, dsc, "--"] + server
    log = args.work / f"autopkgtest-{test}-{args.suite}-{args.arch}.log"
    status = run(command, log)
    if status == TESTBED_FAILURE:
        # The qemu server gives a guest under TCG a few seconds for each of
        # its shell's prompts, which a loaded machine can miss: once more.
        print("the testbed failed, not the test; trying once more", flush=True)
        status = run(command, log)
    return status


def testbed_folder(args) -> Path:
    return args.work / "qemu"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("step", choices=["source", "root", "sbuild", "unshare", "testbed", "qemu"])
    parser.add_argument("suite", nargs="?", default="bookworm")
    parser.add_argument("arch", nargs="?", default="amd64")
    args = parser.parse_args()
    args.source = args.source.resolve()
    args.work = args.work.resolve()
    if os.geteuid() != 0:
        print("skipped: the clean roots need root")
        return 77
    args.work.mkdir(parents=True, exist_ok=True)
    if args.step == "source":
        return source(args)
    if args.step == "root":
        return root(args)
    if args.step == "sbuild":
        return sbuild(args)
    if args.step == "unshare":
        # -U: the roots keep no package lists, and autopkgtest's apt needs
        # them to install what it sets up the testbed with.
        return autopkgtest(args, "piped-entries", ["-U"],
                           ["unshare", "--release", args.suite, "--arch", args.arch,
                            "--tarball", tarball(args)])
    if args.step == "testbed":
        return run([args.source / "scripts/qemu-testbed", "bookworm", "--dir", testbed_folder(args)],
                   args.work / "testbed.log")
    bed = testbed_folder(args) / "bookworm-amd64"
    # The guest boots Debian's kernel and systemd under TCG: on two loaded
    # cores that takes minutes, where the qemu server waits 60 s for the
    # login prompt unless told; the test's own timeout bounds the wait.
    return autopkgtest(args, "real-ports", [],
                       ["qemu", "--timeout-reboot=900", f"--qemu-command={bed}/qemu",
                        str(bed / "image.ext4")])


if __name__ == "__main__":
    sys.exit(main())
