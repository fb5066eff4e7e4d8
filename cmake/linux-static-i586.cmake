# SPDX-License-Identifier: MIT
# Static Linux build for every 32-bit x86 from the Pentium (i586) up, which
# Debian's i386 port (i686, CMOV) does not run on: GCC for i586-linux-musl.
# An x86-64 kernel runs its programs directly; qemu-i386 -cpu pentium runs
# them as a Pentium would (tests/static).
set(CMAKE_SYSTEM_PROCESSOR i586)
set(porttime_musl_target i586-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)
