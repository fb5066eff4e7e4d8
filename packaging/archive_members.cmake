# SPDX-License-Identifier: MIT
# Run by cpack once a package is made, before it is copied out of its
# staging folder. CPack leaves two things to the environment of the build,
# set right here with the source date:
# - a zip's entries come in the order the staging folder lists them, with
#   their DOS times in the local time zone: Debian's strip-nondeterminism
#   (run by debhelper on every package Debian builds) sorts them by name
#   and gives them the source date in UTC;
# - a tarball's members come in the order the staging folder lists them,
#   with the builder's owner and the time of the build: strip-nondeterminism
#   has no tar normaliser, so GNU tar packs them again as reproducible-builds.org
#   gives it, sorted by name, owned by root, with the source date, and gzip
#   leaves its own header without a name or time (-n).
# CPACK_PORTTIME_ARCHIVE_TYPE is tar for a tarball (packaging/static).
if(CPACK_PORTTIME_ARCHIVE_TYPE STREQUAL tar)
  foreach(package ${CPACK_PACKAGE_FILES})
    set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/reproducible-tar)
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND tar -xzf ${package} -C ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB top RELATIVE ${unpacked} ${unpacked}/*)
    execute_process(
      COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu
                  --mtime=@${CPACK_PORTTIME_SOURCE_DATE_EPOCH} --mode=go-w -C ${unpacked}
                  -cf - ${top}
      COMMAND gzip -9 -n
      OUTPUT_FILE ${package}
      COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${unpacked})
  endforeach()
  return()
endif()
if(NOT CPACK_PORTTIME_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism is needed to make the package "
    "(scripts/deps installs it)")
endif()
foreach(package ${CPACK_PACKAGE_FILES})
  execute_process(
    COMMAND ${CPACK_PORTTIME_STRIP_NONDETERMINISM} --type zip
            --timestamp ${CPACK_PORTTIME_SOURCE_DATE_EPOCH} ${package}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
