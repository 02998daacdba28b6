# The README and the manual show the whole listing of examples/: the same
# lines as the program gives, in whatever order the file system yields the
# files.
#   cmake -DPROGRAM=rulelist -DSOURCE=dir [-DMANUAL=page] -P readme.cmake
# MANUAL is the source's manual unless given.
if(NOT MANUAL)
  set(MANUAL ${SOURCE}/man/rulelist.1.in)
endif()
execute_process(COMMAND ${PROGRAM} ${SOURCE}/examples
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} examples exited with ${rc}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listed "${listing}")
list(SORT listed)

# The lines of file after the line that matches first, up to the first
# that does not match line; each as line's first group gives it.
function(shown file first line)
  file(STRINGS ${file} text)
  set(lines "")
  set(inside OFF)
  foreach(l IN LISTS text)
    if(NOT inside AND l MATCHES "${first}")
      set(inside ON)
    elseif(inside AND l MATCHES "${line}")
      list(APPEND lines "${CMAKE_MATCH_1}")
    elseif(inside AND lines)
      break()
    endif()
  endforeach()
  list(SORT lines)
  if(NOT lines STREQUAL listed)
    string(REPLACE ";" "\n  " lines "${lines}")
    string(REPLACE ";" "\n  " all "${listed}")
    message(FATAL_ERROR "${file} shows, sorted:\n  ${lines}\n"
      "The program lists, sorted:\n  ${all}")
  endif()
endfunction()

shown(${SOURCE}/README.md "^The whole listing" "^    (.+)$")
shown(${MANUAL} "^\\$ rulelist /srv/board/rules$"
      "^([A-Z][a-z]+: .*)$")
