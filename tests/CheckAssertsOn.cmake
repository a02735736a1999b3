cmake_minimum_required(VERSION 3.20)
# Fails unless each test binary given carries the asserts of the coordinator and the task book,
# whatever the build type: an assert that is compiled in leaves its source file's name in the
# binary, for the message it would print.
#   cmake -DBINARIES="test_a;test_b" -P CheckAssertsOn.cmake
set(failures "")
foreach(binary ${BINARIES})
  foreach(source Coordinator TaskBook)
    file(STRINGS ${binary} found LIMIT_COUNT 1 REGEX "core/parallel/${source}\\.cpp")
    if(NOT found)
      list(APPEND failures "${binary}: no assert of parallel/${source}.cpp")
    endif()
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" "\n  " shown "${failures}")
  message(FATAL_ERROR "the parallel layer's asserts are off in a test:\n  ${shown}")
endif()
message(STATUS "the coordinator's and the task book's asserts are on in ${BINARIES}")
