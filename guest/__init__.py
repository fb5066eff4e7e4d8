# SPDX-License-Identifier: MIT
"""The QEMU guest that reads real ports: Debian 12's kernel (the Pentium
guest's built from Debian 12's source), a busybox initramfs that holds
porttime, our libdravik.so and whatever else a caller adds, and the serial
line as the console. scripts/run, bench/run and the
guest tests share it; each names the guest's architecture.

  arches       what differs between the x86_64, the i386 and the Pentium
               (i586) guest
  downloads    the kernel and busybox, fetched with apt and unpacked (the
               Pentium guest's built by scripts/guest-i586, kernel config
               in i586.config)
  direct_boot  the kernel unpacked on the host and entered directly (a
               32-bit kernel through pvh_entry_i386.s)
  initramfs    the guest's root file system and its /init
  boot         QEMU's command and one boot, with its trace of bus reads;
               python3 -m guest.boot fetches and prepares the kernel
  interactive  porttime in the guest on this terminal (scripts/run)

The guest runs under TCG (-accel tcg): it needs no KVM, and KVM is not to be
relied on where this runs.
"""
