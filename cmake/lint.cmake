# The lint target: clang-format must change nothing, and clang-tidy must find
# nothing. A passing run prints nothing; a failing one says what to do.
#   cmake -DCLANG_FORMAT=... -DCLANG_TIDY=... -DBUILD=... -DFORMAT="a;b"
#         -DTIDY="c;d" -P lint.cmake
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${FORMAT}
  RESULT_VARIABLE rc ERROR_VARIABLE out OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0)
  message("${out}")
  message(FATAL_ERROR "lint: the files named above are not formatted; "
    "clang-format -i FILE formats one in place")
endif()

# clang-tidy counts, on standard error, the warnings that it was asked not
# to show ("33778 warnings generated."): those are the system headers', and
# nothing to act on. Newer ones also say which file they are at ("[1/7]
# Processing file src/main.cc.").
execute_process(COMMAND ${CLANG_TIDY} --quiet -p ${BUILD}
                        --extra-arg=-std=c++17 ${TIDY}
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
foreach(noise "[0-9]+ warnings? generated\\."
              "\\[[0-9]+/[0-9]+\\] Processing file [^\n]*")
  string(REGEX REPLACE "(^|\n)${noise}" "" err "${err}")
  string(REGEX REPLACE "(^|\n)${noise}" "" out "${out}")
endforeach()
string(STRIP "${out}${err}" report)
if(NOT report STREQUAL "")
  message("${report}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lint: clang-tidy found the faults above")
endif()
