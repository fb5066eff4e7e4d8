# SPDX-License-Identifier: MIT
"""The benchmark of the benchmark: porttime's timed loops against bare ones
in the QEMU guest.

  loops    the loops run in the guest, and what each run took
  measure  bench/run: builds, boots each guest and prints the tables
"""
