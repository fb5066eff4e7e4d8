#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The simulated library says on standard error, in one line each, when the
scenario that DRAVIK_SIM names cannot be read and when the call log that
DRAVIK_SIM_LOG names cannot be written, and the program still runs to its
end. The same on the Linux build and on the Windows build under Wine: a
folder opens for reading on Linux, and only the read fails, while Windows
refuses to open it."""
import argparse
import os
import subprocess
import sys
import tempfile

from support.dialogue import launch

# What each variable names, in the work folder ("" for none), and whether
# the run is for the Linux build only.
CASES = [
    ("scenario a folder", {"DRAVIK_SIM": "folder"}, False),
    ("call log a folder", {"DRAVIK_SIM_LOG": "folder"}, False),
    ("call log in a folder that does not exist", {"DRAVIK_SIM_LOG": "missing/calls.log"}, False),
    ("both a folder", {"DRAVIK_SIM": "folder", "DRAVIK_SIM_LOG": "folder"}, False),
    # It opens, and every write fails. Wine's msvcrt reports no failure
    # writing to it.
    ("call log /dev/full", {"DRAVIK_SIM_LOG": "/dev/full"}, True),
]
COMPLAINTS = {"DRAVIK_SIM": "dravik sim: cannot read scenario %s\n",
              "DRAVIK_SIM_LOG": "dravik sim: cannot write call log %s\n"}


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="porttime or porttime.exe")
    parser.add_argument("--sim", required=True, help="folder of the simulated library")
    parser.add_argument("--wine", action="store_true", help="run the Windows build under Wine")
    args = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory(prefix="porttime-sim-complaints-") as work:
        os.mkdir(os.path.join(work, "folder"))
        command, base_env, name_path = launch(args.program, args.sim, work, args.wine, os.environ)
        for what, names, linux_only in CASES:
            if linux_only and args.wine:
                continue
            env = {k: v for k, v in base_env.items() if k not in COMPLAINTS}
            expected = ""
            for variable in COMPLAINTS:  # the order the library reads them in
                if variable in names:
                    env[variable] = name_path(os.path.join(work, names[variable]))
                    expected += COMPLAINTS[variable] % env[variable]
            run = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, env=env, cwd=work,
                                 start_new_session=True, timeout=600)
            got = run.stderr.decode(errors="replace").replace("\r\n", "\n")
            if run.returncode != 0 or got != expected:
                failures.append(f"{what}: exit status {run.returncode}\n"
                                f"  expected on stderr: {expected!r}\n  got: {got!r}")
    if failures:
        print(*failures, sep="\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
