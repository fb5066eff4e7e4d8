# SPDX-License-Identifier: MIT
# What makes two builds of one commit give the same bytes, whatever their
# folder, clock, user, umask, zone, locale, host or parallel jobs: one source
# date for every time stamp, and no build path in what is compiled. The
# Windows zip (packaging/package.cmake) takes its date from here too.
#
# PORTTIME_SOURCE_DATE_EPOCH, as reproducible-builds.org defines
# SOURCE_DATE_EPOCH: the environment's when it is set; else the last
# commit's date when the sources are a git work tree (a release is built
# from one, so that everyone who builds its commit gets its date); else, for
# sources without git, the date of the changelog's newest entry, as dpkg
# takes it (cmake/changelog.cmake). It is read when the build folder is
# configured; a new commit configures it again.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(PORTTIME_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(porttime_date_source "the environment")
elseif(EXISTS ${PROJECT_SOURCE_DIR}/.git)
  # The work tree may belong to another user than the one who builds, whom
  # git would refuse without the tree named safe.
  find_package(Git REQUIRED)
  set(porttime_git ${GIT_EXECUTABLE} -c safe.directory=${PROJECT_SOURCE_DIR}
      -C ${PROJECT_SOURCE_DIR})
  execute_process(COMMAND ${porttime_git} log -1 --format=%ct
    OUTPUT_VARIABLE PORTTIME_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  set(porttime_date_source "the last commit")
  # HEAD's log grows with every commit, checkout and reset of this work tree.
  execute_process(COMMAND ${porttime_git} rev-parse --path-format=absolute --git-path logs/HEAD
    OUTPUT_VARIABLE porttime_head_log OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  if(EXISTS ${porttime_head_log})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${porttime_head_log})
  endif()
else()
  set(PORTTIME_SOURCE_DATE_EPOCH ${PORTTIME_CHANGELOG_TIMESTAMP})
  set(porttime_date_source "the changelog")
endif()
if(NOT PORTTIME_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "The source date from ${porttime_date_source}, "
    "'${PORTTIME_SOURCE_DATE_EPOCH}', is not a count of seconds since 1970")
endif()
message(STATUS "Source date: ${PORTTIME_SOURCE_DATE_EPOCH}, from ${porttime_date_source}")

# The build's paths mapped away, as dpkg-buildflags does with
# reproducible=+fixfilepath: in debugging information (which the ELF
# build-id is computed over, before the packages strip it), in __FILE__ and
# in the assembler's file names. The sources read as ".", the build folder,
# which may lie inside them, as "build"; a folder's last map that matches is
# the one GCC takes, so the build folder's comes second.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# The linker writes the time of the link into a Windows program's header,
# or SOURCE_DATE_EPOCH when it is set: every link gets the source date (as
# does the packaged copy, which CPack strips with it set).
if(WIN32)
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env
      SOURCE_DATE_EPOCH=${PORTTIME_SOURCE_DATE_EPOCH})
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_C_LINKER_LAUNCHER})
endif()
