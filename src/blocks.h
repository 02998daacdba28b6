// Whole-block scans: a 64-byte block of the buffer becomes 64-bit masks,
// bit i for byte i.
//
// Every processor-specific line of the reader is in the vec type below: a
// register of vecwidth bytes, or of one byte where there is no vector unit.
// Which one a unit gets is what the unit names in RULELIST_UNIT (unit.h);
// the flags it is compiled with must allow it.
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

// load and store move vecwidth bytes; match<cs...> marks the bytes of a
// register that are any of cs, bit i for byte i; lower lowercases the
// letters A to Z. Where a unit can look up 16 bytes by a register's bytes,
// it defines RULELIST_LOOKUP and has: table, a register of a table of 16
// bytes repeated (format.h); lookup, the bytes of a table at each byte's
// index, from 0 to 15; high and low, each byte's high and low nibble; both,
// the AND of two registers; and common, the bytes where two registers have
// a bit in common.
#if RULELIST_ISA == RULELIST_ISA_avx512
struct vec {
	__m512i v;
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
template <char... cs> inline uint64_t match(vec a)
{
	return (_mm512_cmpeq_epi8_mask(a.v, _mm512_set1_epi8(cs)) | ...);
}
inline vec lower(vec a)
{
	__m512i t = _mm512_sub_epi8(a.v, _mm512_set1_epi8('A'));
	__mmask64 up = _mm512_cmplt_epu8_mask(t, _mm512_set1_epi8(26));
	return {_mm512_mask_add_epi8(a.v, up, a.v, _mm512_set1_epi8(32))};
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
inline vec high(vec a)
{
	return {_mm512_and_si512(_mm512_srli_epi16(a.v, 4),
	                         _mm512_set1_epi8(0x0f))};
}
inline vec low(vec a)
{
	return {_mm512_and_si512(a.v, _mm512_set1_epi8(0x0f))};
}
inline vec both(vec a, vec b)
{
	return {_mm512_and_si512(a.v, b.v)};
}
inline uint64_t common(vec a, vec b)
{
	return _mm512_test_epi8_mask(a.v, b.v);
}
#elif RULELIST_ISA == RULELIST_ISA_avx2
struct vec {
	__m256i v;
};
constexpr size_t vecwidth = 32;
inline vec load(const char *p)
{
	return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))};
}
inline void store(char *p, vec a)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a.v);
}
template <char... cs> inline uint64_t match(vec a)
{
	__m256i m = (_mm256_cmpeq_epi8(a.v, _mm256_set1_epi8(cs)) | ...);
	return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}
