# Runs the same export and render command lines with the Windows tool under
# Wine and with the native tool, each in a folder of its own holding the
# scene, and checks that both wrote the same files: the same bytes, or, for
# the text formats (OBJ, MTL, glTF), the same words with every number the
# same value, so that a runtime spelling a number differently (1e-05 or
# 1e-005) does not count. The native tool is brought up to date in its build
# folder first (configured there if it is not yet).
#   -DWINE= -DPREFIX= -DARCH= (as for run_under_wine.cmake) -DTOOL=<polymesh.exe>
#   -DSOURCE_DIR=<project> -DNATIVE_BUILD=<native build folder> -DSCENE=<scene file>
#   -DWORK_DIR=<scratch folder> -DCASES=<command lines, words split by spaces>
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

# Two tests may want the native tool at once; one builds it.
file(MAKE_DIRECTORY ${NATIVE_BUILD})
file(LOCK ${NATIVE_BUILD} DIRECTORY GUARD PROCESS TIMEOUT 900)
if(NOT EXISTS ${NATIVE_BUILD}/CMakeCache.txt)
  run_checked(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${NATIVE_BUILD})
endif()
run_checked(${CMAKE_COMMAND} --build ${NATIVE_BUILD} --target polymesh_tool)
file(LOCK ${NATIVE_BUILD} DIRECTORY RELEASE)
set(native_tool ${NATIVE_BUILD}/tools/polymesh)

file(REMOVE_RECURSE ${WORK_DIR})
get_filename_component(scene_name ${SCENE} NAME)
foreach(side native windows)
  file(MAKE_DIRECTORY ${WORK_DIR}/${side})
  configure_file(${SCENE} ${WORK_DIR}/${side}/${scene_name} COPYONLY)
endforeach()

foreach(case ${CASES})
  string(REPLACE " " ";" words "${case}")
  execute_process(COMMAND ${native_tool} ${words} WORKING_DIRECTORY ${WORK_DIR}/native INPUT_FILE /dev/null
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the native tool failed (${status}): polymesh ${case}\n${out}${err}")
  endif()
  # Not through run_checked, whose arguments would split the list ARGS.
  execute_process(COMMAND ${CMAKE_COMMAND} -DWINE=${WINE} -DPREFIX=${PREFIX} -DARCH=${ARCH} -DPROGRAM=${TOOL}
                          "-DARGS=${words}" -DWORKING_DIRECTORY=${WORK_DIR}/windows
                          -P ${CMAKE_CURRENT_LIST_DIR}/run_under_wine.cmake
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the Windows tool failed: polymesh ${case}\n${out}${err}")
  endif()
endforeach()

# The words of a text file: what lies between blanks and JSON's punctuation.
function(read_words path out)
  file(READ ${path} text)
  string(REGEX REPLACE "[][{}:,\"; \t\r\n]+" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(number "^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?$")
file(GLOB native_files RELATIVE ${WORK_DIR}/native ${WORK_DIR}/native/*)
file(GLOB windows_files RELATIVE ${WORK_DIR}/windows ${WORK_DIR}/windows/*)
list(REMOVE_ITEM native_files ${scene_name})
list(REMOVE_ITEM windows_files ${scene_name})
list(SORT native_files)
list(SORT windows_files)
if(NOT native_files STREQUAL windows_files)
  message(FATAL_ERROR "the native tool wrote\n${native_files}\nthe Windows tool\n${windows_files}")
endif()
set(compared "")
foreach(name ${native_files})
  set(native_file ${WORK_DIR}/native/${name})
  set(windows_file ${WORK_DIR}/windows/${name})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${native_file} ${windows_file} RESULT_VARIABLE differ)
  if(NOT differ)
    list(APPEND compared "${name} (bytes)")
    continue()
  endif()
  if(NOT name MATCHES "\\.(obj|mtl|gltf)$")
    message(FATAL_ERROR "${name}: the Windows tool wrote other bytes than the native tool")
  endif()
  read_words(${native_file} native_words)
  read_words(${windows_file} windows_words)
  list(LENGTH native_words count)
  list(LENGTH windows_words windows_count)
  if(NOT count EQUAL windows_count)
    message(FATAL_ERROR "${name}: the native tool wrote ${count} words, the Windows tool ${windows_count}")
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET native_words ${i} a)
    list(GET windows_words ${i} b)
    if(a STREQUAL b)
      continue()
    endif()
    if(NOT (a MATCHES "${number}" AND b MATCHES "${number}" AND a EQUAL b))
      message(FATAL_ERROR "${name}: word ${i} is '${a}' from the native tool, '${b}' from the Windows tool")
    endif()
  endforeach()
  list(APPEND compared "${name} (the same numbers)")
endforeach()
list(JOIN compared ", " compared)
message(STATUS "the same files from both tools: ${compared}")
