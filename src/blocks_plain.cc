// The reader's block scans one byte at a time, for any processor: this unit
// asks for them whatever the flags it is compiled with.

#define RULELIST_PLAIN
#include "list.h"

static_assert(vecwidth == 1);

int list_plain()
{
	return list();
}
