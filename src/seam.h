// The seam through which the tests reach the reader: what the driver and
// the reader share (rulelist.h), and the knobs that the tests turn and the
// program never does.
#ifndef RULELIST_SEAM_H
#define RULELIST_SEAM_H

#include "rulelist.h"
#include "units.h"

#include <cstddef>

// The instruction-set units that the build has, widest first.
extern const unit *const units[];
extern const size_t nunits;

// In the test builds, an emulated copy of each unit that some processors of
// this kind lack (CMakeLists.txt), which runs on any of them; none is in
// units, and the reader never chooses one.
extern const unit *const emulated[];
extern const size_t nemulated;

// The first unit, and so the widest, that has(u) says the processor has.
// The reader chooses with the unit's own supported().
const unit &widest(bool (*has)(const unit &u));

// The unit that lists the files, or null before the first.
const unit *inuse();

// The unit that listed the last file, as it said itself, or null before
// the first.
const unit *listedwith();

// How many candidate lines the unit's scans found in the last file: the
// lines that may begin with a keyword, by the letters that its candidate
// scan looks at. A scan that takes more lists the same, only slower.
unsigned long candidatesfound();

// Uses u for every file from now on; false, with nothing changed, where
// the processor lacks its instruction set.
bool useunit(const unit &u);

// Lets the reader choose the widest unit that the processor has again.
void forgetunit();

// How many bytes one read asks for, from 1 to rulesbufmax, so that lines
// can be cut anywhere.
extern size_t rulesbufsize;

// Starts the listing afresh, with no failure, as if the n bytes at pending
// had been listed before and not yet written out. The rest of the buffer is
// filled with NUL bytes, which no listing holds, so that a byte counted in
// but never written there shows.
void restartlisting(const char *pending, size_t n);

// Whether anything has been written past the listing's buffer, into its
// guard, since the listing was last started afresh.
bool overran();

// Reserves room for room bytes of the listing and checks a write of n bytes
// at offset at from its start against it, as each write of a listed line is
// checked: in the test builds, which check them, a write outside the room
// ends the program; elsewhere it does nothing.
void checkwrite(size_t room, ptrdiff_t at, size_t n);

// Writes a byte past the listing's buffer, into its guard, as a write past
// its room would.
void overrun();

// Checks an invariant that never holds: in the test builds, which check
// the reader's invariants, that ends the program; elsewhere it does
// nothing.
void failcheck();

// In the test builds, which spoil the bytes around the data (reader.cc),
// listing a file this many times puts each of the bytes that matter right
// after the data, at every place where a read ends.
constexpr unsigned long spoilrounds = 6;

#endif
