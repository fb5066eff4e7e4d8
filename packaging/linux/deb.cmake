# The Debian package (included by packaging/package.cmake), and what
# `cmake --install` puts beside porttime and its private libdravik.so
# (installed by their own folders): the manual page, the copyright file and
# the changelog, in the places and forms Debian policy gives them, and
# lintian's overrides.

set(porttime_doc_dir share/doc/porttime)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/changelog ${PROJECT_SOURCE_DIR}/LICENSE)

# The changelog's newest entry names the version being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog porttime_changelog_top LIMIT_COUNT 1)
if(NOT porttime_changelog_top MATCHES "^porttime \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog begins with '${porttime_changelog_top}'; "
    "its newest entry must be for porttime ${PROJECT_VERSION}")
endif()

# The copyright file in Debian's machine-readable format, made from LICENSE
# so that the two cannot disagree: its copyright line, and the licence text
# behind it as the License field's body (lines indented, blank lines as " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE porttime_license)
if(NOT porttime_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line followed by the licence text")
endif()
set(porttime_copyright "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n" "\n.\n" porttime_license_body "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " porttime_license_body " ${porttime_license_body}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${porttime_package_dir}/copyright @ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/manual_page.cmake)

# Manual pages and changelogs go compressed, with gzip -9 and no name or
# time stamp in the header (-n), so the same sources give the same bytes.
set(porttime_compressed)
foreach(file porttime.1 changelog)
  if(file STREQUAL changelog)
    set(source ${CMAKE_CURRENT_LIST_DIR}/changelog)
  else()
    set(source ${porttime_package_dir}/${file})
  endif()
  add_custom_command(OUTPUT ${porttime_package_dir}/${file}.gz
    COMMAND gzip -9 -n -c ${source} > ${porttime_package_dir}/${file}.gz
    DEPENDS ${source}
    COMMENT "Compressing ${file}")
  list(APPEND porttime_compressed ${porttime_package_dir}/${file}.gz)
endforeach()
add_custom_target(porttime_package_files ALL DEPENDS ${porttime_compressed})

install(FILES ${porttime_package_dir}/porttime.1.gz DESTINATION share/man/man1)
install(FILES ${porttime_package_dir}/copyright ${porttime_package_dir}/changelog.gz
        DESTINATION ${porttime_doc_dir})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION share/lintian/overrides RENAME porttime)

set(CPACK_GENERATOR DEB)
# The package is for the machine the compiler builds for, not the one that
# builds it: Debian's name for the compiler's target triplet
# (x86_64-linux-gnu is amd64, i686-linux-gnu is i386).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
  OUTPUT_VARIABLE porttime_target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-architecture -t ${porttime_target_triplet} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # porttime_<version>_<architecture>.deb
set(PORTTIME_PACKAGE
  ${CMAKE_BINARY_DIR}/porttime_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
# Installed with DESTDIR under /usr, so that the prefix the install step
# writes into porttime's RUNPATH is /usr, not CPack's staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "porttime developers <porttime@example.org>")
# The staged tree is prepared before it is packed: folders 0755, and the
# dependencies, the shared libraries the binaries need, found by
# dpkg-shlibdeps; libdravik.so is our own, in the package's private folder.
find_program(PORTTIME_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(CPACK_PORTTIME_DPKG_SHLIBDEPS ${PORTTIME_DPKG_SHLIBDEPS})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/staged_tree.cmake)
# A .deb is an ar archive (packaging/archive_members.cmake).
set(CPACK_PORTTIME_ARCHIVE_TYPE ar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "time the reads of an x86 I/O port, through a library and with IN")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
porttime measures how long it takes to read one x86 I/O port a given
number of times, in two ways, and prints both times in milliseconds: in
normal mode every read is one call of its port access library, which reads
/dev/port; in fast mode the library opens the port to the process with
ioperm, and porttime executes the processor's IN instruction itself.

It asks for the port address and the number of reads, which may also come
on standard input. Reading ports needs root or the capability
CAP_SYS_RAWIO.]])
