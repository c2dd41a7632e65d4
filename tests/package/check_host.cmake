# Builds a host project that takes the library in with add_subdirectory, and
# one that takes it in with FetchContent from the local source tree; both
# build the README's example host, which must run and print its line.
#   -DSOURCE_DIR= -DWORK_DIR= -DC_COMPILER= -DCXX_COMPILER=
set(expected "6 polygons, 4.00 vertices each, sphere radius 1.871\n")
file(REMOVE_RECURSE ${WORK_DIR})
foreach(how subdirectory fetchcontent)
  set(binary ${WORK_DIR}/${how})
  foreach(step configure build run)
    if(step STREQUAL "configure")
      set(command ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/host -B ${binary} -DHOW=${how}
                  -DPOLYMESH_SOURCE=${SOURCE_DIR} -DCMAKE_BUILD_TYPE=Debug
                  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
    elseif(step STREQUAL "build")
      set(command ${CMAKE_COMMAND} --build ${binary} --target example -j2)
    else()
      set(command ${binary}/example)
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${how}: ${step} failed (${status})\n${out}${err}")
    endif()
  endforeach()
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "${how}: the example printed\n'${out}'\ninstead of\n'${expected}'")
  endif()
endforeach()
message(STATUS "a host project builds the library with add_subdirectory and with FetchContent")
