cmake_minimum_required(VERSION 3.20)
# Installs the build tree under a scratch prefix and fails unless every file that the recipes
# name under the prefix is there: the programs and the driver in bin/ (executable), a manual
# page per page of man/, the driver's parts, the build facts, Open MPI's parameters and the
# Slurm batch scripts in share/squarefree_search/. Then the installed driver is run from
# there, as an operator would: --version finds its parts and the build facts, and --status on
# a directory of the example base words finds chainfacts beside it (exit 3: nothing has run).
#   cmake -DBUILD=build -DSOURCE=. -DMPI=ON|OFF -DSCRATCH=dir -P CheckInstall.cmake
set(prefix ${SCRATCH}/prefix)
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${prefix} failed: ${status}")
endif()

set(programs stage1 stage2 resultsort basecheck seedmake chainfacts recheck run-chain)
if(MPI)
  list(APPEND programs stage1-mpi stage2-mpi)
endif()
set(executables "")
foreach(program ${programs})
  list(APPEND executables bin/${program})
endforeach()
file(GLOB slurm_scripts RELATIVE ${SOURCE}/examples/slurm ${SOURCE}/examples/slurm/*)
foreach(script ${slurm_scripts})
  list(APPEND executables share/squarefree_search/slurm/${script})
endforeach()
set(files share/squarefree_search/build-info.txt share/squarefree_search/words-mca-params.conf)
file(GLOB pages RELATIVE ${SOURCE}/man ${SOURCE}/man/*.1)
foreach(page ${pages})
  list(APPEND files share/man/man1/${page})
endforeach()
file(GLOB parts RELATIVE ${SOURCE}/tools/chain ${SOURCE}/tools/chain/*.sh)
foreach(part ${parts})
  list(APPEND files share/squarefree_search/chain/${part})
endforeach()

set(failures "")
foreach(file ${files} ${executables})
  if(NOT EXISTS ${prefix}/${file})
    list(APPEND failures "${file} is not installed")
  endif()
endforeach()
foreach(file ${executables})
  execute_process(COMMAND test -x ${prefix}/${file} RESULT_VARIABLE status)
  if(EXISTS ${prefix}/${file} AND NOT status EQUAL 0)
    list(APPEND failures "${file} is installed but not executable")
  endif()
endforeach()
# the installed copies are the sources' own
file(READ ${SOURCE}/examples/mpi/words-mca-params.conf wanted)
if(EXISTS ${prefix}/share/squarefree_search/words-mca-params.conf)
  file(READ ${prefix}/share/squarefree_search/words-mca-params.conf installed)
  if(NOT installed STREQUAL wanted)
    list(APPEND failures "share/squarefree_search/words-mca-params.conf differs from the source")
  endif()
endif()

# the installed driver, with nothing of the build tree named
execute_process(COMMAND env -u RUN_CHAIN_BUILD ${prefix}/bin/run-chain --version
                OUTPUT_VARIABLE version ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "^run-chain [^(]" OR version MATCHES "unknown")
  list(APPEND failures "the installed run-chain --version: ${status} ${version}${errors}")
endif()
set(job ${SCRATCH}/job)
file(MAKE_DIRECTORY ${job})
file(GLOB words ${SOURCE}/examples/basicword?.txt)
file(COPY ${words} DESTINATION ${job})
execute_process(COMMAND env -u RUN_CHAIN_BUILD ${prefix}/bin/run-chain --status ${job}
                OUTPUT_VARIABLE table ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 3 OR NOT table MATCHES "stage1 +not started")
  list(APPEND failures "the installed run-chain --status ${job}: exit ${status}\n${table}${errors}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "the install under ${prefix}:\n  ${text}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
message(STATUS "every named file is installed under the prefix, and the installed driver runs")
