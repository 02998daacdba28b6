# The reader lists with the first unit that the processor has (src/reader.cc),
# so the build's list of units (units.txt, one a line: the unit, then what it
# needs) must run from the widest to the narrowest: each unit needs all that
# the next needs, and more. Then a processor that has a unit has all that
# follow it, and the first it has is the widest. This holds, or not, on any
# processor.
#   cmake -DUNITS=units.txt -P unitorder.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${UNITS} lines)
list(LENGTH lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "${UNITS} lists no unit")
endif()
set(wider "")
foreach(line IN LISTS lines)
  string(REGEX MATCHALL "[^ ]+" needs "${line}")
  list(POP_FRONT needs unit)
  if(wider)
    set(more FALSE)
    foreach(need IN LISTS widerneeds)
      if(NOT need IN_LIST needs)
        set(more TRUE)
      endif()
    endforeach()
    foreach(need IN LISTS needs)
      if(NOT need IN_LIST widerneeds)
        message(FATAL_ERROR "the units are not in order, widest first: "
          "${unit} needs ${need}, which ${wider} before it does not")
      endif()
    endforeach()
    if(NOT more)
      message(FATAL_ERROR "the units are not in order, widest first: "
        "${wider} needs no more than ${unit} after it")
    endif()
  endif()
  set(wider ${unit})
  set(widerneeds ${needs})
endforeach()
