# Cross-compiling the 32-bit Windows DLL with the MinGW-w64 toolchain.
set(POLYMESH_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
