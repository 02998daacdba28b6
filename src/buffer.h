// Reading one rules file: the block buffer and where reading stands in it,
// shared by reader.cc, which fills the buffer, and the instruction-set
// units, which scan it.
#ifndef RULELIST_BUFFER_H
#define RULELIST_BUFFER_H

#include "rulelist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct unit;

// The scans take the data a block at a time, and a block's masks have a
// bit for each of its bytes.
constexpr size_t blocksize = 64;
static_assert(blocksize == 8 * sizeof(uint64_t));

// The slack behind the data, where the scans may read past its end: each
// says how far it reads, beside its code, and list.h checks that the slack
// is the fewest whole blocks that cover the farthest of them, so that the
// buffer's end stays aligned. No result depends on what is found there:
// bits at or after the end of the data are cut, a quick visit takes only a
// line that ends in the data (or at the line feed put after it), only the
// bytes in the data decide a line's kind, only a value's own bytes are
// counted into the listing, and a line feed too close to the end for its
// next line to be seen is always a candidate.
constexpr size_t slack = 2 * blocksize;

// Room in front of the data for the head of a line cut by the previous read.
// A scan from p starts with the block that holds p, and masks off the bytes
// before it.
constexpr size_t headroom = blocksize;

// The block buffer, which holds the lines being examined: the headroom, the
// data of one read, and the slack. Reads put their data at readto.
alignas(blocksize) extern char ruleszeile[headroom + rulesbufmax + slack];
constexpr char *readto = ruleszeile + headroom;

// The file in hand and where reading stands: p in the block buffer, e the
// end of the data.
struct reading {
	int fd;
	int err; // the errno of the read that failed, or 0
	char *p;
	char *e;
	unsigned long reads; // how many times the buffer was filled
	const char *name;    // the entry's name, for its "File: " lines
	size_t namelen;
	const unit *by;      // the unit that lists the file, as it says itself
	unsigned long found; // the candidate lines that its scans found
	bool ended;    // the data ends at e for good: the file ended, or a
	               // read failed; a line feed stands at e
	bool blocking; // O_NONBLOCK has been cleared
};
extern reading rd;

namespace
{

// The reader's invariants are checked in the test builds, which spoil the
// bytes around the data (reader.cc): there a fault that reads past the
// data, and passes elsewhere by chance, ends the program.
inline void check(bool invariant)
{
#ifdef RULELIST_HOSTILE_SLACK
	if (!invariant)
		abort();
#else
	(void)invariant;
#endif
}

} // namespace

// Carries the last keep bytes of the data (at most headmax: the head of a
// line not yet told apart) in front of readto, and reads the next data
// after them; returns whether new data came. Once the data has ended, it
// reads nothing.
bool fill(size_t keep);

#endif
