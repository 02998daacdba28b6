// The candidate scan that looks nothing up, for the units whose primitives
// cannot look bytes up by a register's bytes (SSE2, plain): the line feeds
// of a block are found at once, and only the bytes after each are looked
// at, one line at a time, in the table of first letters (letters.h). Most
// blocks hold no more than two line feeds.
//
// blocks.h includes this header where the unit's primitives name it, after
// the block type; it is compiled into the unit's own namespace (units.h).
#ifndef RULELIST_SCAN_PLAIN_H
#define RULELIST_SCAN_PLAIN_H

#include "letters.h"

namespace RULELIST_UNIT
{
namespace
{

// A line feed is told apart by the space and the two letters after it.
constexpr size_t lfpeek = 1 + pairlen;

// The line feeds of the block at b whose next line may begin with a
// keyword: its first two letters in either case, at once or after one
// space. Reads the block and the lfpeek - 1 bytes after it. Inlined
// always, as the other scans' are: where clang made it a call of its own,
// its plain unit took 4% more time on short lines.
[[gnu::always_inline]] inline uint64_t candidates(const char *b)
{
	uint64_t lf = marks<byteset<'\n'>>(b);
	auto hit = [b](uint64_t x) {
		int i = __builtin_ctzll(x);
		const char *q = b + i + 1;
		unsigned space = q[0] == ' ';
		unsigned found = pairat(q) | (pairat(q + 1) & -space);
		return uint64_t{found != 0} << i;
	};
	// The first two line feeds are looked at with no branch on how many
	// there are: where there is none, the last bit stands in and is
	// masked off.
	uint64_t x = lf;
	uint64_t m = hit(x | lastbit);
	x &= x - 1;
	m |= hit(x | lastbit);
	x &= x - 1;
	m &= lf;
	for (; x != 0; x &= x - 1)
		m |= hit(x);
	return m;
}

// The bytes of a register that end the text of a line, each compared.
inline cmp islineend(vec a)
{
	return match(a, lineends);
}

inline uint64_t valuescan(char *p)
{
	return lowerlineends<islineend>(p);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
