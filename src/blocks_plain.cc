// The reader's block scans one byte at a time, for any processor, whatever
// the flags this unit is compiled with.

#define RULELIST_UNIT plain
#include "list.h"

static_assert(plain::vecwidth == 1);

int list_plain()
{
	return plain::list();
}
