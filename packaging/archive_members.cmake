# Run by cpack once a package is made, before it is copied out of its
# staging folder. CPack leaves two things to the environment of the build,
# which Debian's strip-nondeterminism (run by debhelper on every package
# Debian builds) sets right, with the source date:
# - a .deb's own members (debian-binary, control.tar.gz, data.tar.gz, in an
#   ar archive) carry the modes of the files CPack wrote them from, after
#   the umask of whoever builds: they get mode 0644, owner root and the
#   source date;
# - a zip's entries come in the order the staging folder lists them, with
#   their DOS times in the local time zone: they are sorted by name, and
#   get the source date in UTC.
# CPACK_PORTTIME_ARCHIVE_TYPE (ar or zip) is the package's kind.
if(NOT CPACK_PORTTIME_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism is needed to make the package "
    "(scripts/deps installs it)")
endif()
foreach(package ${CPACK_PACKAGE_FILES})
  # Its ar normaliser is one to ask for by name.
  execute_process(
    COMMAND ${CPACK_PORTTIME_STRIP_NONDETERMINISM} --normalizers +${CPACK_PORTTIME_ARCHIVE_TYPE}
            --type ${CPACK_PORTTIME_ARCHIVE_TYPE} --timestamp ${CPACK_PORTTIME_SOURCE_DATE_EPOCH}
            ${package}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
