// The primitives of the block scans (blocks.h) with NEON (Advanced SIMD):
// 16-byte registers, which every 64-bit ARM processor has.
#ifndef RULELIST_VEC_NEON_H
#define RULELIST_VEC_NEON_H

#ifndef __ARM_NEON
#error "the neon unit is for 64-bit ARM"
#endif
#include "buffer.h"
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>

#include <cstdint>

namespace RULELIST_UNIT
{
namespace
{

// Whether the processor has all that the unit needs: RULELIST_NEEDS, which
// the build gives each unit from its list (CMakeLists.txt), names each
// HWCAP_ bit with RULELIST_NEED.
#define RULELIST_NEED(cap) &&(getauxval(AT_HWCAP) & HWCAP_##cap) != 0
inline bool supported()
{
	return true RULELIST_NEEDS;
}

// The unit's candidate scan (blocks.h), and the scans of every block,
// compiled as the rest.
#define RULELIST_CANDIDATESCAN "scan_lookup.h"
#define RULELIST_SCAN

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
inline vec opaque(vec a)
{
	asm("" : "+w"(a.v));
	return a;
}
inline vec sub(vec a, vec b)
{
	return {vsubq_u8(a.v, b.v)};
}
inline vec addwhere(vec a, cmp c, vec b)
{
	return {vaddq_u8(a.v, vandq_u8(c.v, b.v))};
}
inline bool unlike(const char *p, const char *set, const char *word)
{
	static_assert(sizeof(uint8x16_t) == headload);
	uint8x16_t d = veorq_u8(vorrq_u8(load(p).v, load(set).v), load(word).v);
	return vmaxvq_u8(d) != 0;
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
// Look-ups of lookupwidth bytes (lookupends.h): table, a register of such
// a table; lookup, the bytes of a table at each byte's index, and 0 for a
// byte at or above lookupwidth; shr1, each byte shifted right by one; and
// both and join, the AND and the OR of two registers.
inline vec table(const unsigned char *t)
{
	return {vld1q_u8(t)};
}
inline vec lookup(vec t, vec i)
{
	return {vqtbl1q_u8(t.v, i.v)};
}
inline vec shr1(vec a)
{
	return {vshrq_n_u8(a.v, 1)};
}
inline vec both(vec a, vec b)
{
	return {vandq_u8(a.v, b.v)};
}
inline vec join(vec a, vec b)
{
	return {vorrq_u8(a.v, b.v)};
}

} // namespace
} // namespace RULELIST_UNIT

#endif
