// One instruction-set unit of the reader: the listing of a file with the
// block scans of the set that RULELIST_SET names. The build compiles this
// file once for each unit, with its set's flags (units.h).

#include "list.h"
#include "units.h"

const unit RULELIST_ENTRY(RULELIST_UNIT) = {RULELIST_QUOTE(RULELIST_UNIT),
                                            RULELIST_UNIT::list,
                                            RULELIST_UNIT::supported};
