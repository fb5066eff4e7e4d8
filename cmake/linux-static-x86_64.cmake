# SPDX-License-Identifier: MIT
# Static Linux build for x86-64, for any distribution: GCC for
# x86_64-linux-musl.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(porttime_musl_target x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/linux-static.cmake)
