// Whole-block scans: a block of the buffer becomes masks, bit i for byte i.
//
// Every processor-specific line of the reader is in a unit's primitives
// (vec_NAME.h, which says what each of its own does) and in the candidate
// scan that they name (scan_*.h). A unit gets the primitives that it names
// in RULELIST_SET (units.h), never those chosen by the compiler's flags, so
// that a global -march=native cannot make the SSE2 unit an AVX-512 one.
// What is here is written once, for every unit, on the primitives that all
// have (vec_plain.h says what each does). RULELIST_SCAN is what the
// functions that hold the scans of every block carry, where a unit
// compiles those for more of the processor than the rest, and
// RULELIST_CANDIDATESCAN names its candidate scan.
#ifndef RULELIST_BLOCKS_H
#define RULELIST_BLOCKS_H

#include "buffer.h"
#include "keywords.h"
#include "units.h"
#include RULELIST_PRIMITIVES

#include <cstdint>

namespace RULELIST_UNIT
{
namespace
{

// A block's last bit.
constexpr uint64_t lastbit = uint64_t{1} << (blocksize - 1);

// How many bits of m are set. An x86 unit without POPCNT counts them in
// registers: gcc would call libgcc for it, once a block.
inline unsigned ones(uint64_t m)
{
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
	m -= (m >> 1) & 0x5555555555555555;
	m = (m & 0x3333333333333333) + ((m >> 2) & 0x3333333333333333);
	m = (m + (m >> 4)) & 0x0f0f0f0f0f0f0f0f;
	return static_cast<unsigned>((m * 0x0101010101010101) >> 56);
#else
	return static_cast<unsigned>(__builtin_popcountll(m));
#endif
}

// A block of the buffer in registers: the one type that knows how many
// registers a block takes, and the one loop over them.
constexpr size_t lanes = blocksize / vecwidth;
struct block {
	vec r[lanes];
};

inline block loadblock(const char *p)
{
	block b;
	for (size_t k = 0; k < lanes; k++)
		b.r[k] = load(p + (k * vecwidth));
	return b;
}

inline void storeblock(char *p, const block &b)
{
	for (size_t k = 0; k < lanes; k++)
		store(p + (k * vecwidth), b.r[k]);
}

// The mask of f(k), the comparison of register k, over a block.
template <typename F> inline uint64_t maskof(F f)
{
	cmp c[lanes];
	for (size_t k = 0; k < lanes; k++)
		c[k] = f(k);
	return tomask(c);
}

// The bytes of a register that are any of the set.
template <char c, char... cs> inline cmp match(vec a, byteset<c, cs...> /*set*/)
{
	cmp m = eq(a, splat(c));
	((m = either(m, eq(a, splat(cs)))), ...);
	return m;
}

// What lowercasing takes, in registers: made once, outside a loop, so
// that the compiler need not make them again inside it.
struct lowering {
	vec bias = opaque(splat(capsbias));
	vec end = opaque(splat(capsend));
	vec bit = opaque(splat(static_cast<char>(casebit)));
};

// The letters A to Z lowercased (keywords.h).
inline vec lower(vec a, const lowering &l = {})
{
	cmp up = less(sub(a, l.bias), l.end);
	return addwhere(a, up, l.bit);
}

// Which of the blocksize bytes at p are in the set.
template <typename set> inline uint64_t marks(const char *p)
{
	block b = loadblock(p);
	return maskof([&](size_t k) { return match(b.r[k], set{}); });
}

// Which of the bytes of the block at p end the text of a line, as
// islineend() tells them, after lowercasing all of them in place: the value
// scan (valuescan()) of a unit that has none of its own. A value is
// lowercased as it is sought: the bytes that go past its end are
// lowercased too, which changes nothing that is read later, since every use
// of them ignores case or lowercases them anyway.
template <cmp (*islineend)(vec)> inline uint64_t lowerlineends(char *p)
{
	block b = loadblock(p);
	block low;
	for (size_t k = 0; k < lanes; k++)
		low.r[k] = lower(b.r[k]);
	storeblock(p, low);
	return maskof([&](size_t k) { return islineend(b.r[k]); });
}

// Copies the blocksize bytes at from to to, lowercased. It is inlined
// always: clang's plain unit called it for each listed line, and took 3%
// more time on short lines.
[[gnu::always_inline]] inline void lowerblock(const char *from, char *to,
                                              const lowering &l)
{
	block b = loadblock(from);
	for (size_t k = 0; k < lanes; k++)
		b.r[k] = lower(b.r[k], l);
	storeblock(to, b);
}

// Where p lies in its block of the buffer.
inline unsigned inblock(const char *p)
{
	return static_cast<unsigned>(p - ruleszeile) % blocksize;
}

// The block of the buffer that holds p.
inline char *blockof(const char *p)
{
	auto at = static_cast<size_t>(p - ruleszeile);
	return ruleszeile + (at / blocksize * blocksize);
}

// The first byte from p on, before e, that masks(block) marks; or e.
template <auto masks> RULELIST_SCAN inline char *seek(char *p, char *e)
{
	while (p < e) {
		char *b = blockof(p);
		uint64_t m = masks(b) >> inblock(p);
		if (m != 0) {
			char *q = p + __builtin_ctzll(m);
			return q < e ? q : e;
		}
		p = b + blocksize;
	}
	return e;
}

// The first n bits.
inline uint64_t below(size_t n)
{
	return n >= blocksize ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

} // namespace
} // namespace RULELIST_UNIT

// The unit's candidate scan: candidates() and lfpeek, the test of a byte
// that ends a line's text, islineend(), and the scan of a value,
// valuescan().
#include RULELIST_CANDIDATESCAN

namespace RULELIST_UNIT
{
namespace
{

// What a quick visit needs to know of the blocksize bytes at q, which need
// not be a block of the buffer: where the text of a line ends, and where
// the colons are.
struct linemarks {
	uint64_t endmask;
	uint64_t colonmask;
};

inline linemarks marksat(const char *q)
{
	block b = loadblock(q);
	return {
	    maskof([&](size_t k) { return islineend(b.r[k]); }),
	    maskof([&](size_t k) { return match(b.r[k], byteset<':'>{}); })};
}

// How far the candidate scan reads past a block's start: the block and
// the lfpeek - 1 bytes after it, and so no further past the data's end
// where the block holds data.
constexpr size_t candidatesreach = blocksize - 1 + lfpeek;

// A line feed is seen when the lfpeek bytes after it are in the data, which
// ends at e: candidates() tells it apart from the data alone. Returns how
// many bytes from b on hold line feeds that are seen.
inline size_t seen(const char *b, const char *e)
{
	auto left = static_cast<size_t>(e - b);
	return left > lfpeek ? left - lfpeek : 0;
}

// The first block from first on that may hold a line feed that is not
// seen: every block before it is seen whole.
inline const char *firstunseen(const char *first, const char *e)
{
	return first + (seen(first, e) / blocksize * blocksize);
}

// The candidate line feeds of the block at b, which holds data up to e:
// those that candidates() tells apart where they are seen, and any other
// line feed in the data, whose next line cannot be seen yet. Nothing at or
// after the end is a candidate.
RULELIST_SCAN inline uint64_t blockcandidates(const char *b, const char *e)
{
	uint64_t m = candidates(b);
	size_t n = seen(b, e);
	if (n >= blocksize)
		return m;
	uint64_t seenmask = below(n);
	return ((m & seenmask) | (marks<byteset<'\n'>>(b) & ~seenmask)) &
	       below(static_cast<size_t>(e - b));
}

} // namespace
} // namespace RULELIST_UNIT

#endif
