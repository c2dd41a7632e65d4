# The Windows DLL, 32-bit or 64-bit, and the kit a host links against.
#
# src/api/polymesh.def is the one export table: each DLL_ function at its
# fixed ordinal 1-108 and the entry routine at 109, under the decorated names
# of the 32-bit C convention. The 64-bit table is made from it here by
# dropping the decoration (64-bit C names carry no leading underscore and no
# @N), and each width's host table from its export table. The runtime is
# linked in, so the DLL depends on system libraries only.
set(POLYMESH_DEF_SOURCE ${PROJECT_SOURCE_DIR}/src/api/polymesh.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${POLYMESH_DEF_SOURCE})
file(STRINGS ${POLYMESH_DEF_SOURCE} def_lines REGEX "^  _[^ ]+ = [^ ]+ @[0-9]+$")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(POLYMESH_WINDOWS_WIDTH 64)
  string(CONCAT export_def "; Export table of the 64-bit Windows DLL: each DLL_ function and the entry\n"
                "; routine under its plain C name at its fixed ordinal.\nLIBRARY polymesh.dll\nEXPORTS\n")
  set(host_def "EXPORTS\n")
  foreach(line ${def_lines})
    string(REGEX REPLACE "^  _[^ ]+ = ([^ @]+)(@[0-9]+)? (@[0-9]+)$" "\\1 \\3" entry "${line}")
    string(APPEND export_def "  ${entry}\n")
    string(APPEND host_def "${entry}\n")
  endforeach()
  set(POLYMESH_DEF ${PROJECT_BINARY_DIR}/polymesh.def)
  file(CONFIGURE OUTPUT ${POLYMESH_DEF} CONTENT "${export_def}")
else()
  set(POLYMESH_WINDOWS_WIDTH 32)
  set(POLYMESH_DEF ${POLYMESH_DEF_SOURCE})
  # Hosts declare the plain names (DLL_MESH_construct); their import library
  # maps each plain name to the decorated export.
  set(host_def "EXPORTS\n")
  foreach(line ${def_lines})
    string(REGEX REPLACE "^  _[^ ]+ = ([^ ]+) (@[0-9]+)$" "\\1 \\2 == \"_\\1\"" entry "${line}")
    string(APPEND host_def "${entry}\n")
  endforeach()
endif()
set(POLYMESH_HOST_DEF ${PROJECT_BINARY_DIR}/polymesh_host.def)
file(CONFIGURE OUTPUT ${POLYMESH_HOST_DEF} CONTENT "${host_def}")

add_library(polymesh SHARED $<TARGET_OBJECTS:polymesh_objects> ${POLYMESH_DEF})
# The linker's own import library would carry the decorated 32-bit names; the
# hosts' import libraries are made below.
set_target_properties(polymesh PROPERTIES PREFIX "" ARCHIVE_OUTPUT_NAME polymesh_linker)
target_link_options(polymesh PRIVATE -static)

# libpolymesh.dll.a for MinGW and polymesh.lib for MSVC-style linkers. The
# 64-bit polymesh.lib is a short-import library of llvm-dlltool. Its 32-bit
# counterpart would have to import each symbol under a name other than its
# own, which llvm-dlltool cannot write, so the 32-bit polymesh.lib comes from
# MinGW's dlltool like libpolymesh.dll.a; MSVC-style linkers read both kinds.
find_program(POLYMESH_DLLTOOL NAMES ${CMAKE_DLLTOOL} dlltool REQUIRED)
set(msvc_dlltool ${POLYMESH_DLLTOOL})
set(msvc_machine "")
if(POLYMESH_WINDOWS_WIDTH EQUAL 64)
  find_program(POLYMESH_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(POLYMESH_LLVM_DLLTOOL)
    set(msvc_dlltool ${POLYMESH_LLVM_DLLTOOL})
    set(msvc_machine -m i386:x86-64)
  else()
    message(STATUS "llvm-dlltool not found: polymesh.lib is made with ${POLYMESH_DLLTOOL}")
  endif()
endif()
# Run in the build folder, so the archive members are named after the file
# alone and not after the build's path.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/libpolymesh.dll.a ${PROJECT_BINARY_DIR}/polymesh.lib
  COMMAND ${POLYMESH_DLLTOOL} -D polymesh.dll -d polymesh_host.def -l libpolymesh.dll.a
  COMMAND ${msvc_dlltool} ${msvc_machine} -D polymesh.dll -d polymesh_host.def -l polymesh.lib
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS ${POLYMESH_HOST_DEF} VERBATIM)
add_custom_target(polymesh_import ALL DEPENDS ${PROJECT_BINARY_DIR}/libpolymesh.dll.a ${PROJECT_BINARY_DIR}/polymesh.lib polymesh)
add_library(polymesh_host SHARED IMPORTED GLOBAL)
set_target_properties(polymesh_host PROPERTIES
  IMPORTED_IMPLIB ${PROJECT_BINARY_DIR}/libpolymesh.dll.a
  IMPORTED_LOCATION $<TARGET_FILE:polymesh>
  INTERFACE_INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/include)
add_dependencies(polymesh_host polymesh_import)

# A strict C99 host links against the DLL through the plain names.
add_executable(c99_host ${PROJECT_SOURCE_DIR}/tests/api/header_c99.c)
set_target_properties(c99_host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(c99_host PRIVATE polymesh_host)
target_link_options(c99_host PRIVATE -static)

# A host's kit, also the release archive (cpack): the DLL and the tool in
# bin/, the export table and both import libraries in lib/, the header, and
# the README at the top.
install(FILES $<TARGET_FILE:polymesh> DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${POLYMESH_DEF} ${PROJECT_BINARY_DIR}/libpolymesh.dll.a ${PROJECT_BINARY_DIR}/polymesh.lib
        DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/polymesh.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
