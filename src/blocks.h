// Whole-block scans: a block of the buffer becomes masks, bit i for byte i.
//
// Every processor-specific line of the reader is in the primitives, on a
// register of vecwidth bytes, or of one byte where there is no vector unit:
// one header for each instruction set (vec_*.h). A unit gets the one that
// it names in RULELIST_UNIT (units.h), never one chosen by the compiler's
// flags, so that a global -march=native cannot make the SSE2 unit an
// AVX-512 one. Everything here is written once, for every unit.
#ifndef RULELIST_BLOCKS_H
#define RULELIST_BLOCKS_H

#include "buffer.h"
#include "keywords.h"
#include "tables.h"
#include "units.h"
#include RULELIST_PRIMITIVES

#include <cstdint>

// The primitives. vec is a register and cmp the result of comparing two,
// byte by byte. load and store move vecwidth bytes; splat fills a register
// with one byte; eq and less (signed) compare; either joins two
// comparisons; addwhere adds b to a where c holds; tomask makes the mask of
// a block of comparisons; unlike compares a line's head with a keyword
// (keywords.h); opaque gives a register as it is, from where the
// compiler cannot see, so that it keeps a constant that a loop needs in a
// register rather than make it again in the loop. Where a unit can look up
// lookupwidth bytes (tables.h) by a register's bytes, it defines
// RULELIST_LOOKUP, its comparisons are registers, and it has: table, a register
// of such a table repeated; lookup, the bytes of a table at each byte's index,
// and for a byte at or above lookupwidth one of the table's bytes or 0; shr1,
// each byte shifted right by one, with junk in its top bit; and both and join,
// the AND and the OR of two registers. Where it can look up 64 bytes, it
// defines RULELIST_PERMUTE and has: table64, a table of 64 bytes in registers,
// which table64at loads; permuted, the mask of the bytes from p on at which
// quadlen such tables, each looked up by the low six bits of the byte j places
// on, have a bit in common; bytesof, the mask of the blocksize bytes at p that
// are c; and lowermarks, which lowercases the blocksize bytes at p in place and
// gives the mask of those that were in a set. Each also says whether the
// processor has its instruction set: supported. A unit whose scans of
// every block need more of the processor than the rest of it does defines
// RULELIST_SCAN, which the functions that hold those scans carry.
#ifndef RULELIST_SCAN
#define RULELIST_SCAN
#endif

