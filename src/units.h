// The instruction-set units. The reader's block scans are compiled once for
// each instruction set that the build has, from unit.cc, each time with that
// set's flags, with RULELIST_UNIT naming the unit and RULELIST_SET its
// instruction set; CMakeLists.txt holds the one list of them, widest first.
// The test builds compile some sets once more, emulated (RULELIST_EMULATED):
// the same source, in a unit of its own name. What a unit compiles from the
// headers lives in a namespace named after the unit, with internal linkage
// besides; tests/unitsymbols.cmake checks that no unit shares a symbol
// with another, and says why that matters.
#ifndef RULELIST_UNITS_H
#define RULELIST_UNITS_H

#include <cstddef>

// The files outside the units.
#ifndef RULELIST_UNIT
#define RULELIST_UNIT common
#endif
#ifndef RULELIST_SET
#define RULELIST_SET RULELIST_UNIT
#endif

#define RULELIST_QUOTE_(x) #x
#define RULELIST_QUOTE(x) RULELIST_QUOTE_(x)
#define RULELIST_PASTE_(a, b) a##b
#define RULELIST_PASTE(a, b) RULELIST_PASTE_(a, b)

// A unit's primitives are in vec_NAME.h (blocks.h).
#define RULELIST_VEC_(u) RULELIST_QUOTE(vec_##u.h)
#define RULELIST_VEC(u) RULELIST_VEC_(u)
#define RULELIST_PRIMITIVES RULELIST_VEC(RULELIST_SET)

// What a unit gives the reader: its name, the listing of the file in hand
// with its scans, which returns rd.err, and whether the processor has its
// instruction set.
struct unit {
	const char *name;
	int (*list)();
	bool (*supported)();
};

// Unit NAME's entry is unit_NAME.
#define RULELIST_ENTRY(u) RULELIST_PASTE(unit_, u)

#endif
