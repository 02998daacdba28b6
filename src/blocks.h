// Whole-block scans: a block of the buffer becomes masks, bit i for byte i.
//
// Every processor-specific line of the reader is in the primitives below,
// on a register of vecwidth bytes, or of one byte where there is no vector
// unit. Which one a unit gets is what the unit names in RULELIST_UNIT
// (unit.h); the flags it is compiled with must allow it. Everything after
// them is written once, for every unit.
#ifndef RULELIST_BLOCKS_H
#define RULELIST_BLOCKS_H

#include "format.h"
#include "reading.h"
#include "unit.h"

#include <cstdint>
#if RULELIST_ISA == RULELIST_ISA_avx512
#ifndef __AVX512BW__
#error "compile the avx512 unit with -mavx512f -mavx512bw"
#endif
#include <immintrin.h>
#elif RULELIST_ISA == RULELIST_ISA_avx2
#ifndef __AVX2__
#error "compile the avx2 unit with -mavx2"
#endif
#include <immintrin.h>
#elif RULELIST_ISA == RULELIST_ISA_sse2
#ifndef __SSE2__
#error "compile the sse2 unit with -msse2"
#endif
#include <emmintrin.h>
#elif RULELIST_ISA == RULELIST_ISA_neon
#ifndef __ARM_NEON
#error "the neon unit is for 64-bit ARM"
#endif
#include <arm_neon.h>
#elif RULELIST_ISA != RULELIST_ISA_plain
#error "a unit names its instruction set in RULELIST_UNIT (unit.h)"
#endif

