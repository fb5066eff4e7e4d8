# SPDX-License-Identifier: MIT
# The static builds' package (included by packaging/package.cmake):
# porttime-<version>-linux-<processor>.tar.gz, a folder of the same name
# with the one static porttime (installed by its own folder), its manual
# page (doc/), a README on where it runs, and the licence.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL i586)
  set(porttime_static_machine "32-bit x86 Linux (i586)")
  set(porttime_static_processors "any 32-bit x86 processor from the Pentium (i586) on: \
Pentium and Pentium MMX, AMD Geode GX1 and LX, DM&P Vortex86DX and MX, Intel Quark, \
and every later one, x86-64 processors running 32-bit Linux included")
else()
  set(porttime_static_machine "x86-64 Linux")
  set(porttime_static_processors "any x86-64 processor")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/README.in)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README.in ${porttime_package_dir}/README @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/porttime.1 ${porttime_package_dir}/README
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION .)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_FILE_NAME porttime-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PORTTIME_ARCHIVE_TYPE tar)  # packaging/archive_members.cmake
set(PORTTIME_PACKAGE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.tar.gz)
