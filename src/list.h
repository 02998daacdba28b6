// Listing one file: the walk from one candidate line to the next, and the
// visit of each. Compiled into each instruction-set unit (blocks_*.cc) with
// that unit's block scans, in the unit's own namespace (unit.h).
#ifndef RULELIST_LIST_H
#define RULELIST_LIST_H

#include "blocks.h"
#include "output.h"
#include "reading.h"
#include "unit.h"

namespace RULELIST_UNIT
{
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
	reserve(w.prefixlen);
	outplace start = here();
	put(w.prefix, w.prefixlen);
	rd.invalue = true;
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
	rd.invalue = false;
	// A read error cut the line short. What of it is still in the buffer
	// is taken back; a value too long for the buffer may have been written
	// out in part, and that line ends where the data did.
	if (rd.p == rd.e && rd.err != 0 && takeback(start))
		return false;
	endline(w.k);
	return rd.p < rd.e;
}

// Ends the file at a separator. Nothing after it is read, so no failure to
// read it counts, whether it came in the read that brought the separator
// or would have come in a later one.
inline bool separator()
{
	rd.err = 0;
	return false;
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
		return separator();
	rd.p += len;
	return listline(*w);
}

// The prefixes of the listing lines by kind, each padded to 8 bytes so that
// it is copied in one move whatever its length.
constexpr char prefix8[3][8] = {"Area: ", "Topic: ", "Perm: "};
static_assert(sizeof prefix8 / sizeof prefix8[0] == sep);

// What ends a listing line of each kind, padded to 64 bytes so that it is
// copied in one move: a line feed, or for an area "\nFile: ", the entry's
// name and a line feed, when that fits (tails[area].len is 0 when not).
struct tail {
	char s[64];
	size_t len;
};
tail tails[3];

enum visited : uint8_t { goon, done, slow };

// A quick visit: lists the line that begins at q from one look at the 64
// bytes from q, when the whole of it lies there and in the data; says slow,
// with nothing done, when it does not. Whether the line is listed decides
// only how much of what is written counts, not what is done, as a branch on
// it would often go wrong.
//
// Reads the 64 bytes from q on, and copies 64 from a value's start, which
// is at most 63 bytes on; q is in the data or right at its end, so neither
// goes further past the data than quickreach (reading.h). Writes at most
// 8 + 63 + 64 bytes to the listing's buffer.
//
// i is 1 + the index of the keyword that the line begins with, as headkind
// tells, or 0 when the line cannot be told apart yet.
static_assert(63 + 64 <= quickreach);
inline visited quick(char *q, unsigned i)
{
	if (i == 0)
		return slow;
	const keyword &w = keywords[i - 1];
	if (w.k == sep) {
		separator();
		return done;
	}
	linemarks m = marksat(q);
	auto t =
	    static_cast<unsigned>(__builtin_ctzll(m.ends | uint64_t{1} << 63));
	char *end = q + t;
	bool whole = m.ends != 0 && (end < rd.e || (end == rd.e && rd.atend));
	if (!whole)
		return slow;
	// The line ends within the 64 bytes: t < 64.
	uint64_t colons = m.colons & ((uint64_t{1} << t) - 1);
	bool listed = colons != 0;
	auto c =
	    static_cast<unsigned>(__builtin_ctzll(colons | uint64_t{1} << t));
	// The end of the line is not a space, so the spaces stop at t at most.
	auto v = c + 1 +
	         static_cast<unsigned>(__builtin_ctzll(~(m.spaces >> c >> 1)));
	v = v < t ? v : t;
	char *start = reserve(8 + 63 + 64);
	char *o = start;
	memcpy(o, prefix8[w.k], 8);
	o += w.prefixlen;
	lower64(q + v, o);
	o += t - v;
	const tail &tl = tails[w.k];
	memcpy(o, tl.s, 64);
	o += tl.len;
	// A mask, not a choice: the compiler makes a branch of that.
	commit(static_cast<size_t>(o - start) & -static_cast<size_t>(listed));
	if (tl.len == 0 && listed)
		endline(area);
	rd.p = end;
	return goon;
}

// Lines are visited in runs of up to this many blocks: the candidates of the
// whole run are found first, then visited.
constexpr size_t runblocks = 64;

// The candidate line feeds of a run, as offsets in the block buffer. Each
// block's are packed in with two unconditional stores, so the array has
// room for one more than a run can hold.
uint32_t cands[(runblocks * 64) + 1];

// The keyword of each candidate line, as quick() takes it.
uint8_t kinds[(runblocks * 64) + 1];

