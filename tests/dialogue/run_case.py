#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs porttime on one dialogue case and compares stdout and the call log.

A case is a folder:
  input     the bytes on standard input (absent means an empty input)
  writes    optional: the byte offsets in input, one a line, at which the
            pipe's writer starts a new write, once the program has read
            all that was written before
  typed     optional: the keys typed on a pseudo-terminal that is standard
            input (not the controlling terminal, so the key wait still ends
            at once); input then holds the bytes that terminal delivers.
            End them with Ctrl-D, so that a program reading on still ends
  scenario  the simulated library's scenario (optional)
  stdout    the expected standard output; each <TIME> stands for one
            elapsed time rendered through "####.####"
  log       the expected call log of the simulated library, exactly
  after     optional: what is left of the input file once the program has
            ended, for a command that reads on from the same file (the
            file run only: the stream's read-ahead decides it)

Each case runs with standard input from a file and from a pipe, and from
the terminal when it has typed keys; every run must give the expected bytes
and log. The terminal run is for the Linux build only: under Wine a terminal
on standard input becomes a Wine console, whose own line editing takes
Ctrl-Z away before the program reads. The program runs in a new session
with no controlling terminal, so the key wait ends at once; for the Windows
build it runs under Wine from a folder that holds porttime.exe and the
simulated dravik.dll. With --emulator it runs under that emulator's command
(a static program as another processor runs it: qemu-i386 -cpu pentium).
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time
import types

from support.dialogue import expected_pattern, launch, show
from support.terminal import WaitTimedOut, pending, pump


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="porttime or porttime.exe")
    parser.add_argument("--sim", required=True, help="folder of the simulated library")
    parser.add_argument("--wine", action="store_true", help="run the Windows build under Wine")
    parser.add_argument("--emulator", type=shlex.split, default=[],
                        help="the command that runs the program, before its name")
    parser.add_argument("case")
    args = parser.parse_args()

    case = read_case(args.case)
    stdin_kinds = ["file", "pipe"]
    if case.typed is not None and not args.wine:
        stdin_kinds.append("terminal")

    failures = []
    for stdin_kind in stdin_kinds:
        failures += [f"standard input from a {stdin_kind}: {failure}"
                     for failure in run_once(args, case, stdin_kind)]
    if failures:
        print(f"case {os.path.basename(args.case)}:", *failures, sep="\n")
        return 1
    return 0


def read_case(folder: str) -> types.SimpleNamespace:
    def content(name: str):
        path = os.path.join(folder, name)
        return open(path, "rb").read() if os.path.exists(path) else None

    writes = content("writes")
    return types.SimpleNamespace(
        data=content("input") or b"",
        offsets=[int(line) for line in writes.split()] if writes else [],
        typed=content("typed"),
        scenario_path=os.path.abspath(os.path.join(folder, "scenario")),
        out=content("stdout"),
        log=content("log"),
        after=content("after"))


def feed_pipe(program, data: bytes, offsets) -> None:
    """Writes data into the program's standard input, a new write at each
    offset once the program has read everything before it, then closes it."""
    fd = program.stdin.fileno()
    bounds = [0, *offsets, len(data)]
    try:
        for first, last in zip(bounds, bounds[1:]):
            if first > 0:
                deadline = time.monotonic() + 120
                while pending(fd) > 0 and program.poll() is None:
                    if time.monotonic() > deadline:
                        program.kill()
                        raise WaitTimedOut(f"the program did not read the first {first} bytes")
                    time.sleep(0.01)
            view = memoryview(data)[first:last]
            while view:
                view = view[os.write(fd, view):]
    except BrokenPipeError:
        pass  # the program has stopped reading: what it has read counts
    program.stdin.close()


def type_on_terminal(command, typed: bytes, **popen_args):
    """Starts command with a new pseudo-terminal as standard input, types
    the keys, and reads the terminal's echo until the program has ended."""
    master, slave = os.openpty()
    program = subprocess.Popen(command, stdin=slave, **popen_args)
    os.close(slave)
    os.write(master, typed)
    pump(master, program, 600)
    os.close(master)
    return program


def run_once(args, case, stdin_kind):
    with tempfile.TemporaryDirectory(prefix="porttime-dialogue-") as work:
        log_path = os.path.join(work, "calls.log")
        command, env, name_path = launch(args.program, args.sim, work, args.wine, os.environ)
        command = args.emulator + command
        env["DRAVIK_SIM_LOG"] = name_path(log_path)
        env.pop("DRAVIK_SIM", None)
        if os.path.exists(case.scenario_path):
            env["DRAVIK_SIM"] = name_path(case.scenario_path)

        # Standard output and error go to files, not pipes: a pipe would stay
        # open in whatever Wine's server and services inherited, and the run
        # would not end before they do.
        out_path = os.path.join(work, "stdout")
        err_path = os.path.join(work, "stderr")
        stdin_path = os.path.join(work, "input")
        open(stdin_path, "wb").write(case.data)
        got_after = None
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            if stdin_kind == "file":
                with open(stdin_path, "rb") as stdin:
                    program = subprocess.Popen(command, stdin=stdin, stdout=out, stderr=err,
                                               env=env, cwd=work, start_new_session=True)
                    program.wait(timeout=600)
                    # The program shared this open file, and so its offset.
                    got_after = stdin.read()
            elif stdin_kind == "terminal":
                program = type_on_terminal(command, case.typed, stdout=out, stderr=err,
                                           env=env, cwd=work, start_new_session=True)
            else:
                program = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out,
                                           stderr=err, env=env, cwd=work,
                                           start_new_session=True)
                feed_pipe(program, case.data, case.offsets)
            returncode = program.wait(timeout=600)
        got_out = open(out_path, "rb").read()
        got_err = open(err_path, "rb").read()
        got_log = open(log_path, "rb").read() if os.path.exists(log_path) else b""

    failures = []
    if returncode != 0:
        failures.append(f"exit status {returncode}, expected 0")
    if not expected_pattern(case.out).fullmatch(got_out):
        failures.append("stdout differs\n  expected: " + show(case.out) +
                        "\n  got:      " + show(got_out))
    if got_log != case.log:
        failures.append("call log differs\n  expected:\n" + case.log.decode(errors="replace") +
                        "  got:\n" + got_log.decode(errors="replace"))
    if case.after is not None and got_after is not None and got_after != case.after:
        failures.append(f"the input file holds {len(got_after)} bytes behind what the program "
                        f"read, expected {len(case.after)}\n  expected: " +
                        show(case.after[:120]) + "\n  got:      " + show(got_after[:120]))
    if failures and got_err:
        failures.append("stderr: " + got_err.decode(errors="replace"))
    return failures


if __name__ == "__main__":
    sys.exit(main())
