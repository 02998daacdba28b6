// The instruction-set units: the reader's block scans are compiled once for
// each instruction set, each unit (blocks_*.cc) with its own flags, from the
// headers that include this one. What a unit compiles from them lives in a
// namespace named after its instruction set, with internal linkage besides;
// tests/unitsymbols.cmake checks that no unit shares a symbol with another,
// and says why that matters.
#ifndef RULELIST_UNIT_H
#define RULELIST_UNIT_H

// The instruction sets that a unit may be built for. A unit names its own in
// RULELIST_UNIT before it includes a header, and blocks.h chooses its
// registers from that alone, never from the compiler's flags: a global
// -march=native must not make the SSE2 unit an AVX-512 one.
#define RULELIST_ISA_plain 1
#define RULELIST_ISA_sse2 2
#define RULELIST_ISA_avx2 3
#define RULELIST_ISA_avx512 4
#define RULELIST_ISA_neon 5

// The files outside the units.
#ifndef RULELIST_UNIT
#define RULELIST_UNIT common
#endif

#define RULELIST_ISA_OF_(unit) RULELIST_ISA_##unit
#define RULELIST_ISA_OF(unit) RULELIST_ISA_OF_(unit)
#define RULELIST_ISA RULELIST_ISA_OF(RULELIST_UNIT)

#endif
