// The primitives of the block scans (blocks.h) with AVX-512 VBMI: those of
// AVX2 (vec_avx2.h), and look-ups in tables of 64 bytes, with which the
// candidate scan tests a keyword's first four letters where AVX2 tests two.
//
// Only the scans that look at every block, the candidate scan and that of a
// long value, are compiled for AVX-512 (RULELIST_SCAN), in 64-byte
// registers. Where the compiler may use AVX-512 everywhere, it copies
// through 64-byte registers and keeps values in mask registers; on the
// processor measured, the quick visits then took a third longer, and a unit
// with AVX-512 throughout was no faster than AVX2.
#ifndef RULELIST_VEC_AVX512VBMI_H
#define RULELIST_VEC_AVX512VBMI_H

#define RULELIST_ON_AVX2
#include "vec_avx2.h"

namespace RULELIST_UNIT
{
namespace
{

// The unit's candidate scan (blocks.h).
#define RULELIST_CANDIDATESCAN "scan_permute.h"

// A 64-byte register, which SIMDe names otherwise.
#ifdef RULELIST_EMULATED
#define RULELIST_SCAN
using reg512 = simde__m512i;
#else
// What the unit needs beyond AVX2's unit, from the build's list of units.
#ifndef RULELIST_SCANTARGET
#error "the avx512vbmi unit is compiled with no target for its scans"
#endif
#define RULELIST_SCAN [[gnu::target(RULELIST_SCANTARGET)]]
using reg512 = __m512i;
#endif

// Look-ups of 64 bytes, and scans of a block in one register, for the
// permute scan. A table of 64 bytes in a register, which table64at loads.
struct table64 {
	reg512 v;
};
RULELIST_SCAN [[gnu::always_inline]] inline table64
table64at(const unsigned char *t)
{
	return {_mm512_loadu_si512(t)};
}
// The blocksize bytes at p in a register, which one load gives to every
// scan that reads them.
struct bytes64 {
	reg512 v;
};
RULELIST_SCAN [[gnu::always_inline]] inline bytes64 bytes64at(const char *p)
{
	return {_mm512_loadu_si512(p)};
}
// The mask of the bytes of x that are c, or of the blocksize bytes at p.
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t bytesof(bytes64 x, char c)
{
	return _mm512_cmpeq_epi8_mask(x.v, _mm512_set1_epi8(c));
}
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t bytesof(const char *p,
                                                             char c)
{
	return bytesof(bytes64at(p), c);
}
// Lowercases the blocksize bytes at p in place, as lower() does (blocks.h),
// and gives the mask of those that were any of the set.
template <char... cs>
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t
lowermarks(char *p, byteset<cs...> /*set*/)
{
	reg512 a = _mm512_loadu_si512(p);
	uint64_t up = _mm512_cmplt_epi8_mask(
	    _mm512_sub_epi8(a, _mm512_set1_epi8(capsbias)),
	    _mm512_set1_epi8(capsend));
	_mm512_storeu_si512(
	    p, _mm512_mask_add_epi8(
	           a, up, a, _mm512_set1_epi8(static_cast<char>(casebit))));
	return (_mm512_cmpeq_epi8_mask(a, _mm512_set1_epi8(cs)) | ...);
}
// The mask of the bytes at which the four tables t have a bit in common,
// table j looked up by the low six bits of the bytes of x[j].
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t
permuted(const table64 (&t)[4], const bytes64 (&x)[4])
{
	// The masked form with every bit set: GCC 12's plain one reads a
	// register that it leaves undefined, and warns.
	reg512 y[4];
	for (size_t j = 0; j < 4; j++)
		y[j] =
		    _mm512_maskz_permutexvar_epi8(~uint64_t{0}, x[j].v, t[j].v);
	// Written as one operation of three: GCC makes two of it otherwise.
	constexpr int allthree = 0x80;
	return _mm512_test_epi8_mask(
	    _mm512_ternarylogic_epi64(y[0], y[1], y[2], allthree), y[3]);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
