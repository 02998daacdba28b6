# Checks the manual as a reader sees it, which the formatters' own warnings
# do not: every quote that a macro opens is closed, and no two close at once
# (as when a macro swallows the next one on its line).
#   cmake -DRENDER="mandoc;-Tutf8" -DPAGE=rulelist.1 -P rendered.cmake
execute_process(COMMAND ${RENDER} ${PAGE}
  OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "${RENDER} ${PAGE} failed (${rc}):\n${err}")
endif()
string(REGEX MATCHALL "‘" open "${text}")
string(REGEX MATCHALL "’" close "${text}")
list(LENGTH open nopen)
list(LENGTH close nclose)
set(faults "")
if(NOT nopen EQUAL nclose)
  string(APPEND faults "${nopen} quotes opened, ${nclose} closed\n")
endif()
string(REGEX MATCHALL "[^\n]*(’’|‘‘)[^\n]*" doubled "${text}")
foreach(line IN LISTS doubled)
  string(APPEND faults "doubled quote: ${line}\n")
endforeach()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "${RENDER} ${PAGE}:\n${faults}")
endif()
