#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/run itself, in a copy of the source tree:

- a source that does not compile: one line that it builds, the compiler's
  error without the progress lines, a last line that the build failed,
  status 1;
- mended, with entries piped in and --guest: one line that it builds, the
  line about the guest, porttime's output with both result lines, status 0.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from guest.arches import arch
from guest.downloads import kernel
from piped_dialogue import shows_piped_dialogue

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BROKEN = "src/console/text.cpp"
TIME_LIMIT_S = 600


def run(tree: str, args: list, entries: bytes, env: dict):
    result = subprocess.run([os.path.join(tree, "scripts", "run")] + args, input=entries,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            timeout=TIME_LIMIT_S)
    return result.returncode, result.stdout, result.stderr.decode(errors="replace").splitlines()


def main() -> int:
    failures = []
    with tempfile.TemporaryDirectory(prefix="porttime-scripts-run-") as work:
        tree = os.path.join(work, "tree")
        shutil.copytree(ROOT, tree, symlinks=True,
                        ignore=lambda folder, names: [n for n in names if n in (".git", "build")]
                        if folder == ROOT else [])
        # The x86_64 guest's kernel (scripts/run builds for this machine) in the
        # tests' folder, fetched here first (an i686 build's tests fetch only
        # the i386 one), so that scripts/run downloads nothing and says only
        # its own lines.
        env = dict(os.environ,
                   PORTTIME_GUEST_KERNEL_DIR=os.path.dirname(kernel(arch("x86_64"))))

        source = os.path.join(tree, BROKEN)
        with open(source) as f:
            good = f.read()
        with open(source, "a") as f:
            f.write("\nint porttime_broken = ;\n")
        status, out, messages = run(tree, [], b"", env)
        if (status != 1 or out or not messages
                or messages[0] != "scripts/run: building porttime in build/run"
                or messages[-1] != "scripts/run: the build failed"
                or not any("text.cpp" in m and "error" in m for m in messages)
                or any(re.match(r"\[\d+/\d+\] ", m) for m in messages)):
            failures.append(f"a failed build: status {status}, output {out!r}, messages:\n"
                            + "\n".join(messages))

        with open(source, "w") as f:
            f.write(good)
        status, out, messages = run(tree, ["--guest"], b"&H80\n10000\n", env)
        if (status != 0 or not shows_piped_dialogue(out)
                or len(messages) != 2
                or messages[0] != "scripts/run: building porttime in build/run"
                or "emulated machine" not in messages[1]):
            failures.append(f"piped entries in the guest: status {status}, output {out!r}, "
                            "messages:\n" + "\n".join(messages))
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
