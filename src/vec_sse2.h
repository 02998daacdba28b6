// The primitives of the block scans (blocks.h) with SSE2: 16-byte registers,
// which every x86-64 processor has.
#ifndef RULELIST_VEC_SSE2_H
#define RULELIST_VEC_SSE2_H

#ifndef __SSE2__
#error "the sse2 unit is compiled without SSE2"
#endif
#include "buffer.h"
#include "x86features.h"
#include <emmintrin.h>

#include <cstdint>

namespace RULELIST_UNIT
{
namespace
{

// The unit's candidate scan (blocks.h): SSE2 has no look-up of bytes by a
// register's bytes. The scans of every block are compiled as the rest.
#define RULELIST_CANDIDATESCAN "scan_plain.h"
#define RULELIST_SCAN

// Whether the processor has this unit's instruction set.
inline bool supported()
{
	return RULELIST_HASNEEDS;
}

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
inline vec opaque(vec a)
{
	asm("" : "+x"(a.v));
	return a;
}
inline vec sub(vec a, vec b)
{
	return {_mm_sub_epi8(a.v, b.v)};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {_mm_add_epi8(a.v, _mm_and_si128(c.v, b.v))};
}
inline bool unlike(const char *p, const char *set, const char *word)
{
	static_assert(sizeof(__m128i) == headload);
	__m128i x = _mm_or_si128(load(p).v, load(set).v);
	return _mm_movemask_epi8(_mm_cmpeq_epi8(x, load(word).v)) != 0xffff;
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

} // namespace
} // namespace RULELIST_UNIT

#endif
