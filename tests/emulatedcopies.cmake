# The emulated copies of the units (CMakeLists.txt) are for the tests alone,
# and must run on any processor of the kind: no register wider than SSE2's
# may be in them, or the suite would die of an illegal instruction on the
# very processors that lack the unit. Nor may the tool hold one.
#   cmake -DOBJDUMP=objdump -DNM=nm "-DOBJECTS=a.o;b.o" -DPROGRAM=rulelist
#         -P emulatedcopies.cmake

# Fails with what when the output of the command has a line that matches
# pattern.
function(refuse what pattern)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
  string(REGEX MATCH "[^\n]*${pattern}[^\n]*" line "${out}")
  if(line)
    message(FATAL_ERROR "${what}:\n  ${line}")
  endif()
endfunction()

foreach(object IN LISTS OBJECTS)
  refuse("${object} uses registers wider than SSE2's" "%[yz]mm[0-9]"
         ${OBJDUMP} -d --no-show-raw-insn ${object})
endforeach()
refuse("${PROGRAM} holds an emulated copy of a unit" "_emulated" ${NM} ${PROGRAM})
