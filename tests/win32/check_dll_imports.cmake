# The DLL must load on a Windows machine without the compiler's runtime DLLs:
# it may import Windows' own libraries only.
#   -DOBJDUMP=<objdump> -DDLL=<dll>
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
  message(FATAL_ERROR "no import table in ${DLL}")
endif()
foreach(import ${imports})
  string(REPLACE "DLL Name: " "" name "${import}")
  string(TOLOWER "${name}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|user32|advapi32|ntdll|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(SEND_ERROR "${DLL} imports ${name}, which is not part of Windows")
  endif()
endforeach()
