"""Pseudo-terminals and pipes as the tests drive them."""
import fcntl
import os
import select
import struct
import termios
import time


def set_size(terminal: int, columns: int, rows: int) -> None:
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def open_terminal(columns: int, rows: int):
    """A pseudo-terminal of the given size: (master, slave)."""
    master, slave = os.openpty()
    set_size(slave, columns, rows)
    return master, slave


def pump(master: int, program, seconds: float, until=lambda drawn: False) -> bytes:
    """Reads what the program shows on the terminal (or writes into a pipe),
    for at most the given seconds, until the program has ended, the other
    side is closed, or until(shown so far) holds, so that the program never
    blocks on a full terminal."""
    drawn = b""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not until(drawn):
        ready = select.select([master], [], [], 0.05)[0]
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            drawn += chunk
        elif program.poll() is not None:
            break
    return drawn


def pending(fd: int) -> int:
    """How many written bytes the pipe or terminal still holds unread."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
