# SPDX-License-Identifier: MIT
"""What the guest takes from Debian's archive, downloaded with apt and
unpacked, not installed: the kernel (the package that the architecture's
kernel metapackage depends on, in the suite arches.py names; it has ioperm,
iopl, /dev/port and the 8250 serial console built in) and, where the host's
own does not run there, busybox-static of the guest's architecture. The
Pentium guest's kernel and busybox are built from Debian's sources instead,
once, by scripts/guest-i586.

apt runs on a state of the guest's own in the architecture's folder of
downloads (arches.py): a sources list of that suite and its security
updates on the host's Debian mirrors, signed by Debian's archive keyring,
and its own package lists, cache and (empty) status. The host's lists,
release and installed packages play no part, so every host boots the same
kernel. Safe to run again: a file already there is used as it is, with no
network.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from guest.arches import ROOT, Arch, downloads_folder

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
# Where the host names no Debian mirror of its own.
DEFAULT_MIRRORS = ("http://deb.debian.org/debian", "http://deb.debian.org/debian-security")
# The host's busybox comes from this package; scripts/deps installs it.
HOST_BUSYBOX_PACKAGE = "busybox-static"
# A package's busybox, under /bin or under /usr/bin (the merged /usr).
BUSYBOX_MEMBERS = ("/bin/busybox", "/usr/bin/busybox")


def say(text: str) -> None:
    print(f"guest: {text}", file=sys.stderr)


def host_mirrors() -> tuple:
    """The host's Debian archive and security archive, as apt's sources
    name them (of either format): the URIs of the suites of the host's own
    release. The defaults where the host names none."""
    shown = subprocess.run(["apt-get", "--print-uris", "update"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True).stdout
    suites = re.findall(r"^'(\S+)/dists/([^/']+)/(?:In)?Release' ", shown, re.MULTILINE)
    release = ""
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            found = re.search(r"^VERSION_CODENAME=\"?(\w+)", f.read(), re.MULTILINE)
            release = found.group(1) if found else ""
    archive = next((uri for uri, suite in suites if suite == release), DEFAULT_MIRRORS[0])
    security = next((uri for uri, suite in suites if suite == release + "-security"),
                    DEFAULT_MIRRORS[1])
    return archive, security


def apt_state(target: Arch) -> str:
    """The folder of target's apt state, made (and its sources list written)
    if need be."""
    state = os.path.join(downloads_folder(target), "apt")
    for folder in ("lists/partial", "archives/partial", "sources.list.d", "preferences.d"):
        os.makedirs(os.path.join(state, folder), exist_ok=True)
    archive, security = host_mirrors()
    options = f"[arch={target.debian} signed-by={KEYRING}]"
    sources = (f"deb {options} {archive} {target.suite} main\n"
               f"deb {options} {security} {target.suite}-security main\n")
    path = os.path.join(state, "sources.list")
    written = ""
    if os.path.exists(path):
        with open(path) as f:
            written = f.read()
    if written != sources:
        with open(path + ".new", "w") as f:
            f.write(sources)
        os.replace(path + ".new", path)
    if not os.path.exists(os.path.join(state, "status")):
        open(os.path.join(state, "status"), "w").close()
    return state


def apt(target: Arch, command: list, **run) -> subprocess.CompletedProcess:
    """An apt command (apt-get or apt-cache and its arguments) on target's
    own state."""
    state = apt_state(target)
    options = {"Dir::Etc::SourceList": "sources.list", "Dir::Etc::SourceParts": "sources.list.d",
               "Dir::Etc::Preferences": "preferences", "Dir::Etc::PreferencesParts":
               "preferences.d", "Dir::State::Lists": "lists", "Dir::State::status": "status",
               "Dir::State::extended_states": "extended_states", "Dir::Cache": "cache",
               "Dir::Cache::archives": "archives"}
    settings = [f"-o{key}={os.path.join(state, value)}" for key, value in options.items()]
    settings += [f"-oAPT::Architecture={target.debian}",
                 f"-oAPT::Architectures={target.debian}"]
    return subprocess.run(command[:1] + settings + command[1:], text=True, **run)


def apt_update(target: Arch) -> None:
    say(f"apt-get update of Debian {target.suite} ({target.debian}) for the guest")
    apt(target, ["apt-get", "update", "-q"], stdout=sys.stderr, check=False)


def has_lists(target: Arch) -> bool:
    return bool(glob.glob(os.path.join(apt_state(target), "lists", "*Packages*")))


def dependency(target: Arch, metapackage: str) -> str:
    """The versioned package that metapackage depends on, from the guest's
    lists, or "" when they do not know it."""
    shown = apt(target, ["apt-cache", "depends", metapackage], stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL).stdout
    found = re.search(r"^ *Depends: (linux-image-[0-9]\S*)$", shown, re.MULTILINE)
    return found.group(1) if found else ""


def download(target: Arch, package: str, work: str) -> str:
    """The .deb of package downloaded into work, or "" when apt could not
    get it."""
    say(f"downloading {package} of Debian {target.suite} ({target.debian})")
    result = apt(target, ["apt-get", "download", "-q", package], cwd=work,
                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    # apt's download user may not write here; the warning about that is noise.
    sys.stderr.write("".join(line + "\n" for line in result.stdout.splitlines()
                             if "unsandboxed" not in line))
    debs = glob.glob(os.path.join(work, "*.deb"))
    return debs[0] if debs else ""


def fetched_deb(target: Arch, wanted: str, resolve, work: str) -> str:
    """The .deb of the package that resolve(target) names (wanted says
    what that is, for the messages), downloaded into work; apt-get update
    first when the guest's lists are missing, and once more when they do
    not know the package or the archive no longer has it. Raises
    RuntimeError naming the package and the suite when it cannot be had."""
    if not has_lists(target):
        apt_update(target)
    for attempt in range(2):
        package = resolve(target)
        deb = download(target, package, work) if package else ""
        if deb:
            return deb
        if not attempt:
            say(f"no {package or wanted} from apt; running apt-get update and trying again")
            apt_update(target)
    raise RuntimeError(f"{package or wanted} of Debian {target.suite} ({target.debian}) could "
                       "not be downloaded with the guest's apt sources "
                       f"({os.path.join(apt_state(target), 'sources.list')})")


def unpacked(target: Arch, name: str, wanted: str, resolve, members) -> str:
    """The folder of downloads' file name: the first of members (globs)
    that the Debian package resolve(target) names holds, fetched the first
    time. Its package and version go beside it, in name.package."""
    folder = downloads_folder(target)
    path = os.path.join(folder, name)
    if os.path.isfile(path) and os.path.getsize(path) > 0:
        return path
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="fetch.", dir=folder) as work:
        deb = fetched_deb(target, wanted, resolve, work)
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version"],
                                stdout=subprocess.PIPE, text=True, check=True).stdout
        package = " ".join(line.split(": ", 1)[1] for line in fields.splitlines())
        tree = os.path.join(work, "tree")
        subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
        found = [hit for member in members
                 for hit in glob.glob(os.path.join(tree, member.lstrip("/")))
                 if os.path.isfile(hit) and not os.path.islink(hit)]
        if not found:
            raise RuntimeError(f"{package} of Debian {target.suite} holds none of "
                               + ", ".join(members))
        # One rename within the folder: a fetch running at the same time
        # sees the whole file or none.
        shutil.move(found[0], os.path.join(work, name))
        with open(os.path.join(work, name + ".package"), "w") as note:
            note.write(package + "\n")
        os.replace(os.path.join(work, name + ".package"), path + ".package")
        os.replace(os.path.join(work, name), path)
    say(f"{found[0][len(tree):]} of {package} (Debian {target.suite}) in {path}")
    return path


def built(target: Arch) -> str:
    """The folder of target's kernel and busybox built from Debian's
    sources, made the first time (scripts/guest-i586 says how)."""
    return subprocess.run([os.path.join(ROOT, "scripts", "guest-i586")], stdout=subprocess.PIPE,
                          text=True, check=True).stdout.strip()


def built_kernel(target: Arch) -> str:
    """The vmlinuz of target's downloads folder: a link to the kernel
    built, and its packages beside it, so that the kernel unpacked for
    the quick start is made in that folder too."""
    image = os.path.join(built(target), "bzImage")
    path = os.path.join(downloads_folder(target), "vmlinuz")
    if os.path.realpath(path) != image:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(os.path.join(os.path.dirname(image), "packages.txt")) as f:
            package = f.readline().strip()
        # One rename each: a start at the same time sees the old link or
        # the new one.
        with open(f"{path}.package.{os.getpid()}", "w") as f:
            f.write(package + " (built)\n")
        os.replace(f"{path}.package.{os.getpid()}", path + ".package")
        os.symlink(image, f"{path}.{os.getpid()}")
        os.replace(f"{path}.{os.getpid()}", path)
    return path


def kernel(target: Arch) -> str:
    """The path of target's guest kernel image, as Debian ships it (or as
    it was built from Debian's source)."""
    if target.built:
        return built_kernel(target)
    return unpacked(target, "vmlinuz", target.kernel_metapackage,
                    lambda t: dependency(t, t.kernel_metapackage), ["/boot/vmlinuz-*"])


def kernel_package(target: Arch) -> str:
    """The package and version of target's kernel, fetched if need be:
    "linux-image-6.1.0-59-amd64 6.1.195-1", say."""
    with open(kernel(target) + ".package") as f:
        return f.read().strip()


def host_busybox() -> str:
    """The host's static busybox, wherever its package put it."""
    listed = subprocess.run(["dpkg-query", "-L", HOST_BUSYBOX_PACKAGE], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True).stdout.split()
    found = [path for path in listed if path in BUSYBOX_MEMBERS and os.path.isfile(path)]
    if not found:
        raise RuntimeError(f"no busybox of {HOST_BUSYBOX_PACKAGE} on this host (scripts/deps "
                           "guest installs it)")
    return found[0]


def busybox(target: Arch) -> str:
    """The path of a busybox that runs in target's guest."""
    if target.built:
        return os.path.join(built(target), "busybox")
    if target.host_busybox:
        return host_busybox()
    return unpacked(target, "busybox", "busybox-static", lambda t: "busybox-static",
                    BUSYBOX_MEMBERS)

