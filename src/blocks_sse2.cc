// The reader's block scans with 16-byte SSE2 registers. The
// build compiles this unit with the flags of its instruction set
// (CMakeLists.txt).

#define RULELIST_UNIT sse2
#include "list.h"

static_assert(sse2::vecwidth == 16);

int list_sse2()
{
	return sse2::list();
}
