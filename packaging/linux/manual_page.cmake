# The manual page, porttime.1 in the package folder, with the version and
# the release's date filled in: for the Debian package (deb.cmake) and the
# static builds' tarball (tarball.cmake).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)

# The release's date is its changelog entry's; the manual page carries it
# too, as YYYY-MM-DD.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog porttime_changelog_trailer
     REGEX "^ -- " LIMIT_COUNT 1)
set(porttime_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT porttime_changelog_trailer MATCHES
   ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/linux/changelog's newest entry ends in "
    "'${porttime_changelog_trailer}', which gives no date")
endif()
list(FIND porttime_months ${CMAKE_MATCH_2} porttime_month)
if(porttime_month LESS 0)
  message(FATAL_ERROR "packaging/linux/changelog: '${CMAKE_MATCH_2}' is no month")
endif()
math(EXPR porttime_month "${porttime_month} + 1")
foreach(part porttime_month CMAKE_MATCH_1)
  string(LENGTH "${${part}}" length)
  if(length EQUAL 1)
    set(${part} 0${${part}})
  endif()
endforeach()
set(PORTTIME_RELEASE_DATE ${CMAKE_MATCH_3}-${porttime_month}-${CMAKE_MATCH_1})

# The manual page, with the version and the release's date filled in.
configure_file(${PROJECT_SOURCE_DIR}/doc/porttime.1.in ${porttime_package_dir}/porttime.1 @ONLY)
