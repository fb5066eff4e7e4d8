# SPDX-License-Identifier: MIT
# Hardening of every build but the sanitizer and fuzzing ones (those keep
# their own flags), included from the project's root so that every target
# gets it. The flags are set here, so that a build needs nothing from the
# environment.
#
# porttime runs as root or with CAP_SYS_RAWIO, which reads any I/O port.
# On Linux, native or cross, its code and its library's are built as Debian
# builds its own packages (dpkg-buildflags with hardening=+all, the same
# flags where dpkg-buildflags is missing): a stack protector, fortified libc
# calls, read-only relocations bound at start-up, and a random load address.

if(WIN32)
  # A random load address and no execution of data pages, which the linker
  # gives by default; said here so that no linker's default decides it.
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
  return()
endif()

# _FORTIFY_SOURCE is given with the compile flags, because CMake has no
# CPPFLAGS of its own; it works only in optimised code, and without
# optimisation it would be left out with a warning per file.
add_compile_options(-fstack-protector-strong -D_FORTIFY_SOURCE=2
                    -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)

string(TOUPPER "${CMAKE_BUILD_TYPE}" porttime_build_type)
foreach(language C CXX)
  # The last -O option holds.
  set(flags "${CMAKE_${language}_FLAGS} ${CMAKE_${language}_FLAGS_${porttime_build_type}}")
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${flags}")
  list(POP_BACK levels level)
  if(NOT level MATCHES "-O([1-3sgz]|fast)?$")
    message(FATAL_ERROR "The ${CMAKE_BUILD_TYPE} build does not optimise ('${flags}'), and "
      "_FORTIFY_SOURCE needs optimisation: build RelWithDebInfo or Release (the asan preset "
      "is the one to debug with)")
  endif()
endforeach()

# Position-independent code everywhere, and programs linked as PIE; but for
# the static builds (cmake/linux-static.cmake), whose programs are loaded
# where they were linked, as old kernels expect of a static program.
if(PORTTIME_STATIC)
  return()
endif()
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE porttime_pie_output LANGUAGES C CXX)
if(NOT CMAKE_C_LINK_PIE_SUPPORTED OR NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "The compiler cannot link position-independent programs:\n"
                      "${porttime_pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
