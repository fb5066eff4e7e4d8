# SPDX-License-Identifier: MIT
# Build options for the sanitizer and fuzzing builds.
#
# PORTTIME_SANITIZE (the asan preset): every target, the program, the
# simulated library and the unit tests, is built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Undefined behaviour aborts instead of being
# reported and passed over, so a finding always fails the test that met it.
#
# PORTTIME_FUZZ (the fuzz preset, clang only): the same sanitizers, plus the
# coverage instrumentation libFuzzer steers by; the targets under tests/fuzz
# link libFuzzer's driver.
#
# The simulated port library emulates IN by catching SIGSEGV. The asan test
# preset runs every test with ASAN_OPTIONS=handle_segv=0, so that ASan
# installs no SIGSEGV handler of its own: the library's trap is the only
# one besides the terminal layer's (on a terminal), to which the trap passes
# every fault it does not take, and that fault ends the process the default
# way.
option(PORTTIME_SANITIZE "Build everything with AddressSanitizer and UBSan" OFF)
option(PORTTIME_FUZZ "Build the libFuzzer targets (clang)" OFF)

set(porttime_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)

if(PORTTIME_SANITIZE OR PORTTIME_FUZZ)
  add_compile_options(${porttime_sanitizers})
  add_link_options(-fsanitize=address,undefined)
endif()

if(PORTTIME_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "PORTTIME_FUZZ needs clang (libFuzzer); configure with the fuzz preset")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
