// The primitives of the block scans (blocks.h) with AVX-512 VBMI: those of
// AVX2 (vec_avx2.h), and look-ups in tables of 64 bytes, which make the
// candidate scan test a keyword's first four letters where AVX2 tests two.
//
// Only the candidate scan is compiled for AVX-512 (RULELIST_SCAN): where
// the compiler may use it everywhere, it copies through 64-byte registers,
// and on the processors measured the visits then took a third longer.
#ifndef RULELIST_VEC_AVX512VBMI_H
#define RULELIST_VEC_AVX512VBMI_H

#define RULELIST_ON_AVX2
#include "vec_avx2.h"

namespace RULELIST_UNIT
{
namespace
{

// Whether the processor has this unit's instruction set.
inline bool supported()
{
	return hasavx2() && __builtin_cpu_supports("avx512f") &&
	       __builtin_cpu_supports("avx512vl") &&
	       __builtin_cpu_supports("avx512vbmi");
}

#define RULELIST_SCAN [[gnu::target("avx512vl,avx512vbmi")]]
#define RULELIST_PERMUTE
struct table64 {
	__m256i lo, hi;
};
inline table64 table64at(const unsigned char *t)
{
	return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(t)),
	        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t + 32))};
}
RULELIST_SCAN [[gnu::always_inline]] inline vec permute(const table64 &t, vec i)
{
	return {_mm256_permutex2var_epi8(t.lo, i.v, t.hi)};
}

} // namespace
} // namespace RULELIST_UNIT

#endif
