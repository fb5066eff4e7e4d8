#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Another reader of the terminal, as the tests need one: it puts the
terminal's mode away, sets one of its own, and sets the one it put away
again when it ends.

By default a pager as less behaves: its mode is without line mode and echo
(like less's), it shows its input as it comes, and only after the input's
end reads the keys until q. With --line, a password prompt that sets line
mode itself: its mode is a line mode without echo, and it reads one line."""
import os
import sys
import termios

terminal = os.open("/dev/tty", os.O_RDWR)
found = termios.tcgetattr(terminal)
mode = termios.tcgetattr(terminal)
if "--line" in sys.argv:
    mode[3] = (mode[3] | termios.ICANON) & ~termios.ECHO
    termios.tcsetattr(terminal, termios.TCSADRAIN, mode)
    os.write(terminal, b"Password: ")
    os.read(terminal, 100)
else:
    mode[3] &= ~(termios.ICANON | termios.ECHO | termios.ECHOE | termios.ECHOK | termios.ECHONL)
    mode[6][termios.VMIN] = 1
    mode[6][termios.VTIME] = 0
    termios.tcsetattr(terminal, termios.TCSADRAIN, mode)
    while chunk := os.read(0, 4096):
        os.write(terminal, chunk)
    os.write(terminal, b"(END)")
    while os.read(terminal, 1) != b"q":
        pass
termios.tcsetattr(terminal, termios.TCSADRAIN, found)