namespace RULELIST_UNIT
{
namespace
{

// The widest register that the unit's scans use, in bytes.
#if defined(RULELIST_PERMUTE)
constexpr size_t scanwidth = sizeof(table64);
#else
constexpr size_t scanwidth = vecwidth;
#endif

// A block's last bit.
constexpr uint64_t lastbit = uint64_t{1} << (blocksize - 1);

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

// The bytes of a register that end the text of a line: where a unit looks
// bytes up, those that find themselves in one look-up (tables.h).
inline cmp endsin(vec a)
{
#if defined(RULELIST_LOOKUP)
	return eq(lookup(table(endtable.at), a), a);
#else
	return match(a, lineends);
#endif
}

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

// Which of the bytes of the block at p end the text of a line, after
// lowercasing all of them in place. A value is lowercased as it is sought:
// the bytes that go past its end are lowercased too, which changes nothing
// that is read later, since every use of them ignores case or lowercases
// them anyway.
#if defined(RULELIST_PERMUTE)
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t valueends(char *p)
{
	return lowermarks(p, lineends);
}
#else
inline uint64_t valueends(char *p)
{
	block b = loadblock(p);
	block low;
	for (size_t k = 0; k < lanes; k++)
		low.r[k] = lower(b.r[k]);
	storeblock(p, low);
	return maskof([&](size_t k) { return endsin(b.r[k]); });
}
#endif

// What a quick visit needs to know of the blocksize bytes at q, which need
// not be a block of the buffer: where the text of a line ends, and where
// the colons are.
struct linemarks {
	uint64_t ends;
	uint64_t colons;
};

inline linemarks marksat(const char *q)
{
	block b = loadblock(q);
	return {
	    maskof([&](size_t k) { return endsin(b.r[k]); }),
	    maskof([&](size_t k) { return match(b.r[k], byteset<':'>{}); })};
}

// Copies the blocksize bytes at from to to, lowercased.
inline void lowerblock(const char *from, char *to, const lowering &l)
{
	block b = loadblock(from);
	for (size_t k = 0; k < lanes; k++)
		b.r[k] = lower(b.r[k], l);
	storeblock(to, b);
}

// Which of the blocksize bytes at p are c, for the candidate scan: in one
// register where a unit has one of blocksize bytes for it.
#if defined(RULELIST_PERMUTE)
template <char c>
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t scanmarks(const char *p)
{
	return bytesof(p, c);
}
#else
template <char c> inline uint64_t scanmarks(const char *p)
{
	return marks<byteset<c>>(p);
}
#endif

#if defined(RULELIST_PERMUTE)
// Which of the blocksize bytes from p on may begin a keyword's first
// quadlen letters, in either case: bit i for the bytes from p + i on, and
// now and then for bytes that only look the same (tables.h). Reads the
// blocksize + quadlen - 1 bytes from p on.
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t startsat(const char *p)
{
	table64 t[quadlen];
	for (size_t j = 0; j < quadlen; j++)
		t[j] = table64at(quads.at[j]);
	return permuted(t, p);
}
#elif defined(RULELIST_LOOKUP)
// The line feeds of the block at b whose next line begins with a space, or
// with a keyword's first two letters in either case (and now and then with
// bytes that only look the same, tables.h): each register of the block is
// told apart on its own, and makes one mask. Reads the blocksize + 2 bytes
// from b on.
[[gnu::always_inline]] inline uint64_t lfstarts(const char *b)
{
	vec first = table(pairs.first);
	vec second = table(pairs.second);
	vec fold = splat(static_cast<char>(casebit));
	vec low = splat(static_cast<char>(lookupwidth - 1));
	vec lf = splat('\n');
	vec space = splat(' ');
	block here = loadblock(b);
	block next = loadblock(b + 1);
	block after = loadblock(b + 2);
	return maskof([&](size_t k) {
		vec x = join(next.r[k], fold);
		// pairhash() (tables.h) of each byte.
		vec h = both(shr1(x), low);
		cmp pair = both(eq(lookup(first, h), x),
		                eq(lookup(second, h), join(after.r[k], fold)));
		return both(eq(here.r[k], lf),
		            either(pair, eq(next.r[k], space)));
	});
}
#endif

// How many bytes after a line feed tell whether it is a candidate: a space
// and a keyword's first four letters where a unit looks up 64 bytes; a
// space, whatever follows, or the first two letters where it looks up 16;
// and a space and two letters where it looks nothing up.
#if defined(RULELIST_PERMUTE)
constexpr size_t lfpeek = 1 + quadlen;
#elif defined(RULELIST_LOOKUP)
constexpr size_t lfpeek = pairlen;
#else
constexpr size_t lfpeek = 1 + pairlen;
#endif

// The line feeds of the block at b whose next line may begin with a
// keyword: its first letters in either case, at once or after one space.
// Reads the block and the lfpeek - 1 bytes after it: as far as
// candidatesreach bytes past the block's start, and so no further past the
// data's end where the block holds data.
constexpr size_t candidatesreach = blocksize - 1 + lfpeek;
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t candidates(const char *b)
{
#if defined(RULELIST_PERMUTE)
	uint64_t lf = scanmarks<'\n'>(b);
	// Where registers can look up 64 bytes, the letters after every byte
	// are told apart at once, with no branch on the line feeds. The starts
	// one byte further on are the same but for the one that begins two
	// bytes after the block, which matters only in the rare block that ends
	// in a line feed with a space after it: its first two letters are
	// enough.
	uint64_t starts = startsat(b + 1);
	uint64_t spaced = lf & scanmarks<' '>(b + 1);
	uint64_t m = lf & starts;
	m |= spaced & (starts >> 1);
	if ((spaced & lastbit) != 0)
		m |= static_cast<uint64_t>(pairat(b + blocksize + 1) != 0) *
		     lastbit;
	return m;
#elif defined(RULELIST_LOOKUP)
	// A line that begins with one space is a candidate whatever follows,
	// and sortout() tells it apart: the two letters after the space would
	// take another mask of their own.
	return lfstarts(b);
#else
	uint64_t lf = scanmarks<'\n'>(b);
	// Elsewhere the line feeds are found for the whole block at once, and
	// only the letters after them are looked up.
	auto hit = [b](uint64_t x) {
		int i = __builtin_ctzll(x);
		const char *q = b + i + 1;
		unsigned space = q[0] == ' ';
		unsigned found = pairat(q) | (pairat(q + 1) & -space);
		return uint64_t{found != 0} << i;
	};
	// Most blocks hold no more than two line feeds. Those two are looked
	// at with no branch on how many there are: where there is none, the
	// last bit stands in and is masked off.
	uint64_t x = lf;
	uint64_t m = hit(x | lastbit);
	x &= x - 1;
	m |= hit(x | lastbit);
	x &= x - 1;
	m &= lf;
	for (; x != 0; x &= x - 1)
		m |= hit(x);
	return m;
#endif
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

// How many bytes from b on hold line feeds that candidates() tells apart
// from the data alone, when the data ends at e: those whose next lfpeek
// bytes are all in it.
inline size_t decided(const char *b, const char *e)
{
	auto left = static_cast<size_t>(e - b);
	return left > lfpeek ? left - lfpeek : 0;
}

// The first block from first on whose line feeds candidates() does not
// all tell apart, when the data ends at e: the blocks before it have all of
// their blocksize bytes decided().
inline const char *nearend(const char *first, const char *e)
{
	return first + (decided(first, e) / blocksize * blocksize);
}

// The candidate line feeds of the block at b, which holds data up to e:
// those that candidates() tells apart, and any other line feed in the
// data, whose next line cannot be seen yet. Nothing at or after the end
// is a candidate.
RULELIST_SCAN inline uint64_t blockcandidates(const char *b, const char *e)
{
	uint64_t m = candidates(b);
	size_t sure = decided(b, e);
	if (sure >= blocksize)
		return m;
	uint64_t told = below(sure);
	return ((m & told) | (marks<byteset<'\n'>>(b) & ~told)) &
	       below(static_cast<size_t>(e - b));
}

} // namespace
} // namespace RULELIST_UNIT

#endif
