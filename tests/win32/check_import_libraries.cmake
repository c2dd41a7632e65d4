# Links a host that takes the address of every function of the header, and
# the entry routine, against each import library, and compares the host's
# imports from polymesh.dll (name and hint) with the DLL's export table (name
# and ordinal): each import library must map the header's names to exactly
# the DLL's exports.
#   -DREADOBJ=<llvm-readobj> -DDLL= -DHEADER= -DCC=<MinGW C compiler> -DWIDTH=32|64
#   -DMINGW_LIBRARY=<libpolymesh.dll.a> -DMSVC_LIBRARY=<polymesh.lib> -DWORK_DIR=
#   [-DCLANG= -DLLD_LINK=] (the MSVC-style link; without them it is skipped)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_checked.cmake)

# Every match of pattern in text, rewritten by replacement, sorted, in out.
function(matches out text pattern replacement)
  string(REGEX MATCHALL "${pattern}" found "${text}")
  set(entries "")
  foreach(item ${found})
    string(REGEX REPLACE "${pattern}" "${replacement}" entry "${item}")
    list(APPEND entries "${entry}")
  endforeach()
  list(SORT entries)
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# The DLL's exports as NAME@@ORDINAL.
run_checked(${READOBJ} --coff-exports ${DLL})
matches(exports "${run_output}" "Ordinal: ([0-9]+)\n +Name: ([^\n]+)" "\\2@@\\1")
list(LENGTH exports count)
if(NOT count EQUAL 109)
  message(FATAL_ERROR "${DLL} has ${count} exports, not 109")
endif()

# The host: one table entry per header function.
file(READ ${HEADER} header)
string(REGEX MATCHALL "POLYMESH_CALL DLL_[A-Za-z0-9_]+\\(" declared "${header}")
set(source "#include \"polymesh.h\"\ntypedef void (*any_function)(void);\nstatic any_function const table[] = {\n")
foreach(item ${declared} "POLYMESH_CALL DllEntryPoint(")
  string(REGEX REPLACE "POLYMESH_CALL ([A-Za-z0-9_]+)\\(" "\\1" name "${item}")
  string(APPEND source "    (any_function)${name},\n")
endforeach()
string(APPEND source "};\nint main(void) { return table[0] == 0; }\n")
file(WRITE ${WORK_DIR}/every_export.c "${source}")
get_filename_component(include_dir ${HEADER} DIRECTORY)

# Compares the imports from polymesh.dll of the linked host with the exports.
function(check_imports program library)
  run_checked(${READOBJ} --coff-imports ${program})
  string(REGEX MATCH "Name: polymesh\\.dll\n[^}]+" block "${run_output}")
  matches(imports "${block}" "Symbol: ([^ \n]*) \\(([0-9]+)\\)" "\\1@@\\2")
  if(NOT imports STREQUAL exports)
    message(FATAL_ERROR "a host linked against ${library} imports\n${imports}\nbut the DLL exports\n${exports}")
  endif()
  message(STATUS "${library}: the 109 header names reach the DLL's exports by name and ordinal")
endfunction()

run_checked(${CC} -std=c99 -I${include_dir} ${WORK_DIR}/every_export.c ${MINGW_LIBRARY} -o ${WORK_DIR}/mingw_host.exe)
check_imports(${WORK_DIR}/mingw_host.exe ${MINGW_LIBRARY})

if(NOT CLANG OR NOT LLD_LINK)
  message(STATUS "clang or lld-link not found: ${MSVC_LIBRARY} is not linked")
  return()
endif()
if(WIDTH EQUAL 64)
  set(target x86_64-pc-windows-msvc)
  set(machine /machine:x64)
else()
  set(target i686-pc-windows-msvc)
  # MinGW's dlltool writes objects without the safe exception handler mark.
  set(machine /machine:x86 /safeseh:no)
endif()
run_checked(${CLANG} --target=${target} -ffreestanding -I${include_dir} -c ${WORK_DIR}/every_export.c -o ${WORK_DIR}/msvc_host.obj)
run_checked(${LLD_LINK} ${machine} /entry:main /nodefaultlib /subsystem:console ${WORK_DIR}/msvc_host.obj ${MSVC_LIBRARY}
    /out:${WORK_DIR}/msvc_host.exe)
check_imports(${WORK_DIR}/msvc_host.exe ${MSVC_LIBRARY})
