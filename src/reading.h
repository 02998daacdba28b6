// Reading one rules file: the block buffer and where reading stands in it,
// shared by rules.cc, which fills the buffer, and the instruction-set units,
// which scan it.
#ifndef RULELIST_READING_H
#define RULELIST_READING_H

#include "rulelist.h"

#include <cstddef>
#include <cstdlib>

// The block buffer: room in front for the head of a line cut by the
// previous read, then the block that is read, then slack.
//
// Blocks are 64-byte aligned in the buffer, so a scan from p starts with
// the block that holds p and looks at the bytes before p, which it masks
// off. The scans also look past the end of the data, each as far as said
// here, and once the file has ended a line feed is put right behind the
// data. The slack covers all of it, and no result depends on what is found
// there: bits at or after the end of the data are cut, a quick visit takes
// only a line that ends in the data (or at that line feed), only the bytes
// in the data decide a line's kind, only a value's own bytes are counted
// into the listing, and a line feed too close to the end for its next line
// to be seen is always a candidate.
constexpr size_t headroom = 64;

// How many bytes behind a line feed candidates() (blocks.h) looks at: a
// space and a keyword's first two letters.
constexpr size_t behind = 3;

// A block scan reads the whole block that holds the last byte of the data,
// and candidates() the bytes behind that block.
constexpr size_t blockreach = 63 + behind;
// classify() (format.h) reads 17 bytes from a line's start, which is in the
// data or right at its end.
constexpr size_t headreach = 17;
// putvalue() (output.h) copies 64 bytes from a value's start, which is in
// the data or right at its end.
constexpr size_t valuereach = 64;
// A quick visit (list.h) reads the 64 bytes from a line's start, which is in
// the data or right at its end, and copies 64 from its value's start, at
// most 63 bytes further on.
constexpr size_t quickreach = 63 + 64;

// The line feed behind the data is one byte.
constexpr size_t reaches[] = {1, blockreach, headreach, valuereach, quickreach};
constexpr size_t reach = [] {
	size_t r = 0;
	for (size_t n : reaches)
		r = r > n ? r : n;
	return r;
}();
// In whole blocks, so that the buffer's end stays aligned.
constexpr size_t slack = (reach + 63) / 64 * 64;
static_assert(slack >= reach);
alignas(64) extern char ruleszeile[headroom + rulesbufmax + slack];
constexpr char *buf = ruleszeile + headroom;

// The file in hand and where reading stands: p in the block buffer, e the
// end of the data.
struct reading {
	int fd;
	char *p;
	char *e;
	bool eof;            // nothing more will be read
	bool atend;          // the data ends at e, with a line feed behind it
	int err;             // the errno of a failed read, or 0
	bool invalue;        // a value is being listed (listline, list.h)
	bool blocking;       // O_NONBLOCK has been cleared
	unsigned long reads; // how many times the buffer was filled
	const char *name;    // the entry's name, for its "File: " lines
	size_t namelen;
};
extern reading rd;

// The reader's invariants are checked in the test builds, which spoil the
// bytes around the data (rules.cc): there a fault that only reads past the
// data, and so passes elsewhere by chance, ends the program.
inline void check(bool invariant)
{
#ifdef RULELIST_HOSTILE_SLACK
	if (!invariant)
		abort();
#else
	(void)invariant;
#endif
}

// Carries the last keep bytes of the data (at most headmax: the head of a
// line not yet told apart) in front of the block, and reads the next block
// behind them. False, with nothing new read, at the end of the file, after
// a read error, or once the output has failed: the file is then done. When
// the read that filled the block ran into the end of the file, rd.atend is
// set and a line feed stands at e.
bool more(size_t keep);

// Lists the file in hand until its end, a read error or a separator, with
// the scans of one instruction set. Returns rd.err.
int list_plain();
int list_sse2();
int list_avx2();
int list_avx512();
int list_neon();

#endif
