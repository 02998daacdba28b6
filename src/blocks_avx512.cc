// The reader's block scans with 64-byte AVX-512BW registers. The build
// compiles this unit with the flags of its instruction set (CMakeLists.txt).

#include "list.h"

static_assert(vecwidth == 64, "compile with -mavx512bw");

int list_avx512()
{
	return list();
}
