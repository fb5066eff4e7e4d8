# SPDX-License-Identifier: MIT
"""Runs porttime inside the QEMU guest, on real (emulated) ports as root
with our libdravik.so; the guest powers off when porttime ends.

  python3 -m guest.interactive BUILD_FOLDER [--arch ARCH]

BUILD_FOLDER holds porttime and libdravik.so built for ARCH (x86_64 by
default). On a terminal the operator types into the guest's serial console,
which is porttime's controlling terminal for the key wait. Entries from a
file or pipe go into the guest as a file, and porttime runs there without a
terminal, so that it ends on its own, as it does without a keyboard.

With --states-to FILE (for the tests), the guest also reports on a second
serial line, into FILE, where porttime waits whenever that changes: the
kernel's wait channel of the process (/proc/PID/wchan), one a line, "0"
while it runs. A test types a key once porttime waits where the key is
taken, rather than after a pause.

SIGINT, SIGTERM and SIGHUP (Ctrl-C, say) stop the guest; the terminal's mode
is put back, the temporary files go, nothing is printed, and this process
then ends by that signal, as porttime would.

On a terminal, SIGTSTP (Ctrl-Z) stops the guest and this process with the
terminal as found, whatever the shell does with it: its mode, and standard
input blocking again (QEMU makes it non-blocking, for the shell too, which
shares it). SIGCONT in the foreground gives the guest its terminal again,
and the guest goes on.
"""
import argparse
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios

from guest.arches import DEFAULT
from guest.boot import qemu_command
from guest.initramfs import make_initramfs

ENDING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
ENTRIES = "/entries"
ENTRIES_LIMIT = 1 << 20


class Interrupted(Exception):
    pass


def read_entries() -> bytes:
    """Standard input up to its end, or up to a size no dialogue needs, so
    that an endless stream (yes |) cannot keep the guest from starting."""
    entries = b""
    while len(entries) < ENTRIES_LIMIT:
        data = sys.stdin.buffer.read1(ENTRIES_LIMIT - len(entries))
        if not data:
            break
        entries += data
    return entries


# Watches porttime's wait channel in the guest and writes each change to
# the second serial line.
STATE_REPORTER = """
(last=; while :; do
  now=$(cat /proc/$(pidof porttime)/wchan 2>/dev/null)
  if [ -n "$now" ] && [ "$now" != "$last" ]; then echo "$now" > /dev/ttyS1; last=$now; fi
  usleep 10000
done) &
"""


def guest_steps(on_terminal: bool, report_states: bool = False) -> str:
    if on_terminal:
        # The guest's console gets this terminal's size, and porttime the
        # console as its controlling terminal.
        columns, rows = shutil.get_terminal_size((80, 24))
        reporter = STATE_REPORTER if report_states else ""
        return f"""
stty -F /dev/ttyS0 cols {columns} rows {rows}
{reporter}setsid -c porttime </dev/ttyS0 >/dev/ttyS0 2>&1
"""
    # The bytes porttime writes, line ends unchanged, and no controlling
    # terminal.
    return f"""
stty -F /dev/ttyS0 -opost
setsid porttime <{ENTRIES} >/dev/ttyS0 2>&1
"""


def terminal_state() -> tuple:
    """The terminal's mode, and the flags of standard input's open file,
    which this process shares with the shell."""
    return termios.tcgetattr(0), fcntl.fcntl(0, fcntl.F_GETFL)


def set_terminal(state: tuple) -> None:
    mode, flags = state
    try:
        fcntl.fcntl(0, fcntl.F_SETFL, flags)
        termios.tcsetattr(0, termios.TCSADRAIN, mode)
    except (termios.error, OSError):
        pass  # the terminal has gone (SIGHUP)


