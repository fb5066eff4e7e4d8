# The Windows package: a zip of porttime.exe and a note that it belongs
# beside the port access library dravik.dll, which the user already has.
# The simulated dravik.dll has no install rule and stays out of it.

# The note with Windows line ends, so that every editor shows its lines.
file(READ ${CMAKE_CURRENT_LIST_DIR}/README.txt readme_text)
string(REPLACE "\n" "\r\n" readme_text "${readme_text}")
file(WRITE ${CMAKE_BINARY_DIR}/package/README.txt "${readme_text}")
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME porttime)
set(CPACK_PACKAGE_FILE_NAME porttime-win32)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Port read timing benchmark for 32-bit Windows")
# Without the debugging information of the build.
set(CPACK_STRIP_FILES TRUE)
include(CPack)
