# Installs the build into a fresh prefix and builds the README's example host
# against the installed files twice: as a CMake project that calls
# find_package(polymesh), and with the flags that pkg-config gives. Both
# programs must run and print the example's line.
#   -DBUILD_DIR= -DWORK_DIR= -DLIBDIR= -DINCLUDEDIR= -DC_COMPILER= -DPKG_CONFIG=
#   [-DEXTRA_FLAGS=<list>] (flags every host of this build needs, e.g. sanitizers)
#   [-DCPACK=<cpack> -DDPKG=<dpkg>] install from the release packages instead:
#   cpack makes the .tar.gz and the .deb, which must hold the same files, and
#   the .deb is unpacked into a scratch root (dpkg -x) with its prefix /usr.
set(expected "6 polygons, 4.00 vertices each, sphere radius 1.871\n")
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  cmake_parse_arguments(RUN "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " shown "${RUN_COMMAND}")
    message(FATAL_ERROR "failed (${status}): ${shown}\n${out}${err}")
  endif()
  if(RUN_OUTPUT)
    set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_example_output program)
  run(COMMAND ${program} OUTPUT out)
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${program} printed\n'${out}'\ninstead of\n'${expected}'")
  endif()
endfunction()

if(CPACK)
  run(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages)
  file(GLOB deb ${WORK_DIR}/packages/*.deb)
  file(GLOB tarball ${WORK_DIR}/packages/*.tar.gz)
  if(NOT deb OR NOT tarball)
    message(FATAL_ERROR "cpack did not make a .deb and a .tar.gz")
  endif()
  run(COMMAND ${DPKG} -x ${deb} ${WORK_DIR}/root)
  file(GLOB_RECURSE deb_files LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/root/usr ${WORK_DIR}/root/*)
  file(MAKE_DIRECTORY ${WORK_DIR}/tarball)
  run(COMMAND ${CMAKE_COMMAND} -E chdir ${WORK_DIR}/tarball ${CMAKE_COMMAND} -E tar xf ${tarball})
  file(GLOB top ${WORK_DIR}/tarball/*)
  file(GLOB_RECURSE tar_files LIST_DIRECTORIES false RELATIVE ${top} ${top}/*)
  list(SORT deb_files)
  list(SORT tar_files)
  if(NOT deb_files STREQUAL tar_files)
    message(FATAL_ERROR "the .deb holds\n${deb_files}\nunder /usr, the .tar.gz\n${tar_files}")
  endif()
  set(prefix ${WORK_DIR}/root/usr)
else()
  run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
endif()
foreach(file ${INCLUDEDIR}/polymesh.h ${LIBDIR}/libpolymesh.so ${LIBDIR}/cmake/polymesh/polymeshConfig.cmake
             ${LIBDIR}/cmake/polymesh/polymeshConfigVersion.cmake ${LIBDIR}/pkgconfig/polymesh.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Only the public interface and the tool are installed.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
foreach(file ${installed})
  if(file MATCHES "internal|\\.a$|(^|/)bin/" AND NOT file STREQUAL "bin/polymesh")
    message(FATAL_ERROR "installed but not part of the package: ${file}")
  endif()
endforeach()

# The installed tool finds the installed library by itself.
unset(ENV{LD_LIBRARY_PATH})
run(COMMAND ${prefix}/bin/polymesh --version OUTPUT version)
if(NOT version MATCHES "^polymesh [0-9]")
  message(FATAL_ERROR "the installed tool printed '${version}' for --version")
endif()

# find_package(polymesh) from a project of its own.
string(REPLACE ";" " " flags "${EXTRA_FLAGS}")
run(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK_DIR}/consumer
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
            "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
expect_example_output(${WORK_DIR}/consumer/example)

# pkg-config, looking at the installed package only.
# A machine without pkg-config checks the CMake package only; CI installs it.
if(NOT PKG_CONFIG)
  message(STATUS "pkg-config was not found when the build was configured: its half is skipped")
  return()
endif()
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})
run(COMMAND ${PKG_CONFIG} --cflags --libs polymesh OUTPUT pc_flags)
string(STRIP "${pc_flags}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
# As the README shows: the library's folder as the host's run path.
run(COMMAND ${PKG_CONFIG} --variable=libdir polymesh OUTPUT pc_libdir)
string(STRIP "${pc_libdir}" pc_libdir)
run(COMMAND ${C_COMPILER} -std=c99 ${EXTRA_FLAGS} ${CMAKE_CURRENT_LIST_DIR}/example.c ${pc_flags}
            -Wl,-rpath,${pc_libdir} -o ${WORK_DIR}/example_pc)
expect_example_output(${WORK_DIR}/example_pc)
message(STATUS "the installed files build and run the example, with CMake and with pkg-config")
