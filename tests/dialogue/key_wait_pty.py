#!/usr/bin/env python3
"""The key wait on a real terminal (a pseudo-terminal).

porttime reads its entries from a file and its key from the controlling
terminal. Keys typed before the wait (a letter and an arrow key's escape
sequence) must not end it; a key typed during the wait ends it and is still
in the terminal's queue afterwards; the terminal's mode is restored.
"""
import argparse
import fcntl
import os
import select
import subprocess
import sys
import tempfile
import termios
import time

FIONREAD = termios.FIONREAD


def pending(fd: int) -> int:
    buf = bytearray(4)
    fcntl.ioctl(fd, FIONREAD, buf)
    return int.from_bytes(buf, sys.byteorder)


def wait_for(condition, what: str, seconds: float = 60) -> None:
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(0.01)


def drain(master: int) -> None:
    while select.select([master], [], [], 0)[0]:
        try:
            if not os.read(master, 4096):
                return
        except OSError:
            return


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()

    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    # Typed before the program starts: they wait in the terminal's queue.
    os.write(master, b"x\x1b[A")

    with tempfile.TemporaryDirectory() as work:
        entries = os.path.join(work, "input")
        with open(entries, "wb") as f:
            f.write(b"\n10\n")
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.abspath(args.sim))
        env.pop("DRAVIK_SIM", None)
        env.pop("DRAVIK_SIM_LOG", None)

        def take_terminal():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        with open(entries, "rb") as stdin:
            program = subprocess.Popen([os.path.abspath(args.program)], stdin=stdin,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       env=env, preexec_fn=take_terminal, pass_fds=(slave,))
        # The wait has begun once the terminal is in byte mode and the keys
        # typed before it are gone from the queue.
        def waiting():
            drain(master)
            return (not termios.tcgetattr(slave)[3] & termios.ICANON) and pending(slave) == 0
        wait_for(waiting, "the key wait to discard the keys typed before it")
        time.sleep(0.3)
        if program.poll() is not None:
            print("the program ended although no key was typed during the wait")
            return 1

        os.write(master, b"k")
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            program.kill()
            print("a key typed during the wait did not end it")
            return 1
        out = program.stdout.read()

    failures = []
    if program.returncode != 0:
        failures.append(f"exit status {program.returncode}")
    if not out.endswith(b"ms\n") or b"Fast mode time cost: " not in out:
        failures.append(f"unexpected output {out!r}")
    after = termios.tcgetattr(slave)
    if after[3] != before[3]:
        failures.append("the terminal's local modes were not restored")
    raw = termios.tcgetattr(slave)
    raw[3] &= ~(termios.ICANON | termios.ECHO)
    raw[6][termios.VMIN] = 0
    raw[6][termios.VTIME] = 0
    termios.tcsetattr(slave, termios.TCSANOW, raw)
    left = os.read(slave, 16)
    if left != b"k":
        failures.append(f"the terminal's queue holds {left!r}, expected the key b'k'")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
