# SPDX-License-Identifier: MIT
"""The real program's dialogue as tests run it and compare what it shows."""
import os
import re

from support.wine import place_beside_dll, windows_path

# A time through the picture "####.####": the integer part, with its "-",
# right-aligned in 4 places (wider when longer), then exactly 4 decimals.
TIME = re.compile(rb"(?:   [0-9]|  [1-9][0-9]| [1-9][0-9]{2}|[1-9][0-9]{3,}"
                  rb"|  -[0-9]| -[1-9][0-9]|-[1-9][0-9]{2,})\.[0-9]{4}")


def expected_pattern(expected: bytes) -> re.Pattern:
    """The expected standard output, each <TIME> in it standing for a time."""
    parts = expected.split(b"<TIME>")
    body = TIME.pattern.join(re.escape(p) for p in parts)
    return re.compile(body, re.DOTALL)


def show(data: bytes) -> str:
    return repr(data)[2:-1]


def launch(program: str, sim: str, work: str, wine: bool, env: dict):
    """How to run the build's program against the simulated library from the
    folder sim, in the folder work: (command, environment, name_path). The
    environment is env with what the run needs; name_path(path) is how the
    program names a file, for DRAVIK_SIM and DRAVIK_SIM_LOG. The Windows
    build runs under Wine, from a copy beside the simulated dravik.dll."""
    env = dict(env)
    if wine:
        env.setdefault("WINEDEBUG", "-all")
        return ["wine", place_beside_dll(program, sim, work)], env, windows_path
    env["LD_LIBRARY_PATH"] = os.path.abspath(sim)
    return [os.path.abspath(program)], env, lambda path: path
