"""The QEMU guest that reads real ports: Debian's kernel, a busybox
initramfs that holds porttime, our libdravik.so and whatever else a caller
adds, and the serial line as the console. scripts/run, bench/run and the
guest tests share it; each names the guest's architecture (arches.py).

The guest runs under TCG (-accel tcg): it needs no KVM, and KVM is not to be
relied on where this runs.
"""
