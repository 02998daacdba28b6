# The built program must need the C library alone: no C++ runtime and no
# libgcc_s, so that it starts as fast as a C program and runs wherever libc
# does. The C library's own dynamic loader, which starts every such program,
# may be named too: on 64-bit ARM the stack protector's guard lives there.
#   cmake -DREADELF=readelf -DPROGRAM=rulelist -P needed.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${PROGRAM} failed")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]\n]*)\\]" lines "${dynamic}")
set(needed "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" lib "${line}")
  list(APPEND needed ${lib})
endforeach()
list(FILTER needed EXCLUDE REGEX "^ld(-linux[-a-z0-9_]*|64)?\\.so\\.[0-9]+$")
if(NOT needed MATCHES "^libc\\.so\\.[0-9]+$")
  message(FATAL_ERROR "${PROGRAM} needs ${needed}, not the C library alone")
endif()
