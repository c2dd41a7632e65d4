# Cross-compiling the 32-bit Windows DLL with the MinGW-w64 toolchain.
set(POLYMESH_MINGW_ARCH i686)
# Doubles are computed in SSE2 registers, as on x86_64, not in the x87
# unit's wider ones, so the 32-bit DLL and tool round every operation as the
# other builds do and give the same meshes and pictures.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
