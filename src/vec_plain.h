// The primitives of the block scans (blocks.h) with one byte at a time, for any
// processor, whatever the flags the unit is compiled with. Every unit has
// those here, each in its own registers; what they do is said here once.
#ifndef RULELIST_VEC_PLAIN_H
#define RULELIST_VEC_PLAIN_H

#include "buffer.h"

#include <cstdint>
#include <cstring>

namespace RULELIST_UNIT
{
namespace
{

// The unit's candidate scan (blocks.h), and the scans of every block,
// compiled as the rest.
#define RULELIST_CANDIDATESCAN "scan_plain.h"
#define RULELIST_SCAN

// Whether the processor has this unit's instruction set.
inline bool supported()
{
	return true;
}

// A register of vecwidth bytes, and the result of comparing two, byte by
// byte.
struct vec {
	char v;
};
struct cmp {
	bool b;
};
constexpr size_t vecwidth = 1;
// Moves vecwidth bytes.
inline vec load(const char *p)
{
	return {*p};
}
inline void store(char *p, vec a)
{
	*p = a.v;
}
// A register of one byte.
inline vec splat(char c)
{
	return {c};
}
// Compares byte by byte; less compares signed bytes.
inline cmp eq(vec a, vec b)
{
	return {a.v == b.v};
}
inline cmp less(vec a, vec b)
{
	return {static_cast<signed char>(a.v) < static_cast<signed char>(b.v)};
}
// Where either comparison holds.
inline cmp either(cmp a, cmp b)
{
	return {a.b || b.b};
}
// A register as it is, from where the compiler cannot see, so that it keeps
// a constant that a loop needs in a register rather than make it again in
// the loop.
inline vec opaque(vec a)
{
	return a;
}
// Subtracts byte by byte; addwhere adds b to a where c holds.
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
// Whether the headload bytes at p, with the bits of set set, are other than
// word (keywords.h).
inline bool unlike(const char *p, const char *set, const char *word)
{
	uint64_t x[2];
	uint64_t y[2];
	uint64_t f[2];
	static_assert(sizeof x == headload);
	memcpy(x, p, headload);
	memcpy(y, word, headload);
	memcpy(f, set, headload);
	return (((x[0] | f[0]) ^ y[0]) | ((x[1] | f[1]) ^ y[1])) != 0;
}
// The mask of a block of comparisons, bit i for byte i. Eight at a time, as
// the bytes of one word, byte i at bit 8 * i: the multiplication moves byte
// i's bit to bit 56 + i, and no two of its terms carry into each other. The
// eight are read as one word, which GCC does not make of eight bytes
// shifted into place, as clang does: so made, the plain unit took 1.5 to
// 1.9 times clang's time.
static_assert(sizeof(cmp) == 1);
inline uint64_t tomask(const cmp (&c)[blocksize])
{
	uint64_t m = 0;
	for (size_t k = 0; k < blocksize; k += 8) {
		uint64_t eight;
		memcpy(&eight, &c[k], sizeof eight);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
		eight = __builtin_bswap64(eight);
#endif
		m |= (eight * 0x0102040810204080) >> 56 << k;
	}
	return m;
}

} // namespace
} // namespace RULELIST_UNIT

#endif
