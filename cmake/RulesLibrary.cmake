# A program's rules as a small library of their own, which the program links and so do the
# tests, benchmarks and fuzz targets that run them: the sources given (none for rules that are
# headers only), the program's folder as include directory, the word core below them.
function(add_rules_library name)
  if(ARGN)
    add_library(${name} STATIC ${ARGN})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} wordcore)
endfunction()