def main() -> int:
    parser = argparse.ArgumentParser(description="Runs porttime in the QEMU guest.")
    parser.add_argument("build", help="the folder of porttime and libdravik.so")
    parser.add_argument("--arch", default=DEFAULT, help="the guest's architecture")
    parser.add_argument("--states-to", metavar="FILE",
                        help="where the guest reports porttime's waits (for the tests)")
    args = parser.parse_args()
    received = []
    qemu = None
    on_terminal = os.isatty(0)
    # The terminal to put back, as found at the start. (Not as the shell
    # leaves it when it continues this process: QEMU, continued at the same
    # time, may already have set its own mode.)
    found = terminal_state() if on_terminal else None
    # The guest's terminal while this process is stopped (QEMU set it).
    stopped_from = []

    def guest_running() -> bool:
        return qemu is not None and qemu.poll() is None

    def on_signal(number, frame):
        first = not received
        if first:
            received.append(number)
        if qemu is None:
            # Before the guest starts: the set-up stops, once (a second
            # signal must not cut short the removal of its files).
            if first:
                raise Interrupted()
            return
        # The terminal's signals reach QEMU as well; one sent to this process
        # alone must stop the guest too. QEMU ends cleanly on SIGTERM.
        if guest_running():
            qemu.send_signal(signal.SIGTERM)

    def on_stop(number, frame):
        # The guest stops too, also when the signal came to this process
        # alone, and the shell gets the terminal in the mode it had.
        if guest_running():
            qemu.send_signal(signal.SIGSTOP)
            try:
                stopped_from[:] = [terminal_state()]
            except (termios.error, OSError):
                pass
        set_terminal(found)
        signal.signal(signal.SIGTSTP, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTSTP)
        # Continued.
        signal.signal(signal.SIGTSTP, on_stop)

    def on_continue(number, frame):
        # In the foreground again: the guest's mode. In the background the
        # terminal is not this process's to set; a later SIGCONT, with the
        # job in the foreground, does it.
        if stopped_from and os.tcgetpgrp(0) == os.getpgrp():
            set_terminal(stopped_from.pop())
        if guest_running():
            qemu.send_signal(signal.SIGCONT)

    for number in ENDING_SIGNALS:
        signal.signal(number, on_signal)
    if on_terminal:
        signal.signal(signal.SIGTSTP, on_stop)
        signal.signal(signal.SIGCONT, on_continue)

    status = 1
    try:
        files = {} if on_terminal else {ENTRIES: read_entries()}
        programs = {"porttime": os.path.join(args.build, "porttime"),
                    "libdravik.so": os.path.join(args.build, "libdravik.so")}
        with tempfile.TemporaryDirectory(prefix="porttime-run-") as work:
            initramfs = os.path.join(work, "initramfs")
            make_initramfs(initramfs, programs, guest_steps(on_terminal, bool(args.states_to)),
                           files, arch_name=args.arch)
            command = qemu_command(initramfs, "stdio", "quiet loglevel=0", args.arch)
            if args.states_to:
                command += ["-serial", f"file:{args.states_to}"]
            # QEMU's own messages (its note on the signal that ended it)
            # are shown only when it fails.
            with open(os.path.join(work, "qemu-messages"), "w+b") as messages:
                signal.pthread_sigmask(signal.SIG_BLOCK, ENDING_SIGNALS)
                try:
                    qemu = subprocess.Popen(
                        command, stdin=None if on_terminal else subprocess.DEVNULL,
                        stderr=messages,
                        preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_UNBLOCK,
                                                                  ENDING_SIGNALS))
                finally:
                    signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING_SIGNALS)
                status = qemu.wait()
                stopped_from.clear()
                if status != 0 and not received:
                    messages.seek(0)
                    sys.stderr.buffer.write(messages.read())
    except Interrupted:
        pass
    finally:
        if found is not None:
            set_terminal(found)
    if received:
        sys.stdout.flush()
        signal.signal(received[0], signal.SIG_DFL)
        os.kill(os.getpid(), received[0])
    return status


if __name__ == "__main__":
    sys.exit(main())
