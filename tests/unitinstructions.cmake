# Each x86 unit may run only what it needs of the processor (units.txt: the
# unit, then its needs), since supported() asks for that alone: a unit that
# runs more dies of an illegal instruction on a processor that has its needs
# and not the rest, as AVX-512 processors without VBMI would. qemu models no
# AVX-512 processor, so the objects of the units are read instead: each
# instruction set below is known by some of its instructions or registers,
# and a unit whose code shows one must need it, or a set that brings it.
# Every unit listed must have its object read, and each of its needs must
# be known here, in the spellings of units.txt.
#   cmake -DOBJDUMP=objdump -DUNITS=units.txt "-DOBJECTS=a.o;b.o"
#         -P unitinstructions.cmake
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${UNITS} lines)
set(known "")
foreach(line IN LISTS lines)
  string(REGEX MATCHALL "[^ ]+" needs "${line}")
  list(POP_FRONT needs unit)
  set(needs_${unit} ${needs})
  list(APPEND known ${unit})
endforeach()

# What a set brings with it, in the names of units.txt.
set(brings_avx512vbmi avx512bw)
set(brings_avx512bw avx512f)
set(brings_avx512f avx2)
set(brings_avx2 sse4_2)
set(brings_sse4_2 sse4_1)
set(brings_sse4_1 ssse3)
set(brings_ssse3 sse3)
set(brings_sse3 sse2)

# How each set is known in objdump's lines, the tab before the mnemonic.
# tzcnt is left out of BMI1: a processor without it runs the same bytes as
# bsf, which gives the same for the non-zero words that the code counts.
set(tab "\t")
set(sets avx512vbmi avx512bw avx512f avx2 bmi1 bmi2 popcnt abm sse4_2 sse4_1
    ssse3 sse3)
set(shows_avx512vbmi "${tab}(vpermb|vpermi2b|vpermt2b|vpmultishiftqb) ")
set(shows_avx512bw "${tab}(vmovdqu(8|16)|vptestn?m[bw]|kmov[qd]|kortest[qd]|k(and|andn|or|xor|not|add)[qd]|kshift[lr][qd]|kunpck(wd|dq)|vpmov[bw]2m|vpmovm2[bw]|vpermw) |${tab}vp[a-z0-9]*[bw] [^\n]*%zmm")
set(shows_avx512f "%zmm[0-9]|%k[0-7]")
set(shows_avx2 "${tab}v[a-z0-9]+[ \n]|%ymm[0-9]")
set(shows_bmi1 "${tab}(andn|bextr|blsi|blsmsk|blsr) ")
set(shows_bmi2 "${tab}(bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx) ")
set(shows_popcnt "${tab}popcnt ")
set(shows_abm "${tab}lzcnt ")
set(shows_sse4_2 "${tab}(pcmp[ei]str[im]|crc32[bwlq]?|pcmpgtq) ")
set(shows_sse4_1 "${tab}(ptest|pblendvb|pblendw|pminu[wd]|pmaxu[wd]|pmins[bd]|pmaxs[bd]|pcmpeqq|pextr[bdq]|pinsr[bdq]|pmov[sz]x[a-z]+|packusdw|pmuldq|pmulld|round[ps][sd]|blendv?p[sd]|dpp[sd]|extractps|insertps|movntdqa|phminposuw|mpsadbw) ")
set(shows_ssse3 "${tab}(pshufb|palignr|pabs[bwd]|phadd[a-z]*|phsub[a-z]*|pmaddubsw|pmulhrsw|psign[bwd]) ")
set(shows_sse3 "${tab}(lddqu|movddup|movs[hl]dup|haddp[sd]|hsubp[sd]|addsubp[sd]) ")

# SSE2 is where every x86-64 processor starts, and no unit runs less.
foreach(unit IN LISTS known)
  foreach(need IN LISTS needs_${unit})
    if(NOT need IN_LIST sets AND NOT need STREQUAL "sse2")
      message(FATAL_ERROR "the ${unit} unit needs ${need}, which this check "
        "does not know: add how it shows to tests/unitinstructions.cmake")
    endif()
  endforeach()
endforeach()

set(checked "")
foreach(object IN LISTS OBJECTS)
  string(REGEX MATCH "unit_([a-z0-9]+)\\.dir" name "${object}")
  set(unit ${CMAKE_MATCH_1})
  if(NOT unit IN_LIST known)
    message(FATAL_ERROR "${object} is of no unit in ${UNITS}")
  endif()
  set(allowed ${needs_${unit}})
  foreach(need IN LISTS allowed)
    set(more ${brings_${need}})
    while(more)
      list(APPEND allowed ${more})
      set(more ${brings_${more}})
    endwhile()
  endforeach()
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
    OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} ${object} failed")
  endif()
  foreach(set IN LISTS sets)
    if(set IN_LIST allowed)
      continue()
    endif()
    # A whole line is looked for only where the set shows: that search
    # is slow.
    string(REGEX MATCH "${shows_${set}}" shown "${code}")
    if(shown)
      string(REGEX MATCH "[^\n]*(${shows_${set}})[^\n]*" line "${code}")
      string(STRIP "${line}" line)
      message(FATAL_ERROR "the ${unit} unit runs ${set}, which it does "
        "not need:\n  ${line}")
    endif()
  endforeach()
  list(APPEND checked ${unit})
endforeach()
foreach(unit IN LISTS known)
  if(NOT unit IN_LIST checked)
    message(FATAL_ERROR "no object of the ${unit} unit among ${OBJECTS}")
  endif()
endforeach()
