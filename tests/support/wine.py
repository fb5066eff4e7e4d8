# SPDX-License-Identifier: MIT
"""Running the build's Windows programs under Wine: beside the simulated
dravik.dll, and on a console of their own.

Wine gives a program whose standard handles are a terminal a real console
(screen buffer, cursor, modes, key input), drawn on that terminal. Here the
terminal is a pseudo-terminal whose other end the test holds: it reads what
Wine draws (so that Wine never blocks on a full terminal) and types keys.
"""
import fcntl
import os
import shutil
import subprocess
import termios
import time

from support.terminal import drain, others_in_session


def place_beside_dll(program: str, sim: str, work: str) -> str:
    """Copies program and the simulated dravik.dll from the folder sim into
    work, where Windows finds the DLL beside the program; the copy's path."""
    shutil.copy(os.path.join(sim, "dravik.dll"), work)
    return shutil.copy(program, work)


def windows_path(path: str) -> str:
    """The path as a Wine program names it (drive Z: is the Unix root)."""
    return "Z:" + path.replace("/", "\\")


def start_on_terminal(command, slave: int, env: dict, cwd: str, stderr):
    """Starts command under Wine with the terminal as its console."""
    env = dict(env)
    env.setdefault("WINEDEBUG", "-all")

    def take_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    return subprocess.Popen(["wine", *command], stdin=slave, stdout=slave, stderr=stderr,
                            env=env, cwd=cwd, preexec_fn=take_terminal, pass_fds=(slave,))


def wait_for_console_input(master: int, slave: int, program, seconds: float) -> bool:
    """Waits until Wine's console reads the terminal key by key (it has
    switched the terminal out of line mode); false if it never does."""
    deadline = time.monotonic() + seconds
    while termios.tcgetattr(slave)[3] & termios.ICANON:
        if time.monotonic() > deadline or program.poll() is not None:
            return False
        drain(master, program, 0.05)
    return True


# The system calls in which Wine's Sleep waits, for a 32-bit program on an
# x86-64 kernel: select(2) and pselect6 with no descriptor (Wine 8 and 10
# sleep in pselect6), and the nanosleep calls.
SELECT_CALLS = {"142", "308", "413"}
SLEEP_CALLS = {"162", "267", "407"}


def program_threads(program, name: str) -> list:
    """The /proc/PID/task/TID folders of every thread of the processes
    called name in the session that program leads."""
    threads = []
    for pid, command in others_in_session(program.pid, with_leader=True):
        if command == name:
            try:
                threads += [f"/proc/{pid}/task/{tid}" for tid in os.listdir(f"/proc/{pid}/task")]
            except OSError:
                continue
    return threads


def sleeps(thread: str) -> bool:
    """Whether the thread waits in Sleep: a nanosleep, or a select with no
    descriptor to wait for."""
    try:
        with open(f"{thread}/syscall") as f:
            fields = f.read().split()
    except OSError:
        return False
    if not fields:
        return False
    return fields[0] in SLEEP_CALLS or (fields[0] in SELECT_CALLS and int(fields[1], 16) == 0)


def wait_for_sleep(master: int, program, name: str, seconds: float) -> bool:
    """Waits until a thread of the Windows program name sleeps in Sleep,
    reading the terminal meanwhile; false if it never does in time."""
    deadline = time.monotonic() + seconds
    while not any(sleeps(thread) for thread in program_threads(program, name)):
        if time.monotonic() > deadline or program.poll() is not None:
            return False
        drain(master, program, 0.01)
    return True
