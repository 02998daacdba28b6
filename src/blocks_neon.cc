// The reader's block scans with 16-byte NEON registers, which every 64-bit
// ARM processor has.

#define RULELIST_UNIT neon
#include "list.h"

static_assert(neon::vecwidth == 16);

int list_neon()
{
	return neon::list();
}
