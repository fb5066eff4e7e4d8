# SPDX-License-Identifier: MIT
"""What differs between the guests of the architectures, in one table: the
emulator and its processor, the Debian kernel by package and suite (or the
kernel and busybox built from Debian's sources), where busybox comes from,
the kernel parameters of a quick start, and the folder that keeps what was
downloaded for that architecture."""
import os
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


@dataclass(frozen=True)
class Arch:
    name: str
    # Debian's name of the architecture, for apt.
    debian: str
    qemu: str
    # The metapackage whose dependency is the kernel package, and the Debian
    # suite it is taken from (with that suite's security updates), whatever
    # the host's release.
    kernel_metapackage: str
    suite: str
    # Whether the host's own busybox (busybox-static, which scripts/deps
    # installs) runs in this guest; if not, the guest gets busybox-static of
    # this architecture from the kernel's suite.
    host_busybox: bool
    # Kernel parameters that shorten the start and change nothing a read
    # costs: the crypto self-tests skipped, and on i386 the probe of ISA
    # plug-and-play cards, which no emulated machine has.
    quick_parameters: str
    # Appended to the x86_64 folder of downloads to give this one's.
    folder_suffix: str
    # QEMU's processor model, where not its default.
    cpu: str = ""
    # Whether the kernel and busybox are built from Debian's sources
    # (scripts/guest-i586) rather than downloaded.
    built: bool = False


ARCHES = {
    "x86_64": Arch("x86_64", "amd64", "qemu-system-x86_64", "linux-image-amd64", "bookworm",
                   True, "cryptomgr.notests", ""),
    # Debian 12 is the last release with an i386 kernel. linux-image-686,
    # not -686-pae: the PAE kernel's page table isolation makes ordinary
    # runs several times slower under TCG.
    "i386": Arch("i386", "i386", "qemu-system-i386", "linux-image-686", "bookworm", False,
                 "cryptomgr.notests noisapnp", "-i386"),
    # A Pentium (P54C: the time-stamp counter, no CMOV), as i586 boards
    # have it: Debian has no kernel or busybox that run there, so both are
    # built with the i586 compiler; the kernel has neither crypto self-tests
    # nor ISA plug-and-play.
    "i586": Arch("i586", "i386", "qemu-system-i386", "", "bookworm", False, "", "-i586",
                 cpu="pentium", built=True),
}
# Other names the build systems give the same processors.
SYNONYMS = {"amd64": "x86_64", "AMD64": "x86_64", "i686": "i386", "x86": "i386"}
DEFAULT = "x86_64"


def arch(name: str = DEFAULT) -> Arch:
    """The architecture of that name (x86_64, i386, i586 or a synonym)."""
    try:
        return ARCHES[SYNONYMS.get(name, name)]
    except KeyError:
        raise ValueError(f"no guest for the architecture {name!r}; there is one for "
                         + " and ".join(ARCHES)) from None


def downloads_folder(target: Arch) -> str:
    """The folder of the kernel (and busybox) downloaded for target, with
    the apt state they are fetched with: $PORTTIME_GUEST_KERNEL_DIR, else
    build/guest-kernel of this tree, for x86_64; the same with -i386
    appended for i386."""
    base = os.environ.get("PORTTIME_GUEST_KERNEL_DIR") or os.path.join(ROOT, "build",
                                                                         "guest-kernel")
    return base.rstrip("/") + target.folder_suffix