// Appends the positions of the bits of m, offsets from base, to cands[n...];
// returns the new count. The first two need no branch on how many there
// are: past the last bit, bit 63 stands in, and is overwritten later or
// never read.
inline size_t pack(uint64_t m, uint32_t base, size_t n)
{
	auto count = static_cast<size_t>(__builtin_popcountll(m));
	uint32_t *to = cands + n;
	for (size_t k = 0; k < 2; k++) {
		to[k] = base + static_cast<uint32_t>(
		                   __builtin_ctzll(m | uint64_t{1} << 63));
		m &= m - 1;
	}
	for (size_t k = 2; k < count; k++) {
		to[k] = base + static_cast<uint32_t>(__builtin_ctzll(m));
		m &= m - 1;
	}
	return n + count;
}

// Finds the candidate line feeds of the blocks from first to stop, from
// the one at offset from of the first block on, and packs them into cands;
// returns how many there are.
inline size_t findcands(char *first, const char *stop, size_t from)
{
	// Only the blocks that hold the last 64 + behind bytes of the data
	// need blockcandidates()'s care.
	auto data = static_cast<size_t>(rd.e - first);
	char *sure =
	    first + (data >= 64 + behind ? (data - behind) / 64 * 64 : 0);
	size_t n = pack(blockcandidates(first, rd.e) & ~uint64_t{0} << from,
	                static_cast<uint32_t>(first - ruleszeile), 0);
	char *b = first + 64;
	for (; b < stop && b < sure; b += 64)
		n = pack(candidates(b), static_cast<uint32_t>(b - ruleszeile),
		         n);
	for (; b < stop; b += 64)
		n = pack(blockcandidates(b, rd.e),
		         static_cast<uint32_t>(b - ruleszeile), n);
	return n;
}

// Many lines that begin like a keyword in their first two letters are none.
// Of the n candidates, keeps those that are keyword lines, with their
// keyword in kinds, and returns how many: they are told apart first, with
// no branch on which they are, as one would often go wrong. A line whose
// head is not all in the data cannot be told apart yet, and stays for a
// visit step by step: the data ends at e, but for good only once the file
// has, and the line feed put there then ends the last line.
inline size_t sortout(size_t n)
{
	size_t kept = 0;
	for (size_t i = 0; i < n; i++) {
		const char *q = ruleszeile + cands[i] + 1;
		auto left = static_cast<size_t>(rd.e - q);
		size_t len = 0;
		unsigned k = headkind(q, left < headmax ? left : headmax, len);
		bool early = left < headmax && !rd.atend;
		cands[kept] = cands[i];
		kinds[kept] = static_cast<uint8_t>(early ? 0 : k);
		kept +=
		    static_cast<size_t>(k != 0) | static_cast<size_t>(early);
	}
	return kept;
}

// Lists a run of blocks from the one that holds p. False when the file is
// done.
bool run()
{
	auto at = static_cast<size_t>(rd.p - ruleszeile);
	char *first = ruleszeile + (at / 64 * 64);
	char *stop = first + (runblocks * 64);
	if (stop > rd.e)
		stop = rd.e;
	size_t n = sortout(findcands(first, stop, at % 64));
	// A visit may read the next block over this one; the rest of the run
	// is then found again from where that visit left p.
	unsigned long gen = rd.reads;
	for (size_t i = 0; i < n; i++) {
		char *lf = ruleszeile + cands[i];
		if (lf < rd.p)
			continue;
		rd.p = lf + 1;
		visited r = quick(rd.p, kinds[i]);
		if (r == done)
			return false;
		if (r == slow) {
			if (!visit())
				return false;
			if (rd.reads != gen)
				return true;
		}
	}
	if (stop < rd.e) {
		if (rd.p < stop)
			rd.p = stop;
		return true;
	}
	rd.p = rd.e;
	return more(0);
}

// Lists the open file until its end, a read error or a separator.
int list()
{
	for (tail &tl : tails)
		tl = {{'\n'}, 1};
	if (rd.namelen + 8 <= sizeof tails[area].s) {
		memcpy(tails[area].s, "\nFile: ", 7);
		memcpy(tails[area].s + 7, rd.name, rd.namelen);
		tails[area].s[7 + rd.namelen] = '\n';
		tails[area].len = rd.namelen + 8;
	} else {
		tails[area].len = 0;
	}
	rd.p = rd.e = buf;
	more(0);
	// Some editors begin a file with a UTF-8 byte-order mark, which is no
	// part of its first line.
	constexpr char bom[] = "\xef\xbb\xbf";
	constexpr size_t bomlen = sizeof bom - 1;
	while (static_cast<size_t>(rd.e - rd.p) < bomlen &&
	       more(static_cast<size_t>(rd.e - rd.p))) {
	}
	if (static_cast<size_t>(rd.e - rd.p) >= bomlen &&
	    memcmp(rd.p, bom, bomlen) == 0)
		rd.p += bomlen;
	// The first line is a candidate by definition.
	bool going = visit();
	while (going)
		going = run();
	return rd.err;
}

} // namespace
} // namespace RULELIST_UNIT

#endif
