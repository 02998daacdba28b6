// Listing one file: the walk from one candidate line to the next, and the
// visit of each. Compiled into each instruction-set unit (blocks_*.cc) with
// that unit's block scans; like them, it has internal linkage.
#ifndef RULELIST_LIST_H
#define RULELIST_LIST_H

#include "blocks.h"
#include "output.h"
#include "reading.h"

namespace
{

// What ends a listing line of kind k.
inline void endline(kind k)
{
	if (k == area) {
		put("\nFile: ", 7);
		put(rd.name, rd.namelen);
	}
	put("\n", 1);
}

// Lists a line that begins with keyword w, from behind the keyword at p.
// Leaves p at the end of what it used of the line. False when the file
// ended with it.
bool listline(const keyword &w)
{
	for (;;) {
		rd.p = seek<marks<':', '\n', '\r', '\0'>>(rd.p, rd.e);
		if (rd.p < rd.e)
			break;
		if (!more(0))
			return false;
	}
	if (*rd.p != ':')
		return true;
	rd.p++;
	put(w.prefix, w.prefixlen);
	for (;;) {
		while (rd.p < rd.e && *rd.p == ' ')
			rd.p++;
		if (rd.p < rd.e || !more(0))
			break;
	}
	// The value runs to the end of the line's text.
	for (;;) {
		char *end = seek<valueends>(rd.p, rd.e);
		putvalue(rd.p, static_cast<size_t>(end - rd.p));
		rd.p = end;
		if (rd.p < rd.e || !more(0))
			break;
	}
	endline(w.k);
	return rd.p < rd.e;
}

// Visits the line that begins at p. False when the file is done: the line
// was a separator, or the file ended with it.
bool visit()
{
	while (static_cast<size_t>(rd.e - rd.p) < headmax &&
	       more(static_cast<size_t>(rd.e - rd.p))) {
	}
	size_t left = static_cast<size_t>(rd.e - rd.p);
	size_t len = 0;
	const keyword *w = classify(rd.p, left < headmax ? left : headmax, len);
	if (w == nullptr)
		return rd.p < rd.e;
	if (w->k == sep)
		return false;
	rd.p += len;
	return listline(*w);
}

// Lists the open file until its end, a read error or a separator.
int list()
{
	rd.p = rd.e = buf;
	more(0);
	// The first line is a candidate by definition.
	bool going = visit();
	// The masks of a block hold while it is not read over: a visit only
	// moves p forward, and of the bytes from p on it changes at most the
	// case of letters, which the masks do not see.
	const char *b = nullptr;
	unsigned long gen = 0;
	uint64_t m = 0;
	while (going) {
		auto at = static_cast<size_t>(rd.p - ruleszeile);
		char *blk = ruleszeile + at / 64 * 64;
		if (blk != b || gen != rd.reads) {
			b = blk;
			gen = rd.reads;
			m = blockcandidates(b, rd.e);
		}
		uint64_t ahead = m >> (at % 64) << (at % 64);
		if (ahead != 0) {
			rd.p = blk + __builtin_ctzll(ahead) + 1;
			going = visit();
		} else if (blk + 64 < rd.e) {
			rd.p = blk + 64;
		} else {
			rd.p = rd.e;
			going = more(0);
		}
	}
	return rd.err;
}

} // namespace

#endif