namespace RULELIST_UNIT
{
namespace
{

// The primitives. vec is a register and cmp the result of comparing two,
// byte by byte. load and store move vecwidth bytes; splat fills a register
// with one byte; eq and less (signed) compare; either joins two
// comparisons; addwhere adds b to a where c holds; tomask makes the mask of
// a block of comparisons. Where a unit can look up 16 bytes by a
// register's bytes, it defines RULELIST_LOOKUP and has: table, a register
// of a table of 16 bytes repeated (format.h); lookup, the bytes of a table
// at each byte's index, from 0 to 15; shr4, each byte's high nibble with
// junk above it; both, the AND of two registers; and common, where two
// registers have a bit in common.
#if RULELIST_ISA == RULELIST_ISA_avx512
struct vec {
	__m512i v;
};
struct cmp {
	__mmask64 m;
};
constexpr size_t vecwidth = 64;
inline vec load(const char *p)
{
	return {_mm512_loadu_si512(p)};
}
inline void store(char *p, vec a)
{
	_mm512_storeu_si512(p, a.v);
}
inline vec splat(char c)
{
	return {_mm512_set1_epi8(c)};
}
inline cmp eq(vec a, vec b)
{
	return {_mm512_cmpeq_epi8_mask(a.v, b.v)};
}
inline cmp less(vec a, vec b)
{
	return {_mm512_cmplt_epi8_mask(a.v, b.v)};
}
inline cmp either(cmp a, cmp b)
{
	return {a.m | b.m};
}
inline vec sub(vec a, vec b)
{
	return {_mm512_sub_epi8(a.v, b.v)};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {_mm512_mask_add_epi8(a.v, c.m, a.v, b.v)};
}
inline uint64_t tomask(const cmp (&c)[1])
{
	return c[0].m;
}
#define RULELIST_LOOKUP
inline vec table(const unsigned char *t)
{
	return {_mm512_loadu_si512(t)};
}
inline vec lookup(vec t, vec i)
{
	return {_mm512_shuffle_epi8(t.v, i.v)};
}
inline vec shr4(vec a)
{
	return {_mm512_srli_epi16(a.v, 4)};
}
inline vec both(vec a, vec b)
{
	return {_mm512_and_si512(a.v, b.v)};
}
inline cmp common(vec a, vec b)
{
	return {_mm512_test_epi8_mask(a.v, b.v)};
}
#elif RULELIST_ISA == RULELIST_ISA_avx2
// A comparison is true in a byte whose top bit is set.
struct vec {
	__m256i v;
};
using cmp = vec;
constexpr size_t vecwidth = 32;
inline vec load(const char *p)
{
	return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))};
}
inline void store(char *p, vec a)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a.v);
}
inline vec splat(char c)
{
	return {_mm256_set1_epi8(c)};
}
inline cmp eq(vec a, vec b)
{
	return {_mm256_cmpeq_epi8(a.v, b.v)};
}
inline cmp less(vec a, vec b)
{
	return {_mm256_cmpgt_epi8(b.v, a.v)};
}
inline cmp either(cmp a, cmp b)
{
	return {_mm256_or_si256(a.v, b.v)};
}
inline vec sub(vec a, vec b)
{
	return {_mm256_sub_epi8(a.v, b.v)};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {_mm256_add_epi8(a.v, _mm256_and_si256(c.v, b.v))};
}
inline uint64_t tomask(const cmp (&c)[2])
{
	return static_cast<uint32_t>(_mm256_movemask_epi8(c[0].v)) |
	       static_cast<uint64_t>(
	           static_cast<uint32_t>(_mm256_movemask_epi8(c[1].v)))
	           << 32;
}
#define RULELIST_LOOKUP
inline vec table(const unsigned char *t)
{
	return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(t))};
}
inline vec lookup(vec t, vec i)
{
	return {_mm256_shuffle_epi8(t.v, i.v)};
}
inline vec shr4(vec a)
{
	return {_mm256_srli_epi16(a.v, 4)};
}
inline vec both(vec a, vec b)
{
	return {_mm256_and_si256(a.v, b.v)};
}
// Adding 127, with saturation, sets the top bit of each byte that is not 0.
inline cmp common(vec a, vec b)
{
	return {_mm256_adds_epu8(_mm256_and_si256(a.v, b.v),
	                         _mm256_set1_epi8(127))};
}
#elif RULELIST_ISA == RULELIST_ISA_sse2
// A comparison is true in a byte whose top bit is set.
struct vec {
	__m128i v;
};
using cmp = vec;
constexpr size_t vecwidth = 16;
inline vec load(const char *p)
{
	return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))};
}
inline void store(char *p, vec a)
{
	_mm_storeu_si128(reinterpret_cast<__m128i *>(p), a.v);
}
inline vec splat(char c)
{
	return {_mm_set1_epi8(c)};
}
inline cmp eq(vec a, vec b)
{
	return {_mm_cmpeq_epi8(a.v, b.v)};
}
inline cmp less(vec a, vec b)
{
	return {_mm_cmplt_epi8(a.v, b.v)};
}
inline cmp either(cmp a, cmp b)
{
	return {_mm_or_si128(a.v, b.v)};
}
inline vec sub(vec a, vec b)
{
	return {_mm_sub_epi8(a.v, b.v)};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {_mm_add_epi8(a.v, _mm_and_si128(c.v, b.v))};
}
inline uint64_t tomask(const cmp (&c)[4])
{
	uint64_t m = 0;
	for (size_t k = 0; k < 4; k++)
		m |= static_cast<uint64_t>(
		         static_cast<uint32_t>(_mm_movemask_epi8(c[k].v)))
		     << (16 * k);
	return m;
}
#elif RULELIST_ISA == RULELIST_ISA_neon
// A comparison is all ones in a byte where it holds.
struct vec {
	uint8x16_t v;
};
using cmp = vec;
constexpr size_t vecwidth = 16;
inline vec load(const char *p)
{
	return {vld1q_u8(reinterpret_cast<const uint8_t *>(p))};
}
inline void store(char *p, vec a)
{
	vst1q_u8(reinterpret_cast<uint8_t *>(p), a.v);
}
inline vec splat(char c)
{
	return {vdupq_n_u8(static_cast<uint8_t>(c))};
}
inline cmp eq(vec a, vec b)
{
	return {vceqq_u8(a.v, b.v)};
}
inline cmp less(vec a, vec b)
{
	return {vcltq_s8(vreinterpretq_s8_u8(a.v), vreinterpretq_s8_u8(b.v))};
}
inline cmp either(cmp a, cmp b)
{
	return {vorrq_u8(a.v, b.v)};
}
inline vec sub(vec a, vec b)
{
	return {vsubq_u8(a.v, b.v)};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {vaddq_u8(a.v, vandq_u8(c.v, b.v))};
}
// NEON has no byte mask: each byte is ANDed with its own bit, and the
// bytes of the four registers are added up in pairs, three times over, so
// that each byte of the low half is the mask of eight.
inline uint64_t tomask(const cmp (&c)[4])
{
	const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128,
	                        1, 2, 4, 8, 16, 32, 64, 128};
	uint8x16_t s0 = vpaddq_u8(vandq_u8(c[0].v, bit), vandq_u8(c[1].v, bit));
	uint8x16_t s1 = vpaddq_u8(vandq_u8(c[2].v, bit), vandq_u8(c[3].v, bit));
	s0 = vpaddq_u8(s0, s1);
	s0 = vpaddq_u8(s0, s0);
	return vgetq_lane_u64(vreinterpretq_u64_u8(s0), 0);
}
#define RULELIST_LOOKUP
inline vec table(const unsigned char *t)
{
	return {vld1q_u8(t)};
}
inline vec lookup(vec t, vec i)
{
	return {vqtbl1q_u8(t.v, i.v)};
}
inline vec shr4(vec a)
{
	return {vshrq_n_u8(a.v, 4)};
}
inline vec both(vec a, vec b)
{
	return {vandq_u8(a.v, b.v)};
}
inline cmp common(vec a, vec b)
{
	return {vtstq_u8(a.v, b.v)};
}
#else
struct vec {
	char v;
};
struct cmp {
	bool b;
};
constexpr size_t vecwidth = 1;
inline vec load(const char *p)
{
	return {*p};
}
inline void store(char *p, vec a)
{
	*p = a.v;
}
inline vec splat(char c)
{
	return {c};
}
inline cmp eq(vec a, vec b)
{
	return {a.v == b.v};
}
inline cmp less(vec a, vec b)
{
	return {static_cast<signed char>(a.v) < static_cast<signed char>(b.v)};
}
inline cmp either(cmp a, cmp b)
{
	return {a.b || b.b};
}
inline vec sub(vec a, vec b)
{
	return {static_cast<char>(static_cast<unsigned char>(a.v) -
	                          static_cast<unsigned char>(b.v))};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {c.b ? static_cast<char>(static_cast<unsigned char>(a.v) +
	                                static_cast<unsigned char>(b.v))
	            : a.v};
}
// Eight comparisons at a time, as the bytes of one word: the multiplication
// moves byte i's bit to bit 56 + i, and no two of its terms carry into
// each other.
inline uint64_t tomask(const cmp (&c)[blocksize])
{
	uint64_t m = 0;
	for (size_t k = 0; k < blocksize; k += 8) {
		uint64_t eight = 0;
		for (size_t i = 0; i < 8; i++)
			eight |= static_cast<uint64_t>(c[k + i].b) << (8 * i);
		m |= (eight * 0x0102040810204080) >> 56 << k;
	}
	return m;
}
#endif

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

