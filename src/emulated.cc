// The tests' table of emulated copies of the units (CMakeLists.txt), which
// the reader itself never chooses from.

#include "seam.h"
#include "unitlist.h"

#include <iterator>

#define RULELIST_DECLARE(u) extern const unit RULELIST_ENTRY(u);
RULELIST_EMULATED_UNITS(RULELIST_DECLARE)
// A build may have none; the null entry at the end keeps the array whole.
#define RULELIST_ADDRESS(u) &RULELIST_ENTRY(u),
const unit *const emulated[] = {
    RULELIST_EMULATED_UNITS(RULELIST_ADDRESS) nullptr};
const size_t nemulated = std::size(emulated) - 1;
