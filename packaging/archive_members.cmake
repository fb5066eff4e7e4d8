# Run by cpack once the zip is made, before it is copied out of its staging
# folder. CPack leaves two things to the environment of the build, which
# Debian's strip-nondeterminism (run by debhelper on every package Debian
# builds) sets right, with the source date: the zip's entries come in the
# order the staging folder lists them, with their DOS times in the local
# time zone; they are sorted by name, and get the source date in UTC.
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
