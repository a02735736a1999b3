# Writes the build facts that the chain driver puts in its record, "key: value" per line, at
# every build (so that the version is the one built, not the one configured); the file is
# rewritten only when a fact changed. Called with -DOUTPUT, -DSOURCE_DIR, -DCOMPILER,
# -DBUILD_TYPE, -DFLAGS.
set(version "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} describe --always --dirty WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(version "")
  endif()
endif()
if(version STREQUAL "")
  set(version "unknown")
endif()
set(text "version: ${version}\ncompiler: ${COMPILER}\n")
if(NOT BUILD_TYPE STREQUAL "")
  string(APPEND text "build_type: ${BUILD_TYPE}\n")
endif()
string(STRIP "${FLAGS}" FLAGS)
string(APPEND text "flags: ${FLAGS}\n")
file(WRITE ${OUTPUT}.new "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
