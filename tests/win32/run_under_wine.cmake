# Runs a Windows console program under Wine, headless, in a Wine prefix of the
# build's own (made on first use, once), with standard input not a terminal.
#   -DWINE=<wine> -DPREFIX=<prefix dir> -DPROGRAM=<exe> [-DARCH=win32|win64]
#   [-DARGS=<list>] [-DWORKING_DIRECTORY=<dir>] [-DTIMEOUT=<seconds>]
#   [-DEXPECTED_OUTPUT=<text>] (the program's whole standard output, without
#   carriage returns and the last newline)
set(ENV{WINEPREFIX} ${PREFIX})
if(ARCH)
  set(ENV{WINEARCH} ${ARCH})
endif()
set(ENV{WINEDEBUG} -all)
# No Mono or Gecko: console programs need neither, and their installers would ask.
set(ENV{WINEDLLOVERRIDES} "mscoree=;mshtml=")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
if(NOT WORKING_DIRECTORY)
  get_filename_component(WORKING_DIRECTORY ${PROGRAM} DIRECTORY)
endif()
if(NOT TIMEOUT)
  set(TIMEOUT 600)
endif()
get_filename_component(wine_dir ${WINE} DIRECTORY)
find_program(WINESERVER NAMES wineserver HINTS ${wine_dir} /usr/lib/wine REQUIRED)

# Tests running in parallel share the prefix: the first one makes it.
file(LOCK ${PREFIX}.lock GUARD PROCESS TIMEOUT 300)
if(NOT EXISTS ${PREFIX}/system.reg)
  string(TIMESTAMP started "%s")
  execute_process(COMMAND ${WINE} wineboot --init INPUT_FILE /dev/null OUTPUT_QUIET ERROR_QUIET
                  RESULT_VARIABLE status TIMEOUT 240)
  # wineboot returns before the prefix is written out; the server finishes it.
  execute_process(COMMAND ${WINESERVER} -w TIMEOUT 240)
  string(TIMESTAMP finished "%s")
  math(EXPR seconds "${finished} - ${started}")
  if(NOT EXISTS ${PREFIX}/system.reg)
    message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX} (status ${status})")
  endif()
  message(STATUS "made the Wine prefix in ${seconds} s")
endif()
file(LOCK ${PREFIX}.lock RELEASE)

# The program's output goes to files, not pipes: the helper processes Wine
# starts beside it keep what it inherits open for seconds after it ends, and
# a pipe's reader would wait for them.
string(RANDOM LENGTH 12 run)
set(output_file ${PREFIX}.output/${run}.out)
set(error_file ${PREFIX}.output/${run}.err)
file(MAKE_DIRECTORY ${PREFIX}.output)
# A program that met a Wine server on its way out ("wine client error") never
# ran: it is started again, up to twice, once the server has ended.
foreach(attempt RANGE 2)
  execute_process(COMMAND ${WINE} ${PROGRAM} ${ARGS} WORKING_DIRECTORY ${WORKING_DIRECTORY} INPUT_FILE /dev/null
                  OUTPUT_FILE ${output_file} ERROR_FILE ${error_file} RESULT_VARIABLE status TIMEOUT ${TIMEOUT})
  file(READ ${output_file} output)
  file(READ ${error_file} errors)
  if(status EQUAL 0 OR NOT errors MATCHES "wine client error")
    break()
  endif()
  execute_process(COMMAND ${WINESERVER} -w TIMEOUT 60)
endforeach()
if(NOT DEFINED EXPECTED_OUTPUT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${output_file})
endif()
file(REMOVE ${output_file} ${error_file})
if(errors)
  message("${errors}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} under Wine ended with status ${status}")
endif()
if(DEFINED EXPECTED_OUTPUT)
  string(REPLACE "\r" "" output "${output}")
  string(REGEX REPLACE "\n$" "" output "${output}")
  if(NOT output STREQUAL EXPECTED_OUTPUT)
    message(FATAL_ERROR "${PROGRAM} printed\n'${output}'\ninstead of\n'${EXPECTED_OUTPUT}'")
  endif()
endif()
