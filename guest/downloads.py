"""What the guest takes from Debian's archive, downloaded with apt and
unpacked, not installed: the kernel (the package that the architecture's
kernel metapackage depends on; it has ioperm, iopl, /dev/port and the 8250
serial console built in) and, where the host's own does not run there,
busybox-static of the guest's architecture.

  python3 -m guest.downloads [--arch ARCH]   prints the kernel image's path

Both go into the architecture's folder of downloads (arches.py). Safe to run
again: a file already there is used as it is, with no network.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from guest.arches import DEFAULT, Arch, arch, downloads_folder


def say(text: str) -> None:
    print(f"guest: {text}", file=sys.stderr)


def apt_update() -> None:
    subprocess.run(["apt-get", "update", "-q", "-o", "DPkg::Lock::Timeout=600"],
                   stdout=sys.stderr, check=False)


def dependency(metapackage: str) -> str:
    """The versioned package that metapackage (name:arch) depends on, from
    apt's lists, or "" when they do not know it."""
    shown = subprocess.run(["apt-cache", "depends", metapackage], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True).stdout
    found = re.search(r"^ *Depends: (linux-image-[0-9]\S*)$", shown, re.MULTILINE)
    return found.group(1) if found else ""


def download(package: str, work: str) -> str:
    """The .deb of package (name:arch) downloaded into work, or "" when apt
    could not get it."""
    say(f"downloading {package}")
    result = subprocess.run(["apt-get", "download", "-q", package], cwd=work,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # apt's download user may not write here; the warning about that is noise.
    sys.stderr.write("".join(line + "\n" for line in result.stdout.splitlines()
                             if "unsandboxed" not in line))
    debs = glob.glob(os.path.join(work, "*.deb"))
    return debs[0] if debs else ""


def unpacked(folder: str, name: str, packages, member: str) -> str:
    """folder/name, the file member (a glob) of a Debian package, fetched
    the first time. packages() names the package to download; it is asked
    again after apt-get update when apt's lists do not know one, or name
    one the archive no longer has."""
    target = os.path.join(folder, name)
    if os.path.isfile(target) and os.path.getsize(target) > 0:
        return target
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="fetch.", dir=folder) as work:
        package = packages()
        deb = download(package, work) if package else ""
        if not deb:
            say(f"no {package or 'package'} from apt; running apt-get update and trying again")
            apt_update()
            package = packages()
            deb = download(package, work) if package else ""
        if not deb:
            raise RuntimeError(f"downloading {package or 'the package'} failed")
        tree = os.path.join(work, "tree")
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        found = glob.glob(os.path.join(tree, member.lstrip("/")))
        if not found:
            raise RuntimeError(f"{package} holds no {member}")
        # One rename within the folder: a fetch running at the same time
        # sees the whole file or none.
        shutil.move(found[0], os.path.join(work, name))
        with open(os.path.join(work, name + ".package"), "w") as note:
            note.write(package + "\n")
        os.replace(os.path.join(work, name + ".package"), target + ".package")
        os.replace(os.path.join(work, name), target)
    say(f"{member} of {package} in {target}")
    return target


def kernel(target: Arch) -> str:
    """The path of target's guest kernel image."""
    metapackage = f"{target.kernel_metapackage}:{target.debian}"
    return unpacked(downloads_folder(target), "vmlinuz", lambda: dependency(metapackage),
                    "/boot/vmlinuz-*")


def busybox(target: Arch) -> str:
    """The path of a busybox that runs in target's guest."""
    if target.host_busybox:
        return target.host_busybox
    return unpacked(downloads_folder(target), "busybox",
                    lambda: f"busybox-static:{target.debian}", "/bin/busybox")


def main() -> int:
    parser = argparse.ArgumentParser(description="Fetches what the guest of ARCH downloads "
                                     "and prints the kernel image's path.")
    parser.add_argument("--arch", default=DEFAULT)
    target = arch(parser.parse_args().arch)
    busybox(target)
    print(kernel(target))
    return 0


if __name__ == "__main__":
    sys.exit(main())
