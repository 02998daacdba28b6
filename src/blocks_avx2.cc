// The reader's block scans with 32-byte AVX2 registers. The
// build compiles this unit with the flags of its instruction set
// (CMakeLists.txt).

#define RULELIST_UNIT avx2
#include "list.h"

static_assert(avx2::vecwidth == 32);

int list_avx2()
{
	return avx2::list();
}