// The letters A to Z, moved to the bottom of the signed range, are the only
// bytes below -128 + 26.
inline vec lower(vec a)
{
	__m256i t = _mm256_sub_epi8(a.v, _mm256_set1_epi8('A' - 128));
	__m256i up = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26), t);
	return {
	    _mm256_add_epi8(a.v, _mm256_and_si256(up, _mm256_set1_epi8(32)))};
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
inline vec high(vec a)
{
	return {_mm256_and_si256(_mm256_srli_epi16(a.v, 4),
	                         _mm256_set1_epi8(0x0f))};
}
inline vec low(vec a)
{
	return {_mm256_and_si256(a.v, _mm256_set1_epi8(0x0f))};
}
inline vec both(vec a, vec b)
{
	return {_mm256_and_si256(a.v, b.v)};
}
// Adding 127, with saturation, sets the top bit of each byte that is not 0.
inline uint64_t common(vec a, vec b)
{
	__m256i any =
	    _mm256_adds_epu8(_mm256_and_si256(a.v, b.v), _mm256_set1_epi8(127));
	return static_cast<uint32_t>(_mm256_movemask_epi8(any));
}
#elif RULELIST_ISA == RULELIST_ISA_sse2
struct vec {
	__m128i v;
};
constexpr size_t vecwidth = 16;
inline vec load(const char *p)
{
	return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))};
}
inline void store(char *p, vec a)
{
	_mm_storeu_si128(reinterpret_cast<__m128i *>(p), a.v);
}
template <char... cs> inline uint64_t match(vec a)
{
	__m128i m = (_mm_cmpeq_epi8(a.v, _mm_set1_epi8(cs)) | ...);
	return static_cast<uint32_t>(_mm_movemask_epi8(m));
}
// The letters A to Z, moved to the bottom of the signed range, are the only
// bytes below -128 + 26.
inline vec lower(vec a)
{
	__m128i t = _mm_sub_epi8(a.v, _mm_set1_epi8('A' - 128));
	__m128i up = _mm_cmplt_epi8(t, _mm_set1_epi8(-128 + 26));
	return {_mm_add_epi8(a.v, _mm_and_si128(up, _mm_set1_epi8(32)))};
}
#elif RULELIST_ISA == RULELIST_ISA_neon
struct vec {
	uint8x16_t v;
};
constexpr size_t vecwidth = 16;
inline vec load(const char *p)
{
	return {vld1q_u8(reinterpret_cast<const uint8_t *>(p))};
}
inline void store(char *p, vec a)
{
	vst1q_u8(reinterpret_cast<uint8_t *>(p), a.v);
}
// NEON has no byte mask: each byte of a comparison is ANDed with its own
// bit, and the bits of each half are added up.
inline uint64_t bits(uint8x16_t m)
{
	const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128,
	                        1, 2, 4, 8, 16, 32, 64, 128};
	uint8x16_t t = vandq_u8(m, bit);
	return vaddv_u8(vget_low_u8(t)) |
	       static_cast<uint64_t>(vaddv_u8(vget_high_u8(t))) << 8;
}
template <char... cs> inline uint64_t match(vec a)
{
	return bits(
	    (vceqq_u8(a.v, vdupq_n_u8(static_cast<uint8_t>(cs))) | ...));
}
inline vec lower(vec a)
{
	uint8x16_t t = vsubq_u8(a.v, vdupq_n_u8('A'));
	uint8x16_t up = vcltq_u8(t, vdupq_n_u8(26));
	return {vaddq_u8(a.v, vandq_u8(up, vdupq_n_u8(32)))};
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
inline vec high(vec a)
{
	return {vshrq_n_u8(a.v, 4)};
}
inline vec low(vec a)
{
	return {vandq_u8(a.v, vdupq_n_u8(0x0f))};
}
inline vec both(vec a, vec b)
{
	return {vandq_u8(a.v, b.v)};
}
inline uint64_t common(vec a, vec b)
{
	return bits(vtstq_u8(a.v, b.v));
}
#else
struct vec {
	char v;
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
template <char... cs> inline uint64_t match(vec a)
{
	return ((a.v == cs) | ...);
}
inline vec lower(vec a)
{
	return {lc(a.v)};
}
#endif

// Which of the 64 bytes at b are one of cs.
template <char... cs> inline uint64_t marks(const char *b)
{
	uint64_t m = 0;
	for (size_t k = 0; k < 64; k += vecwidth)
		m |= match<cs...>(load(b + k)) << k;
	return m;
}

// Which of the 64 bytes at b end the text of a line, after lowercasing all
// of them in place. A value is lowercased as it is sought: the bytes that
// go past its end are lowercased too, which changes nothing that is read
// later, since every use of them ignores case or lowercases them anyway.
inline uint64_t valueends(char *b)
{
	uint64_t m = 0;
	for (size_t k = 0; k < 64; k += vecwidth) {
		vec v = load(b + k);
		store(b + k, lower(v));
		m |= match<'\n', '\r', '\0'>(v) << k;
	}
	return m;
}

// What a quick visit needs to know of the 64 bytes at q, which need not be
// a block: where the text of a line ends, where the colons are, and where
// the spaces are.
struct linemarks {
	uint64_t ends;
	uint64_t colons;
	uint64_t spaces;
};

inline linemarks marksat(const char *q)
{
	linemarks m = {0, 0, 0};
	for (size_t k = 0; k < 64; k += vecwidth) {
		vec v = load(q + k);
		m.ends |= match<'\n', '\r', '\0'>(v) << k;
		m.colons |= match<':'>(v) << k;
		m.spaces |= match<' '>(v) << k;
	}
	return m;
}

// Copies the 64 bytes at from to to, lowercased.
inline void lower64(const char *from, char *to)
{
	for (size_t k = 0; k < 64; k += vecwidth)
		store(to + k, lower(load(from + k)));
}

#ifdef RULELIST_LOOKUP
// Which of the 64 bytes from p on begin a keyword's first two letters, in
// either case: bit i for the bytes at p + i and p + i + 1. Reads the 65
// bytes from p on.
inline uint64_t pairsat(const char *p)
{
	vec firsthi = table(nibbles.firsthi);
	vec firstlo = table(nibbles.firstlo);
	vec secondhi = table(nibbles.secondhi);
	vec secondlo = table(nibbles.secondlo);
	uint64_t m = 0;
	for (size_t k = 0; k < 64; k += vecwidth) {
		vec a = load(p + k);
		vec b = load(p + k + 1);
		vec first =
		    both(lookup(firsthi, high(a)), lookup(firstlo, low(a)));
		vec second =
		    both(lookup(secondhi, high(b)), lookup(secondlo, low(b)));
		m |= common(first, second) << k;
	}
	return m;
}
#endif

// The line feeds of the 64 bytes at b whose next line may begin with a
// keyword: its first two letters in either case, at once or behind one
// space. Reads the 67 bytes from b on, as far as blockreach (reading.h)
// allows.
static_assert(63 + behind <= blockreach);
inline uint64_t candidates(const char *b)
{
	uint64_t lf = marks<'\n'>(b);
#ifdef RULELIST_LOOKUP
	// Where registers can look up bytes, the letters behind every byte are
	// told apart at once, with no branch on the line feeds. The pairs one
	// byte further on are the same but for the one that begins at b + 65,
	// behind the last byte of the block, which matters only in the rare
	// block that ends in a line feed with a space behind it.
	uint64_t pairs = pairsat(b + 1);
	uint64_t spaced = lf & marks<' '>(b + 1);
	uint64_t m = lf & pairs;
	m |= spaced & (pairs >> 1);
	if (spaced >> 63 != 0)
		m |= static_cast<uint64_t>(pairat(b + 65) != 0) << 63;
	return m;
#else
	// Elsewhere the line feeds are found for the whole block at once, and
	// only the letters behind them are looked up.
	auto hit = [b](uint64_t x) {
		int i = __builtin_ctzll(x);
		const char *q = b + i + 1;
		unsigned space = q[0] == ' ';
		unsigned yes = pairat(q) | (pairat(q + 1) & -space);
		return uint64_t{yes != 0} << i;
	};
	// Most blocks hold no more than two line feeds. Those two are looked
	// at with no branch on how many there are: where there is none, bit
	// 63 stands in and is masked off.
	uint64_t x = lf;
	uint64_t m = hit(x | uint64_t{1} << 63);
	x &= x - 1;
	m |= hit(x | uint64_t{1} << 63);
	x &= x - 1;
	m &= lf;
	for (; x != 0; x &= x - 1)
		m |= hit(x);
	return m;
#endif
}

// The first byte from p on, before e, that masks(block) marks; or e.
template <auto masks> inline char *seek(char *p, char *e)
{
	while (p < e) {
		auto at = static_cast<size_t>(p - ruleszeile);
		char *b = ruleszeile + (at / 64 * 64);
		uint64_t m = masks(b) >> (at % 64);
		if (m != 0) {
			char *q = p + __builtin_ctzll(m);
			return q < e ? q : e;
		}
		p = b + 64;
	}
	return e;
}

// The candidate line feeds of the block at b, which holds data up to e.
// The masks tell a line feed apart only when the three bytes behind it (as
// in " ar") are data: any line feed closer to the end than that is a
// candidate. Nothing at or after the end is.
inline uint64_t blockcandidates(const char *b, const char *e)
{
	uint64_t m = candidates(b);
	auto left = static_cast<size_t>(e - b);
	if (left >= 64 + behind)
		return m;
	auto below = [](size_t n) {
		return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
	};
	uint64_t sure = below(left > behind ? left - behind : 0);
	return ((m & sure) | (marks<'\n'>(b) & ~sure)) & below(left);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
