# SPDX-License-Identifier: MIT
# The Windows package (included by packaging/package.cmake): a zip of
# porttime.exe (installed by its own folder), a note that it belongs beside
# the port access library dravik.dll, which the user already has, and the
# licence. The simulated dravik.dll has no install rule and stays out of it.

# The note, which names the version, and the licence with Windows line
# ends, so that every editor shows their lines.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/README.txt.in ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_CURRENT_LIST_DIR}/README.txt.in readme_text)
string(CONFIGURE "${readme_text}" readme_text @ONLY)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
foreach(text readme licence)
  string(REPLACE "\n" "\r\n" ${text}_text "${${text}_text}")
endforeach()
file(WRITE ${porttime_package_dir}/README.txt "${readme_text}")
file(WRITE ${porttime_package_dir}/LICENSE.txt "${licence_text}")
install(FILES ${porttime_package_dir}/README.txt ${porttime_package_dir}/LICENSE.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME porttime-win32)
set(PORTTIME_PACKAGE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.zip)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Port read timing benchmark for 32-bit Windows")
