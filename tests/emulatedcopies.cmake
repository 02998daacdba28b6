# The emulated copies of the units (CMakeLists.txt) are for the tests alone,
# and must run on any processor of the kind: no register wider than SSE2's
# may be in them, or the suite would die of an illegal instruction on the
# very processors that lack the unit. Nor may the tool hold one.
#   cmake -DOBJDUMP=objdump -DNM=nm "-DOBJECTS=a.o;b.o" -DPROGRAM=rulelist
#         -P emulatedcopies.cmake
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
    OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${object} failed")
  endif()
  string(REGEX MATCH "[^\n]*%[yz]mm[0-9][^\n]*" wide "${code}")
  if(wide)
    message(FATAL_ERROR "${object} uses registers wider than SSE2's:\n"
      "  ${wide}")
  endif()
endforeach()
execute_process(COMMAND ${NM} ${PROGRAM}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} ${PROGRAM} failed")
endif()
string(REGEX MATCH "[^\n]*_emulated[^\n]*" copy "${symbols}")
if(copy)
  message(FATAL_ERROR "${PROGRAM} holds an emulated copy of a unit:\n"
    "  ${copy}")
endif()
