# SPDX-License-Identifier: MIT
# The release artifacts made by CPack (the package target, or cpack
# --preset): for the static builds porttime-<version>-linux-<processor>.tar.gz
# (packaging/static), on Windows the zip porttime-win32.zip
# (packaging/windows). What they share is set here: the name and version,
# binaries without their debugging information, and the source date of
# cmake/reproducible.cmake, which CPack takes from SOURCE_DATE_EPOCH for
# every member's time stamp. PORTTIME_PACKAGE is the artifact's path in the
# build folder. The Debian packages are Debian's own, made from debian/ by
# dpkg-buildpackage.
if(NOT WIN32 AND NOT PORTTIME_STATIC)
  return()
endif()
set(CPACK_PACKAGE_NAME porttime)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES TRUE)
set(porttime_package_dir ${CMAKE_BINARY_DIR}/package)

if(PORTTIME_STATIC)
  include(${CMAKE_CURRENT_LIST_DIR}/static/tarball.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/windows/zip.cmake)
endif()

set(CPACK_PORTTIME_SOURCE_DATE_EPOCH ${PORTTIME_SOURCE_DATE_EPOCH})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_environment.cmake)
# What CPack leaves to the environment of the build, set right once the
# package is made.
find_program(PORTTIME_STRIP_NONDETERMINISM strip-nondeterminism)
set(CPACK_PORTTIME_STRIP_NONDETERMINISM ${PORTTIME_STRIP_NONDETERMINISM})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/archive_members.cmake)
include(CPack)
