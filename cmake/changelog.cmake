# SPDX-License-Identifier: MIT
# The changelog, debian/changelog, as dpkg reads it: its newest entry names
# the version being built, and its date is the release's (the manual page
# carries it, and sources without git take it as their source date).
find_program(PORTTIME_DPKG_PARSECHANGELOG dpkg-parsechangelog)
if(NOT PORTTIME_DPKG_PARSECHANGELOG)
  message(FATAL_ERROR "dpkg-parsechangelog (dpkg-dev) is missing to read debian/changelog "
    "(scripts/deps installs it)")
endif()
set(porttime_changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${porttime_changelog})
foreach(field Version Timestamp)
  execute_process(COMMAND ${PORTTIME_DPKG_PARSECHANGELOG} -l ${porttime_changelog} -S${field}
    OUTPUT_VARIABLE porttime_changelog_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(NOT porttime_changelog_Version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's newest entry is for ${porttime_changelog_Version}; "
    "it must be for porttime ${PROJECT_VERSION}")
endif()
set(PORTTIME_CHANGELOG_TIMESTAMP ${porttime_changelog_Timestamp})

# The release's date as YYYY-MM-DD, in UTC: string(TIMESTAMP) gives
# SOURCE_DATE_EPOCH's time where it is set.
set(porttime_saved_date "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${PORTTIME_CHANGELOG_TIMESTAMP})
string(TIMESTAMP PORTTIME_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${porttime_saved_date}")
if(porttime_saved_date STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
