# Release archives made by cpack from the install rules: for Windows a ZIP
# per width with bin/, lib/, include/ and the README at its top; for Linux a
# .tar.gz and a .deb of the library, header, CMake package, pkg-config file
# and tool.
set(CPACK_PACKAGE_NAME polymesh)
set(CPACK_PACKAGE_VENDOR polymesh)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C-callable library of polygon-mesh routines, with its command-line tool")
set(CPACK_PACKAGE_CONTACT "polymesh developers <polymesh@localhost>")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME polymesh-${PROJECT_VERSION}-win${POLYMESH_WINDOWS_WIDTH})
  # Unpacked into an empty folder, the archive gives bin/, lib/ and include/ there.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME polymesh-${PROJECT_VERSION}-Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
  # The package's dependencies come from the libraries its programs load;
  # the tool's own library is part of the package.
  find_program(POLYMESH_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(POLYMESH_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
  endif()
endif()
include(CPack)
