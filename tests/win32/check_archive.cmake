# Makes the release archive with cpack, unpacks it into an empty folder,
# checks that it holds exactly the host's kit, and builds the README's example
# host against it as the README says: MinGW's compiler, the header from
# include/ and the import library from lib/, never the DLL itself. The host
# goes to bin/, beside the DLL, for the test that runs it.
#   -DCPACK=<cpack> -DBUILD_DIR= -DWORK_DIR= -DCC=<MinGW C compiler> -DHOST=<host.c>
file(REMOVE_RECURSE ${WORK_DIR})
set(unpacked ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

run_checked(${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages)
file(GLOB archives ${WORK_DIR}/packages/*.zip)
list(LENGTH archives count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} ZIP archives: ${archives}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archives} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${archives} does not unpack")
endif()

file(GLOB_RECURSE files RELATIVE ${unpacked} ${unpacked}/*)
list(SORT files)
set(expected README.md bin/polymesh.dll bin/polymesh.exe include/polymesh.h lib/libpolymesh.dll.a lib/polymesh.def
             lib/polymesh.lib)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "${archives} holds\n${files}\ninstead of\n${expected}")
endif()

run_checked(${CC} -std=c99 ${HOST} -I${unpacked}/include -L${unpacked}/lib -lpolymesh -o ${unpacked}/bin/example.exe)
get_filename_component(name ${archives} NAME)
message(STATUS "${name} unpacks into the kit, and the example host builds against it")
