# Runs a command in the source tree and compares its exit status and its
# whole standard output with what is expected.
#   -DCOMMAND=prog|arg|...   the command, its words joined by |
#   -DWORKING_DIRECTORY=dir  where it runs
#   -DSTATUS=n               the expected exit status
#   -DEXPECTED=file          the expected standard output (omit to check none)
#   -DERROR=text             a text standard error must contain (optional)
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORKING_DIRECTORY}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}\nstdout:\n${output}\nstderr:\n${errors}")
endif()
if(DEFINED EXPECTED)
  file(READ ${EXPECTED} expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "standard output differs from ${EXPECTED}\n--- got:\n${output}\n--- expected:\n${expected}")
  endif()
endif()
if(DEFINED ERROR)
  string(FIND "${errors}" "${ERROR}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "standard error lacks \"${ERROR}\":\n${errors}")
  endif()
endif()
