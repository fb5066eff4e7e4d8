# SPDX-License-Identifier: MIT
# Windows: porttime.exe binds dravik.dll by ordinal. The import library is
# made from dravik.def, so it names no export at all: any dravik.dll with
# the ordinals 1, 13, 14, 15, 16 and 19 (__stdcall) serves, the maker's or
# the simulated one.
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "The import library of dravik.dll needs the toolchain's dlltool "
                      "(CMAKE_DLLTOOL, set by cmake/mingw-i686.cmake)")
endif()

set(dravik_def ${PROJECT_SOURCE_DIR}/src/portlib/dravik.def)
set(dravik_import_library ${CMAKE_CURRENT_BINARY_DIR}/libdravik_ordinals.a)
add_custom_command(
  OUTPUT ${dravik_import_library}
  COMMAND ${CMAKE_DLLTOOL} --machine i386 --input-def ${dravik_def}
          --dllname dravik.dll --output-lib ${dravik_import_library}
  DEPENDS ${dravik_def}
  COMMENT "Import library for dravik.dll by ordinal"
  VERBATIM)
add_custom_target(dravik_ordinals DEPENDS ${dravik_import_library})

add_dependencies(dravik_import dravik_ordinals)
target_link_libraries(dravik_import INTERFACE ${dravik_import_library})
