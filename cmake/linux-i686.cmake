# SPDX-License-Identifier: MIT
# Cross toolchain for 32-bit x86 Linux: Debian's i686-linux-gnu compilers
# (g++-i686-linux-gnu), for the i386 port, whose baseline is the i686. The
# target's libraries are Debian's own i386 packages (libc6:i386,
# libstdc++6:i386, libgtest-dev:i386 ...) in the multiarch folders, which
# these compilers search; CMake learns the folders' name (i386-linux-gnu,
# CMAKE_LIBRARY_ARCHITECTURE) from the compiler, and finds packages there
# rather than in the build machine's. An x86-64 kernel runs i386 programs,
# so the tests run them directly, with no emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(triple i686-linux-gnu)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
