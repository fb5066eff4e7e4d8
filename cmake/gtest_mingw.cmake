# SPDX-License-Identifier: MIT
# GoogleTest for the Windows build: Debian ships it as sources (package
# googletest, in /usr/src/googletest), which are compiled here with the
# cross toolchain, like the rest of the build, into static libraries. Its
# targets carry the names that find_package(GTest) gives on Linux
# (GTest::gtest, GTest::gtest_main), so the unit tests link them the same
# way on both platforms.
set(PORTTIME_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources for the Windows build (Debian package googletest)")
if(NOT EXISTS ${PORTTIME_GTEST_SOURCE}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${PORTTIME_GTEST_SOURCE}; "
                      "scripts/deps installs them (package googletest)")
endif()

# GoogleTest alone, not GoogleMock, and nothing of it installed.
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PORTTIME_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)

