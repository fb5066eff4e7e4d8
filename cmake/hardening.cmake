# Hardening of the Linux builds: the flags Debian builds its own packages
# with (dpkg-buildflags under DEB_BUILD_MAINT_OPTIONS=hardening=+all), set
# here so that a build needs nothing from the environment. porttime runs as
# root or with CAP_SYS_RAWIO, which reads any I/O port; its code and its
# library's get a stack protector, fortified libc calls, read-only
# relocations bound at start-up, and a random load address.
#
# Every Linux build but the sanitizer and fuzzing ones (those keep their own
# flags) includes this file, from the project's root, so that every target
# gets it. The Windows build keeps the linker's defaults (DYNAMIC_BASE,
# NX_COMPAT).
#
# The one list: its compile part goes to C and C++ alike. _FORTIFY_SOURCE
# is given here, because CMake has no CPPFLAGS of its own.
set(porttime_hardening_compile_options
    -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security)
set(porttime_hardening_link_options -Wl,-z,relro -Wl,-z,now)

add_compile_options(${porttime_hardening_compile_options})
add_link_options(${porttime_hardening_link_options})

# Position-independent code everywhere, and programs linked as PIE.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE porttime_pie_output LANGUAGES C CXX)
if(NOT CMAKE_C_LINK_PIE_SUPPORTED OR NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "the compiler cannot link position-independent programs:\n"
                      "${porttime_pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
