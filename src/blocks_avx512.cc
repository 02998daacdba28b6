// The reader's block scans with 64-byte AVX-512BW registers. The
// build compiles this unit with the flags of its instruction set
// (CMakeLists.txt).

#define RULELIST_UNIT avx512
#include "list.h"

static_assert(avx512::vecwidth == 64);

int list_avx512()
{
	return avx512::list();
}
