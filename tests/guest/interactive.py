#!/usr/bin/env python3
"""Runs porttime inside the QEMU guest, on real (emulated) ports as root
with our libdravik.so; the guest powers off when porttime ends.

  interactive.py BUILD_FOLDER

On a terminal the operator types into the guest's serial console, which is
porttime's controlling terminal for the key wait. Entries from a file or
pipe go into the guest as a file, and porttime runs there without a
terminal, so that it ends on its own, as it does without a keyboard.

SIGINT, SIGTERM and SIGHUP (Ctrl-C, say) stop the guest; the terminal's mode
is put back, the temporary files go, nothing is printed, and this process
then ends by that signal, as porttime would.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402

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


def guest_steps(on_terminal: bool) -> str:
    if on_terminal:
        # The guest's console gets this terminal's size, and porttime the
        # console as its controlling terminal.
        columns, rows = shutil.get_terminal_size((80, 24))
        return f"""
stty -F /dev/ttyS0 cols {columns} rows {rows}
setsid -c porttime </dev/ttyS0 >/dev/ttyS0 2>&1
"""
    # The bytes porttime writes, line ends unchanged, and no controlling
    # terminal.
    return f"""
stty -F /dev/ttyS0 -opost
setsid porttime <{ENTRIES} >/dev/ttyS0 2>&1
"""


def main() -> int:
    build = sys.argv[1]
    received = []
    qemu = None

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
        if qemu.poll() is None:
            qemu.send_signal(signal.SIGTERM)

    for number in ENDING_SIGNALS:
        signal.signal(number, on_signal)

    on_terminal = os.isatty(0)
    mode = termios.tcgetattr(0) if on_terminal else None
    status = 1
    try:
        files = {} if on_terminal else {ENTRIES: read_entries()}
        programs = {"porttime": os.path.join(build, "porttime"),
                    "libdravik.so": os.path.join(build, "libdravik.so")}
        kernel = guest.fetch_kernel()
        with tempfile.TemporaryDirectory(prefix="porttime-run-") as work:
            initramfs = os.path.join(work, "initramfs.gz")
            guest.make_initramfs(initramfs, programs, guest_steps(on_terminal), files)
            command = guest.qemu_command(kernel, initramfs, "stdio", "quiet loglevel=0")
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
                if status != 0 and not received:
                    messages.seek(0)
                    sys.stderr.buffer.write(messages.read())
    except Interrupted:
        pass
    finally:
        if mode is not None:
            try:
                termios.tcsetattr(0, termios.TCSADRAIN, mode)
            except termios.error:
                pass  # the terminal has gone (SIGHUP)
    if received:
        sys.stdout.flush()
        signal.signal(received[0], signal.SIG_DFL)
        os.kill(os.getpid(), received[0])
    return status


if __name__ == "__main__":
    sys.exit(main())
