// The primitives of the block scans (blocks.h) with AVX2: 32-byte registers.
#ifndef RULELIST_VEC_AVX2_H
#define RULELIST_VEC_AVX2_H

#include "buffer.h"
#ifdef RULELIST_EMULATED
// The test builds' emulated copy: SIMDe's portable forms of the same
// intrinsics, under the same names, which any processor of the kind runs.
// Only the sets that the units use are named, and only those that the
// flags given do not bring natively, as -march=native may: SIMDe's names for
// all of them clash with clang 19's own types, and its own forms of a
// native set call the compiler's.
#ifndef __AVX__
#define SIMDE_X86_AVX_ENABLE_NATIVE_ALIASES
#endif
#ifndef __AVX2__
#define SIMDE_X86_AVX2_ENABLE_NATIVE_ALIASES
#endif
#ifndef __AVX512F__
#define SIMDE_X86_AVX512F_ENABLE_NATIVE_ALIASES
#endif
#ifndef __AVX512BW__
#define SIMDE_X86_AVX512BW_ENABLE_NATIVE_ALIASES
#endif
#ifndef __AVX512VBMI__
#define SIMDE_X86_AVX512VBMI_ENABLE_NATIVE_ALIASES
#endif
#include <simde/x86/avx512.h>
#else
#ifndef __AVX2__
#error "the avx2 unit is compiled without AVX2"
#endif
#include "x86features.h"
#include <immintrin.h>
#endif

#include <cstdint>

namespace RULELIST_UNIT
{
namespace
{

// Whether the processor has what the unit needs (CMakeLists.txt): for
// this one AVX2, and the bit instructions that come with it (BMI1 and
// BMI2), for which it is compiled too; for a unit that builds on these
// primitives (vec_avx512vbmi.h), more. Every processor of the kind runs an
// emulated copy.
inline bool supported()
{
#ifdef RULELIST_EMULATED
	return true;
#else
	return RULELIST_HASNEEDS;
#endif
}
#ifndef RULELIST_ON_AVX2
// The unit's candidate scan (blocks.h), and the scans of every block,
// compiled as the rest.
#define RULELIST_CANDIDATESCAN "scan_lookup.h"
#define RULELIST_SCAN
#endif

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
inline vec opaque(vec a)
{
#ifndef RULELIST_EMULATED
	asm("" : "+x"(a.v));
#endif
	return a;
}
inline vec sub(vec a, vec b)
{
	return {_mm256_sub_epi8(a.v, b.v)};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {_mm256_add_epi8(a.v, _mm256_and_si256(c.v, b.v))};
}
inline bool unlike(const char *p, const char *set, const char *word)
{
	static_assert(sizeof(__m128i) == headload);
	auto at = [](const char *q) {
		return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
	};
	__m128i d = _mm_xor_si128(_mm_or_si128(at(p), at(set)), at(word));
#ifdef RULELIST_EMULATED
	// SIMDe's portable form of SSE4.1's test is wrong in Debian 12: it
	// holds when either half is clear.
	return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) !=
	       0xffff;
#else
	return _mm_testz_si128(d, d) == 0;
#endif
}
inline uint64_t tomask(const cmp (&c)[2])
{
	return static_cast<uint32_t>(_mm256_movemask_epi8(c[0].v)) |
	       static_cast<uint64_t>(
	           static_cast<uint32_t>(_mm256_movemask_epi8(c[1].v)))
	           << 32;
}
// Look-ups of lookupwidth bytes (lookupends.h): table, a register of such
// a table repeated; lookup, the bytes of a table at each byte's index, and
// for a byte at or above lookupwidth 0 or one of the table's bytes; shr1,
// each byte shifted right by one, with junk in its top bit; and both and
// join, the AND and the OR of two registers.
inline vec table(const unsigned char *t)
{
	return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(t))};
}
inline vec lookup(vec t, vec i)
{
	return {_mm256_shuffle_epi8(t.v, i.v)};
}
inline vec shr1(vec a)
{
	return {_mm256_srli_epi16(a.v, 1)};
}
inline vec both(vec a, vec b)
{
	return {_mm256_and_si256(a.v, b.v)};
}
inline vec join(vec a, vec b)
{
	return {_mm256_or_si256(a.v, b.v)};
}

} // namespace
} // namespace RULELIST_UNIT

#endif
