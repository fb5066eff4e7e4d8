# Run by cpack on the staged package tree, before the .deb is made.
set(root ${CPACK_TEMPORARY_DIRECTORY})

# Every folder 0755, as Debian wants them: the install step makes them
# under the umask of whoever builds, and the archive takes their modes.
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${root}/*)
foreach(path ${folders})
  if(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The Depends field from dpkg-shlibdeps over the package's programs and
# libraries.
#
# CPack's own dpkg-shlibdeps step (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) is not
# used, because with it CPack takes every shared object under /usr/lib, our
# private /usr/lib/porttime included, for one that needs ldconfig and adds
# maintainer scripts that call it; a private library is never in the
# loader's cache, and lintian rightly flags such scripts.
file(GLOB elf_files ${root}${CPACK_INSTALL_PREFIX}/bin/*
                    ${root}${CPACK_INSTALL_PREFIX}/lib/porttime/*)

# dpkg-shlibdeps wants a source package's debian/control in its working
# folder, and a DEBIAN folder at the root of the package tree to resolve
# $ORIGIN in porttime's RUNPATH and find libdravik.so in the package itself.
# Both go again before the tree is packed.
file(WRITE ${root}/debian/control
  "Source: ${CPACK_DEBIAN_PACKAGE_NAME}\n\nPackage: ${CPACK_DEBIAN_PACKAGE_NAME}\nArchitecture: any\n")
file(MAKE_DIRECTORY ${root}/DEBIAN)
# The libraries and their symbols files are looked up for the package's
# architecture (i386's in /usr/lib/i386-linux-gnu), not the build machine's.
set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
execute_process(
  COMMAND ${CPACK_PORTTIME_DPKG_SHLIBDEPS} -O ${elf_files}
  WORKING_DIRECTORY ${root}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE substvars
  ERROR_VARIABLE warnings)
file(REMOVE_RECURSE ${root}/debian ${root}/DEBIAN)
if(NOT status EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}):\n${warnings}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")

# A library without a version in its name, like our private libdravik.so,
# cannot have shlibs information, which is right for it; other warnings are
# shown.
string(REGEX REPLACE "[^\n]*can't extract name and version from library name 'libdravik.so'\n" ""
       warnings "${warnings}")
if(warnings)
  message(WARNING "${warnings}")
endif()
