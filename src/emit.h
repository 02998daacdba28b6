// Writing a listed line: what is written around each row's value (its
// frame), emit(), the one writer of listed lines, and the room that each
// of its writes takes. Compiled into each instruction-set unit (unit.cc),
// in the unit's own namespace (units.h).
#ifndef RULELIST_EMIT_H
#define RULELIST_EMIT_H

#include "blocks.h"
#include "buffer.h"
#include "keywords.h"
#include "output.h"
#include "units.h"

#include <climits>
#include <cstring>

namespace RULELIST_UNIT
{
namespace
{

// What is written around the value of a listed line, by row (keywords.h:
// 1 + the keyword's index): the prefix, and the tail padded to tailwidth
// bytes so that it is copied in whole moves: a line feed, or for an area
// filetail, the entry's name and a line feed. A row whose tail does not
// fit has taillen 0: the separator's, which has none, and an area's whose
// entry's name is too long. A quick visit takes only the others. The tail
// holds names of up to 56 bytes, which most rules files have; the quick
// visits of a file copy only its first 32 bytes, one AVX2 register, where
// every row's tail fits there, as the names of up to 24 bytes let it
// (quicktail). Every room that a write of a listed line takes follows
// from these widths, below.
constexpr size_t narrowtail = 32;
constexpr size_t tailwidth = 64;
struct alignas(64) frame {
	char tail[tailwidth];
	prefix pre;
	size_t taillen;
};
// A frame is found with one shift.
static_assert((sizeof(frame) & (sizeof(frame) - 1)) == 0);
frame frames[1 + nkeywords];

// How many bytes of the tail the quick visits of this file copy.
size_t quicktail;

// Writes at o the tail of an area's listing line but its line feed:
// filetail and the entry's name; returns where it ends.
inline char *areatail(char *o)
{
	memcpy(o, filetail, filetaillen);
	memcpy(o + filetaillen, rd.name, rd.namelen);
	return o + filetaillen + rd.namelen;
}

// The tail of an area whose name is too long for its frame is written
// through reserve(), which takes at most outmax bytes, and in one write,
// which the guard behind the buffer covers. A name that was opened is
// shorter than PATH_MAX, which the system refuses.
static_assert(filetaillen + PATH_MAX + 1 <= outguard && outguard <= outmax);

void makeframes()
{
	check(rd.namelen < PATH_MAX);
	quicktail = narrowtail;
	for (size_t i = 0; i < nkeywords; i++) {
		kind k = keywords[i].k;
		frame &x = frames[1 + i];
		// What a tail holds past taillen is written past the line's
		// end, and never counts.
		x.taillen = 0;
		if (k == separator)
			continue;
		x.pre = padprefix.of[k];
		size_t n = k == area ? filetaillen + rd.namelen : 0;
		if (n + 1 > tailwidth)
			continue;
		*(k == area ? areatail(x.tail) : x.tail) = '\n';
		x.taillen = n + 1;
		if (x.taillen > narrowtail)
			quicktail = tailwidth;
	}
}

// The room that the tail of a listed line of frame x takes to write.
inline size_t tailroom(const frame &x)
{
	return x.taillen != 0 ? tailwidth : filetaillen + rd.namelen + 1;
}

// What of a listed line emit() writes.
enum part : uint8_t {
	head = 1,
	value = 2,
	tail = 4,
	whole = head | value | tail
};

// The one writer of listed lines: writes at o the parts of the listing line
// of frame x, and returns where they end. head is the prefix, copied padded
// in one move; value, the n bytes of value at v, at most blocksize, copied
// as one block and lowercased on the way, so that it reads the valuereach
// bytes from v on; tail, the tail, copied padded in whole moves where it
// fits: its first quick bytes where the quick visits know that it fits
// there, else all tailwidth; and otherwise made from the entry's name.
// There must be room for prefixwidth bytes, blocksize, or the tail's
// bytes copied (tailroom(x) step by step), for each part written. It is
// inlined always: where the compiler chose otherwise, the quick visits ran
// 2% more instructions.
constexpr size_t valuereach = blocksize;
template <unsigned parts, size_t quick = 0>
[[gnu::always_inline]] inline char *emit(char *o, const frame &x,
                                         const char *v = nullptr, size_t n = 0,
                                         const lowering &l = {})
{
	if constexpr ((parts & head) != 0) {
		inroom(o, prefixwidth);
		memcpy(o, x.pre.s, prefixwidth);
		o += x.pre.len;
	}
	if constexpr ((parts & value) != 0) {
		inroom(o, blocksize);
		lowerblock(v, o, l);
		o += n;
	}
	if constexpr ((parts & tail) != 0) {
		if (quick != 0 || x.taillen != 0) {
			// In registers: a copy of 32 bytes in one call of
			// memcpy() is made of two 16-byte moves.
			constexpr size_t w = quick != 0 ? quick : tailwidth;
			static_assert(w % vecwidth == 0 && w <= tailwidth);
			inroom(o, w);
			for (size_t j = 0; j < w / vecwidth; j++)
				store(o + (j * vecwidth),
				      load(x.tail + (j * vecwidth)));
			o += x.taillen;
		} else {
			inroom(o, filetaillen + rd.namelen + 1);
			o = areatail(o);
			*o++ = '\n';
		}
	}
	return o;
}

// The most that a quick visit writes: a padded prefix, a block of value,
// and the quick bytes of a padded tail.
constexpr size_t quickmax(size_t quick)
{
	return prefixwidth + (blocksize - 1) + quick;
}

// Writes what emit() writes of parts, from a visit step by step, into the
// listing's buffer.
template <unsigned parts>
inline void putparts(const frame &x, const char *v = nullptr, size_t n = 0)
{
	size_t room = ((parts & head) != 0 ? prefixwidth : 0) +
	              ((parts & value) != 0 ? blocksize : 0) +
	              ((parts & tail) != 0 ? tailroom(x) : 0);
	char *o = reserve(room);
	commit(static_cast<size_t>(emit<parts>(o, x, v, n) - o));
}

// Writes the n bytes of a value at v, which is already lowercased: a short
// one through emit(), a longer one as it is.
inline void putvalue(const frame &x, const char *v, size_t n)
{
	if (n <= blocksize)
		putparts<value>(x, v, n);
	else
		put(v, n);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
