# Writes the example scene into a scratch directory and checks that every
# file equals the one in examples/, so the shipped files and their
# generator cannot drift apart.
#   -DGENERATOR=make_examples -DSCRATCH=dir -DEXAMPLES=dir
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${GENERATOR} failed with ${status}")
endif()
foreach(name scene.3ds scene.asc materials.mli)
  file(SHA256 ${SCRATCH}/${name} made)
  file(SHA256 ${EXAMPLES}/${name} shipped)
  if(NOT made STREQUAL shipped)
    message(FATAL_ERROR "examples/${name} differs from what make_examples writes; run it from the source tree")
  endif()
endforeach()
