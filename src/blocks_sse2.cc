// The reader's block scans with 16-byte SSE2 registers. The build
// compiles this unit with the flags of its instruction set (CMakeLists.txt).

#include "list.h"

static_assert(vecwidth == 16, "compile with -msse2");

int list_sse2()
{
	return list();
}
