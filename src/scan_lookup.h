// The candidate scan of two letters by a look-up, for the units whose
// primitives look up lookupwidth bytes by a register's bytes (AVX2, NEON):
// after every byte of a block, its next two bytes are looked up in
// registers, with no branch on the line feeds, and each register makes one
// mask. A line that begins with one space is a candidate whatever follows,
// and the visit tells it apart: the two letters after the space would take
// another mask of their own.
//
// blocks.h includes this header where the unit's primitives name it, after
// the block type; it is compiled into the unit's own namespace (units.h).
#ifndef RULELIST_SCAN_LOOKUP_H
#define RULELIST_SCAN_LOOKUP_H

#include "lookupends.h"

namespace RULELIST_UNIT
{
namespace
{

// A line feed is told apart by the two bytes after it.
constexpr size_t lfpeek = 2;

// The first two letters of each keyword, with their case bit set, by a
// hash of the first: bits 1 to 4 of it, which tell the keywords' first
// letters apart, as checked here. A byte that with its case bit set is the
// first letter at its hash, and one after it that so is the second, may
// begin a keyword: the letters in either case do, and so does a carriage
// return, which is a dash with the case bit set; such a line is told apart
// later. Where no first letter hashes, the table holds 0, which no byte
// with its case bit set is. Each table is repeated to fill a block, so that
// a register of any width loads it as it is.
//
// The hash, of one byte for the tables and of each byte of a register for
// the scan: the same shift and mask.
constexpr unsigned pairshift = 1;
constexpr unsigned char pairmask = lookupwidth - 1;
constexpr unsigned pairhash(unsigned char c)
{
	return (c >> pairshift) & pairmask;
}
inline vec pairhashes(vec a)
{
	static_assert(pairshift == 1, "the primitives shift by one alone");
	return both(shr1(a), splat(static_cast<char>(pairmask)));
}
struct pairtables {
	unsigned char first[blocksize] = {};
	unsigned char second[blocksize] = {};
	constexpr pairtables()
	{
		for (size_t i = 0; i < nkeywords; i++) {
			auto c0 = static_cast<unsigned char>(
			    keywords[i].word[0] | casebit);
			auto c1 = static_cast<unsigned char>(
			    keywords[i].word[1] | casebit);
			unsigned h = pairhash(c0);
			if (first[h] != 0)
				throw "two keywords' first letters hash alike";
			for (size_t r = 0; r < blocksize; r += lookupwidth) {
				first[r + h] = c0;
				second[r + h] = c1;
			}
		}
	}
};
constexpr pairtables pairs;

// The line feeds of the block at b whose next line begins with a space, or
// with a keyword's first two letters in either case (and now and then with
// bytes that only look the same). Reads the block and the lfpeek bytes
// after it.
[[gnu::always_inline]] inline uint64_t candidates(const char *b)
{
	vec first = table(pairs.first);
	vec second = table(pairs.second);
	vec fold = splat(static_cast<char>(casebit));
	vec lf = splat('\n');
	vec space = splat(' ');
	block here = loadblock(b);
	block next = loadblock(b + 1);
	block after = loadblock(b + 2);
	return maskof([&](size_t k) {
		vec x = join(next.r[k], fold);
		vec h = pairhashes(x);
		cmp pair = both(eq(lookup(first, h), x),
		                eq(lookup(second, h), join(after.r[k], fold)));
		return both(eq(here.r[k], lf),
		            either(pair, eq(next.r[k], space)));
	});
}

inline uint64_t valuescan(char *p)
{
	return lowerlineends<islineend>(p);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
