# SPDX-License-Identifier: MIT
"""The files of the source tree, for the tests that build from a copy of
it: git's view of the work tree where there is one (tracked files, and those
it has not been told to ignore), else every file outside build/."""
import shutil
import subprocess
from pathlib import Path


def source_files(source: Path) -> list[str]:
    """The files of the sources, relative to them."""
    if (source / ".git").exists():
        listed = subprocess.run(
            ["git", "-c", f"safe.directory={source}", "-C", source, "ls-files", "-z",
             "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True).stdout
        return [name for name in listed.decode().split("\0") if (source / name).is_file()]
    return [str(path.relative_to(source)) for path in source.rglob("*")
            if path.is_file() and path.relative_to(source).parts[0] not in ("build", ".git")]


def copy_sources(source: Path, copy: Path) -> None:
    """The sources' files copied into copy, their modes and times kept."""
    for name in source_files(source):
        (copy / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source / name, copy / name)
