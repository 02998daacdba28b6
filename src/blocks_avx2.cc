// The reader's block scans with 32-byte AVX2 registers. The build
// compiles this unit with the flags of its instruction set (CMakeLists.txt).

#include "list.h"

static_assert(vecwidth == 32, "compile with -mavx2");

int list_avx2()
{
	return list();
}
