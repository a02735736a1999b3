# Writes the build facts that the chain driver puts in its record, "key: value" per line, at
# every build (so that the version is the one built, not the one configured); the file is
# rewritten only when a fact changed. Called with -DOUTPUT, -DSOURCE_DIR, -DCOMPILER,
# -DBUILD_TYPE, -DFLAGS, and -DVERSION_SOURCE: the C++ source that defines the same version
# for the programs' --version (words::BUILD_VERSION, core/files/ProgramHelp.h), rewritten
# likewise.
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
function(write_if_changed path content)
  file(WRITE ${path}.new "${content}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${path}.new ${path})
  file(REMOVE ${path}.new)
endfunction()
write_if_changed(${OUTPUT} "${text}")
string(REPLACE "\\" "\\\\" quoted "${version}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
write_if_changed(${VERSION_SOURCE} "// Written by cmake/BuildInfo.cmake at every build, with build-info.txt.
#include \"files/ProgramHelp.h\"

const char *const words::BUILD_VERSION = \"${quoted}\";
")
