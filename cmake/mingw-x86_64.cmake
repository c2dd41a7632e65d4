# Cross-compiling the 64-bit Windows DLL with the MinGW-w64 toolchain.
set(POLYMESH_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
