// The primitives of the block scans (blocks.h) with AVX-512 (F and BW): 64-byte
// registers, and comparisons that give a mask of their own.
#ifndef RULELIST_VEC_AVX512_H
#define RULELIST_VEC_AVX512_H

#ifndef __AVX512BW__
#error "the avx512 unit is compiled without AVX-512BW"
#endif
#include "buffer.h"
#include <immintrin.h>

#include <cstdint>

namespace RULELIST_UNIT
{
namespace
{

// Whether the processor has this unit's instruction set.
inline bool supported()
{
	return __builtin_cpu_supports("avx512f") &&
	       __builtin_cpu_supports("avx512bw");
}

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

} // namespace
} // namespace RULELIST_UNIT

#endif
