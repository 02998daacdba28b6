// Reading one rules file: the block buffer and where reading stands in it,
// shared by reader.cc, which fills the buffer, and the instruction-set
// units, which scan it.
#ifndef RULELIST_BUFFER_H
#define RULELIST_BUFFER_H

#include "rulelist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The scans take the data a block at a time, and a block's masks have a
// bit for each of its bytes.
constexpr size_t blocksize = 64;
static_assert(blocksize == 8 * sizeof(uint64_t));

// How far past the end of the data each scan reads. The slack behind the
// data covers the farthest, and no result depends on what is found there:
// bits at or after the end of the data are cut, a quick visit takes only a
// line that ends in the data (or at the line feed put after it), only the
// bytes in the data decide a line's kind, only a value's own bytes are
// counted into the listing, and a line feed too close to the end for its
// next line to be seen is always a candidate.
//
// candidates() (blocks.h) looks at this many bytes after each line feed of
// a block: a space and as many as a keyword's first four letters.
constexpr size_t lfpeek = 5;
// differ() (keywords.h) loads this many bytes from a keyword's start, which
// may follow a space.
constexpr size_t headload = 16;
// A scan reads the whole block that holds the last byte of the data, and
// candidates() the bytes after that block.
constexpr size_t blockreach = blocksize - 1 + lfpeek;
// headkind() (keywords.h) reads from a line's start, which is in the data or
// right at its end.
constexpr size_t headreach = 1 + headload;
// putvalue() (output.h) copies a whole block from a value's start, which is
// in the data or right at its end.
constexpr size_t valuereach = blocksize;
// A quick visit (list.h) reads the block from a line's start, which is in
// the data or right at its end, and copies one from its value's start,
// which lies within the first; the spaces before the value are counted
// eight bytes at a time, and the last eight it reads begin within the
// first block too.
constexpr size_t quickreach = blocksize - 1 + blocksize;
// The line feed put after the data is one byte. The slack is whole blocks,
// so that the buffer's end stays aligned.
constexpr size_t reach =
    std::max({size_t{1}, blockreach, headreach, valuereach, quickreach});
constexpr size_t slack = (reach + blocksize - 1) / blocksize * blocksize;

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
	char *p;
	char *e;
	bool ended;          // the data ends at e for good: the file ended, or
	                     // a read failed; a line feed stands at e
	int err;             // the errno of the read that failed, or 0
	bool blocking;       // O_NONBLOCK has been cleared
	unsigned long reads; // how many times the buffer was filled
	const char *name;    // the entry's name, for its "File: " lines
	size_t namelen;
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

// What a refill of the block buffer came to.
enum filled : uint8_t {
	data,   // new data after what was kept
	end,    // nothing: the file has ended
	failed, // nothing: a read failed, with rd.err
};

// Carries the last keep bytes of the data (at most headmax: the head of a
// line not yet told apart) in front of readto, and reads the next data
// after them. Once the data has ended, it reads nothing and says again how.
// When the data has ended, at the file's end or at a failed read, rd.ended
// is set and a line feed stands at e: what was read before stays.
filled fill(size_t keep);

#endif
