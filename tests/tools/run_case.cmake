# Runs one command line of the tool and compares its exit status, its whole
# standard output and its whole standard error, byte for byte, with what is
# expected.
#   -DCOMMAND=prog|arg|...   the command, its words joined by |
#   -DWORKING_DIRECTORY=dir  where it runs
#   -DSTATUS=n               the expected exit status
#   -DCASE=path              NAME.out and NAME.err beside it hold the expected
#                            standard output and error; a missing file means none
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORKING_DIRECTORY}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(failures "")
if(NOT status STREQUAL STATUS)
  string(APPEND failures "exit status ${status}, expected ${STATUS}\n")
endif()
foreach(stream out err)
  if(stream STREQUAL "out")
    set(got "${output}")
    set(title "standard output")
  else()
    set(got "${errors}")
    set(title "standard error")
  endif()
  # Compared as hexadecimal, since reading a file as text drops control characters.
  set(expected "")
  if(EXISTS ${CASE}.${stream})
    file(READ ${CASE}.${stream} expected HEX)
  endif()
  string(HEX "${got}" got_hex)
  if(NOT got_hex STREQUAL expected)
    if(EXISTS ${CASE}.${stream})
      file(READ ${CASE}.${stream} expected)
    endif()
    string(APPEND failures "${title} differs from ${CASE}.${stream}\n--- got:\n${got}\n--- expected:\n${expected}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
