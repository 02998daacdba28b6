# Every object of the tool is compiled with each hardening flag in FLAGS,
# and none undone by a later flag, as the build's own record of its
# commands says (compile_commands.json); where -fcf-protection is among
# them, each object carries its marks (IBT and SHSTK). The tool's binary
# cannot show either: stack clash protection shows only in a frame large
# enough to need a probe, and the marks of the binary are those that all of
# its objects have, the C library's start files too, which lack them on
# Debian 12.
#   cmake -DCOMMANDS=compile_commands.json -DFLAGS=-fstack-protector-strong,...
#         -DOBJECTS=a.o,b.o -DREADELF=readelf -P hardening.cmake
cmake_minimum_required(VERSION 3.25)

# Each flag, what else sets what it sets, and which of those give it.
set(family_-fstack-protector-strong "-f(no-)?stack-protector(-[a-z]+)?")
set(gives_-fstack-protector-strong "^-fstack-protector-(strong|all)$")
set(family_-fstack-clash-protection "-f(no-)?stack-clash-protection")
set(gives_-fstack-clash-protection "^-fstack-clash-protection$")
set(family_-fcf-protection "-fcf-protection(=[a-z]+)?")
set(gives_-fcf-protection "^-fcf-protection(=full)?$")
string(REPLACE "," ";" FLAGS "${FLAGS}")
string(REPLACE "," ";" OBJECTS "${OBJECTS}")
if(NOT FLAGS)
  message(FATAL_ERROR "no hardening to check: the compiler takes none of it")
endif()
foreach(flag IN LISTS FLAGS)
  if(NOT DEFINED family_${flag})
    message(FATAL_ERROR "the check of the hardening does not know ${flag}: "
      "add it to tests/hardening.cmake")
  endif()
endforeach()

# The command that compiled each object, by its path.
file(READ ${COMMANDS} json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON dir GET "${json}" ${i} directory)
  string(JSON command GET "${json}" ${i} command)
  if(command MATCHES " -o ([^ ]+)")
    set(output ${CMAKE_MATCH_1})
    if(NOT IS_ABSOLUTE "${output}")
      set(output "${dir}/${output}")
    endif()
    cmake_path(SET output NORMALIZE "${output}")
    string(MAKE_C_IDENTIFIER "${output}" key)
    set(command_${key} "${command}")
  endif()
endforeach()

set(bad "")
foreach(object IN LISTS OBJECTS)
  cmake_path(SET path NORMALIZE "${object}")
  string(MAKE_C_IDENTIFIER "${path}" key)
  if(NOT DEFINED command_${key})
    message(FATAL_ERROR "${COMMANDS} has no command that made ${object}")
  endif()
  separate_arguments(args UNIX_COMMAND "${command_${key}}")
  foreach(flag IN LISTS FLAGS)
    # The last of the family is the one that counts.
    set(lastgiven "")
    foreach(arg IN LISTS args)
      if(arg MATCHES "^${family_${flag}}$")
        set(lastgiven "${arg}")
      endif()
    endforeach()
    if(NOT lastgiven MATCHES "${gives_${flag}}")
      string(APPEND bad "\n  ${object} is compiled without ${flag}")
    endif()
  endforeach()
  if("-fcf-protection" IN_LIST FLAGS)
    execute_process(COMMAND ${READELF} -n ${object} OUTPUT_VARIABLE notes
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT notes MATCHES "x86 feature: IBT, SHSTK")
      string(APPEND bad "\n  ${object} has no marks of IBT and SHSTK")
    endif()
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "objects of the tool lack hardening:${bad}")
endif()
