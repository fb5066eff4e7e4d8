#!/usr/bin/env python3
"""A pager as less behaves towards the terminal: it puts the terminal's mode
away, sets one of its own (without line mode and echo, like less's), shows
its input as it comes, and only after the input's end reads the keys until q,
then sets the mode it put away again."""
import os
import termios

terminal = os.open("/dev/tty", os.O_RDWR)
found = termios.tcgetattr(terminal)
mode = termios.tcgetattr(terminal)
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
