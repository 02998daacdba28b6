# The instruction-set units (src/unit.cc) compile the same headers, each
# with the flags of its own instruction set. Any symbol with vague linkage
# that they define (an inline function or a template instantiation with
# external linkage: std::min<char *>, say, or a static in one) is weak, and
# the linker keeps one copy of it for all the units, whichever it meets
# first. If that is the AVX-512 unit's copy, a processor without AVX-512
# runs it from the SSE2 unit and dies of an illegal instruction. So what the
# units compile from the headers has internal linkage, in a namespace named
# after the unit (src/units.h), and uses no template of the standard library;
# this check fails when any unit defines a weak or unique symbol all the same.
# A unit's unwind tables may hold a weak pointer to the C++ runtime's
# personality routine (DW.ref.__gxx_personality_v0, seen in sanitizer
# builds): the same in every unit, and no code of its own, so it is let be.
#   cmake -DNM=nm "-DOBJECTS=a.o;b.o" -P unitsymbols.cmake
set(units 0)
foreach(object IN LISTS OBJECTS)
  string(REGEX MATCH "unit_[a-z0-9]+" name "${object}")
  math(EXPR units "${units} + 1")
  execute_process(COMMAND ${NM} --defined-only -C ${object}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} ${object} failed")
  endif()
  string(REGEX MATCHALL "[^\n]* [VvWwu] [^\n]*" shared "${symbols}")
  list(FILTER shared EXCLUDE REGEX " V DW\\.ref\\.__gxx_personality_v0$")
  if(shared)
    list(JOIN shared "\n  " shared)
    message(FATAL_ERROR "${name} defines symbols that another unit's "
      "copy may stand in for:\n  ${shared}")
  endif()
endforeach()
if(units EQUAL 0)
  message(FATAL_ERROR "no instruction-set unit among ${OBJECTS}")
endif()
