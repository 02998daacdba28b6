// The listing output: one buffer on standard output, written out in large
// blocks. The reader puts the listing into it; the driver ends it.
#ifndef RULELIST_OUTPUT_H
#define RULELIST_OUTPUT_H

#include "rulelist.h"
#include "unit.h"

#include <cstddef>
#include <cstring>
#include <sys/stat.h>

// The buffer's slack lets a short piece be copied as a whole 64 bytes,
// whatever its length.
constexpr size_t outmax = size_t{128} << 10;
extern char outbuf[outmax + 64];
extern size_t outlen;

// How many times the buffer has been written out; while it stays the same,
// what was put in the buffer since can be taken back.
extern unsigned long outwrites;

// Writes n bytes at s to standard output, waiting on it where it asks to,
// and sets outerr on a failure.
void writeall(const char *s, size_t n);

// Whether the open file st is standard output itself.
bool isoutput(const struct stat &st);

// What follows is compiled into each instruction-set unit of the reader, in
// the unit's own namespace (unit.h).
namespace RULELIST_UNIT
{
namespace
{

inline void put(const char *s, size_t n)
{
	if (outlen + n > outmax) {
		flush_listing();
		if (n > outmax) {
			writeall(s, n);
			return;
		}
	}
	memcpy(outbuf + outlen, s, n);
	outlen += n;
}

// Writes the n bytes of a value at s, which is already lowercased. One of
// up to 64 bytes is copied as a whole 64 bytes, with no branch on its
// length: s has at least 64 bytes of the block buffer behind it (see
// reading.h), and outbuf has 64 bytes of slack. A large one goes out from
// where it is, without a copy.
inline void putvalue(const char *s, size_t n)
{
	if (n <= 64 && outlen + 64 <= outmax) {
		memcpy(outbuf + outlen, s, 64);
		outlen += n;
	} else if (n >= outmax / 4) {
		flush_listing();
		writeall(s, n);
	} else {
		put(s, n);
	}
}

} // namespace
} // namespace RULELIST_UNIT

#endif
