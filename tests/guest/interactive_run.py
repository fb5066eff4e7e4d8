#!/usr/bin/env python3
"""The guest dialogue that scripts/run falls back to, on a pseudo-terminal:
the entries are typed into the guest's console, both result lines come
back, and a key typed after them ends porttime and powers the guest off.

  interactive_run.py BUILD_FOLDER
"""
import os
import pty
import select
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIME_LIMIT_S = 300


def main() -> int:
    pid, terminal = pty.fork()
    if pid == 0:
        os.execv(sys.executable, [sys.executable, os.path.join(HERE, "interactive.py"), sys.argv[1]])
    shown = b""
    deadline = time.monotonic() + TIME_LIMIT_S

    def read_until(wanted: bytes) -> bool:
        nonlocal shown
        while wanted not in shown:
            if time.monotonic() > deadline:
                return False
            ready, _, _ = select.select([terminal], [], [], 1)
            if ready:
                try:
                    shown += os.read(terminal, 4096)
                except OSError:
                    return wanted in shown
        return True

    steps = [(b"I/O Address[200]: ", b"&H80\r"), (b"Times[1000]: ", b"10000\r"),
             (b"Normal mode time cost: ", None), (b"Fast mode time cost: ", None),
             (b"ms\r", b"k")]
    for wanted, typed in steps:
        if not read_until(wanted):
            os.killpg(pid, 9)  # interactive.py and its QEMU
            os.waitpid(pid, 0)
            print(f"FAIL: waited for {wanted!r}; the terminal showed:\n{shown.decode(errors='replace')}")
            return 1
        if typed:
            time.sleep(0.5)
            os.write(terminal, typed)
    # The rest, until the guest has powered off and the terminal closes.
    read_until(b"\0never")
    if time.monotonic() > deadline:
        os.killpg(pid, 9)
        os.waitpid(pid, 0)
        print(f"FAIL: the guest did not power off after the key:\n{shown.decode(errors='replace')}")
        return 1
    _, status = os.waitpid(pid, 0)
    if status != 0:
        print(f"FAIL: the guest run ended with status {status}:\n{shown.decode(errors='replace')}")
        return 1
    print(shown.decode(errors="replace"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
