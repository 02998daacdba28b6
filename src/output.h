// The listing output: one buffer on standard output, written out in large
// blocks. The reader puts the listing into it; the driver ends it.
#ifndef RULELIST_OUTPUT_H
#define RULELIST_OUTPUT_H

#include "buffer.h"
#include "rulelist.h"
#include "units.h"

#include <cstddef>
#include <cstring>
#include <sys/stat.h>

// The buffer, of outmax bytes (rulelist.h). Only what follows here looks at
// how full it is: the reader reserves room, writes there, and commits what
// counts.
//
// Behind it lies a guard of outguard bytes, longer than any one write of
// the parts of a listed line (list.h), so that such a write past its room
// lands there rather than in what follows; a longer copy past its room
// shows there too. The tests fill the guard with hostile bytes
// (restartlisting()) and see whether any changed (overran()); the hostile
// builds check it at each flush, and each write against its room. A guard
// of 32 KiB, as long as the longest copy, left the SSE2 unit 1% slower on a
// Zen 3, for where it moved what follows; 8 KiB did not.
constexpr size_t ownwrite = outmax / 4;
constexpr size_t outguard = size_t{8} << 10;
extern char outbuf[outmax + outguard];
extern size_t outlen;

// Fills the guard with the bytes that overran() looks for.
void guardlisting();

// The end of the room last reserved, in the hostile builds.
#ifdef RULELIST_HOSTILE_SLACK
extern const char *roomend;
#endif

// How many times the buffer has been written out; while it stays the same,
// what was put in the buffer since can be taken back.
extern unsigned long outwrites;

// Writes n bytes at s to standard output, waiting on it where it asks to,
// and sets outerr on a failure: a write or a wait that fails, or a write
// that takes nothing.
void writeall(const char *s, size_t n);

// Whether the open file st is standard output itself.
bool isoutput(const struct stat &st);

// What follows is compiled into each instruction-set unit of the reader, in
// the unit's own namespace (units.h).
namespace RULELIST_UNIT
{
namespace
{

// Checks that the n bytes at o lie in the room last reserved.
inline void inroom(const char *o, size_t n)
{
#ifdef RULELIST_HOSTILE_SLACK
	check(o >= outbuf + outlen && o <= roomend &&
	      n <= static_cast<size_t>(roomend - o));
#else
	(void)o;
	(void)n;
#endif
}

// Room for n bytes, at most outmax, at the end of what the buffer holds:
// the buffer is written out first where they would not fit. What is written
// there counts once it is committed.
inline char *reserve(size_t n)
{
	if (outlen + n > outmax)
		flushlisting();
	char *o = outbuf + outlen;
#ifdef RULELIST_HOSTILE_SLACK
	check(n <= outmax);
	roomend = o + n;
#endif
	return o;
}

inline void commit(size_t n)
{
	inroom(outbuf + outlen, n);
	outlen += n;
}

// A place in the listing, which what is put behind it can be taken back to
// as long as none of that has been written out.
struct outplace {
	size_t len;
	unsigned long writes;
};

inline outplace current()
{
	return {outlen, outwrites};
}

// Whether the listing was taken back to at.
inline bool takeback(outplace at)
{
	if (at.writes != outwrites)
		return false;
	outlen = at.len;
	return true;
}

// Writes n bytes from s, which need not stay. A piece longer than ownwrite
// goes out on its own, from where it is, without a copy: first what the
// buffer holds, then the piece.
inline void put(const char *s, size_t n)
{
	if (n > ownwrite) {
		flushlisting();
		writeall(s, n);
		return;
	}
	char *o = reserve(n);
	inroom(o, n);
	memcpy(o, s, n);
	commit(n);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
