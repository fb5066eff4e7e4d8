# SPDX-License-Identifier: MIT
# What the two static Linux builds share (cmake/linux-static-i586.cmake and
# cmake/linux-static-x86_64.cmake set porttime_musl_target and include
# this): GCC for musl from scripts/musl-toolchain, whose folder in the cache
# the script names. Every program is linked statically and not
# position-independent (-static, GCC's default here), so that one file runs
# on any x86 Linux, old kernels' included, with no loader and no shared
# library; --gc-sections leaves out what the program never calls.
set(CMAKE_SYSTEM_NAME Linux)

execute_process(
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/musl-toolchain --path
  OUTPUT_VARIABLE porttime_musl_toolchain OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(porttime_musl_bin ${porttime_musl_toolchain}/bin/${porttime_musl_target})
if(NOT EXISTS ${porttime_musl_bin}-g++)
  message(FATAL_ERROR "The musl toolchain is not built: ${porttime_musl_toolchain} is missing. "
    "scripts/musl-toolchain builds it (as root, in a Debian 12 root made for it).")
endif()
set(CMAKE_C_COMPILER ${porttime_musl_bin}-gcc)
set(CMAKE_CXX_COMPILER ${porttime_musl_bin}-g++)
set(CMAKE_OBJDUMP ${porttime_musl_bin}-objdump)
# Both targets share the one sysroot of the toolchain (its i586 compilers are
# its x86-64 ones with -m32).
set(CMAKE_SYSROOT ${porttime_musl_toolchain}/x86_64-linux-musl/sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The toolchain's folder, which is in every path of its headers (__FILE__ in
# libstdc++'s assertions), read as one fixed name, so that the program's
# bytes do not depend on where the cache is.
set(porttime_musl_flags "-ffunction-sections -fdata-sections -ffile-prefix-map=${porttime_musl_toolchain}=/musl-toolchain")
set(CMAKE_C_FLAGS_INIT "${porttime_musl_flags}")
set(CMAKE_CXX_FLAGS_INIT "${porttime_musl_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
set(PORTTIME_STATIC ON)