// The letters A to Z, moved to the bottom of the signed range, are the only
// bytes below -128 + 26.
inline vec lower(vec a)
{
	cmp up = less(sub(a, splat('A' - 128)), splat(-128 + 26));
	return addwhere(a, up, splat('a' - 'A'));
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
inline uint64_t valueends(char *p)
{
	block b = loadblock(p);
	block low;
	for (size_t k = 0; k < lanes; k++)
		low.r[k] = lower(b.r[k]);
	storeblock(p, low);
	return maskof([&](size_t k) { return match(b.r[k], lineends); });
}

// What a quick visit needs to know of the blocksize bytes at q, which need
// not be a block of the buffer: where the text of a line ends, where the
// colons are, and where the spaces are.
struct linemarks {
	uint64_t ends;
	uint64_t colons;
	uint64_t spaces;
};

inline linemarks marksat(const char *q)
{
	block b = loadblock(q);
	return {
	    maskof([&](size_t k) { return match(b.r[k], lineends); }),
	    maskof([&](size_t k) { return match(b.r[k], byteset<':'>{}); }),
	    maskof([&](size_t k) { return match(b.r[k], byteset<' '>{}); })};
}

// Copies the blocksize bytes at from to to, lowercased.
inline void lowerblock(const char *from, char *to)
{
	block b = loadblock(from);
	for (size_t k = 0; k < lanes; k++)
		b.r[k] = lower(b.r[k]);
	storeblock(to, b);
}

#ifdef RULELIST_LOOKUP
// The byte sets of a table for each byte of a, by its high and its low
// nibble (format.h).
inline vec lookedup(vec a, vec hi, vec lo)
{
	vec nibble = splat(0x0f);
	return both(lookup(hi, both(shr4(a), nibble)),
	            lookup(lo, both(a, nibble)));
}

// Which of the blocksize bytes from p on begin a keyword's first two
// letters, in either case: bit i for the bytes at p + i and p + i + 1.
// Reads the blocksize + 1 bytes from p on.
[[gnu::always_inline]] inline uint64_t pairsat(const char *p)
{
	vec firsthi = table(nibbles.firsthi);
	vec firstlo = table(nibbles.firstlo);
	vec secondhi = table(nibbles.secondhi);
	vec secondlo = table(nibbles.secondlo);
	block a = loadblock(p);
	block b = loadblock(p + 1);
	return maskof([&](size_t k) {
		return common(lookedup(a.r[k], firsthi, firstlo),
		              lookedup(b.r[k], secondhi, secondlo));
	});
}
#endif

// The line feeds of the block at b whose next line may begin with a
// keyword: its first two letters in either case, at once or after one
// space. Reads as far as blockreach (reading.h) past the block's start.
static_assert(blocksize - 1 + behind <= blockreach);
[[gnu::always_inline]] inline uint64_t candidates(const char *b)
{
	constexpr uint64_t last = uint64_t{1} << (blocksize - 1);
	uint64_t lf = marks<byteset<'\n'>>(b);
#ifdef RULELIST_LOOKUP
	// Where registers can look up bytes, the letters after every byte are
	// told apart at once, with no branch on the line feeds. The pairs one
	// byte further on are the same but for the one that begins two bytes
	// after the block, which matters only in the rare block that ends in a
	// line feed with a space after it.
	uint64_t pairs = pairsat(b + 1);
	uint64_t spaced = lf & marks<byteset<' '>>(b + 1);
	uint64_t m = lf & pairs;
	m |= spaced & (pairs >> 1);
	if ((spaced & last) != 0)
		m |= static_cast<uint64_t>(pairat(b + blocksize + 1) != 0) *
		     last;
	return m;
#else
	// Elsewhere the line feeds are found for the whole block at once, and
	// only the letters after them are looked up.
	auto hit = [b](uint64_t x) {
		int i = __builtin_ctzll(x);
		const char *q = b + i + 1;
		unsigned space = q[0] == ' ';
		unsigned yes = pairat(q) | (pairat(q + 1) & -space);
		return uint64_t{yes != 0} << i;
	};
	// Most blocks hold no more than two line feeds. Those two are looked
	// at with no branch on how many there are: where there is none, the
	// last bit stands in and is masked off.
	uint64_t x = lf;
	uint64_t m = hit(x | last);
	x &= x - 1;
	m |= hit(x | last);
	x &= x - 1;
	m &= lf;
	for (; x != 0; x &= x - 1)
		m |= hit(x);
	return m;
#endif
}

// The block of the buffer that holds p.
inline char *blockof(const char *p)
{
	auto at = static_cast<size_t>(p - ruleszeile);
	return ruleszeile + (at / blocksize * blocksize);
}

// The first byte from p on, before e, that masks(block) marks; or e.
template <auto masks> inline char *seek(char *p, char *e)
{
	while (p < e) {
		auto at = static_cast<size_t>(p - ruleszeile);
		char *b = ruleszeile + (at / blocksize * blocksize);
		uint64_t m = masks(b) >> (at % blocksize);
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

// The candidate line feeds of the block at b, which holds data up to e.
// The masks tell a line feed apart only when the bytes after it (as in
// " ar") are data: any line feed closer to the end than that is a
// candidate. Nothing at or after the end is.
inline uint64_t blockcandidates(const char *b, const char *e)
{
	uint64_t m = candidates(b);
	auto left = static_cast<size_t>(e - b);
	if (left >= blocksize + behind)
		return m;
	uint64_t sure = below(left > behind ? left - behind : 0);
	return ((m & sure) | (marks<byteset<'\n'>>(b) & ~sure)) & below(left);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
