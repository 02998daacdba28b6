// Listing one file: the walk from one candidate line to the next, the visit
// of each, and how the listing of a file ends; emit.h writes each listed
// line. Compiled into each instruction-set unit (unit.cc) with that unit's
// block scans, in the unit's own namespace (units.h).
#ifndef RULELIST_LIST_H
#define RULELIST_LIST_H

#include "blocks.h"
#include "buffer.h"
#include "emit.h"
#include "keywords.h"
#include "output.h"
#include "units.h"

#include <algorithm>
#include <cstring>

// This unit's entry (unit.cc).
extern const unit RULELIST_ENTRY(RULELIST_UNIT);

// What the functions that visit lines carry, so that they take no canary
// of the stack protector at each call: their arrays hold a block's
// registers, indexed by counts fixed when they are compiled, and no length
// from the data reaches them. Where the plain unit gave visit() and
// quickvisits() a canary, it ran about 1% slower on the short lines of (d)
// and (f) (bench/README.md).
#define RULELIST_NOCANARY __attribute__((no_stack_protector))

namespace RULELIST_UNIT
{
namespace
{

// How the walk through a file stands after a step.
enum step : uint8_t {
	going,     // on to the next line
	exhausted, // the data has ended, after whole lines
	cut,       // a failed read ended the data within a listed line
	separated, // a separator ended the file
};

// The listing line that a failed read cut short: where it began, and its
// row.
struct {
	outplace from;
	unsigned row;
} cutline;

// The rules of a failed read. It ends the data for good, as the end of the
// file does, and what was read before it stays:
// - the lines read whole are listed;
// - the line that the failure cut short is not listed, unless part of it
//   has gone out: then it ends where the data ended;
// - a failure after a separator is no error, since nothing after it is
//   needed.
// Given how the walk through the file ended, returns what the listing of
// the file does: the errno of the failed read, or 0.
inline int finish(step how)
{
	if (how == separated)
		return 0;
	if (how == cut && !takeback(cutline.from))
		putparts<tail>(frames[cutline.row]);
	return rd.err;
}

// Whether the text of a line, which runs to end, was cut short there by a
// failed read: a line that runs to the end of the data is the file's last
// line when the file ended there.
inline bool cutshort(const char *end)
{
	return end == rd.e && rd.err != 0;
}

// Reads on until the n bytes from p are in the data, or the data ends;
// returns whether they are. What is kept of the data is what lies from p on.
inline bool fillfor(size_t n)
{
	for (;;) {
		auto left = static_cast<size_t>(rd.e - rd.p);
		if (left >= n)
			return true;
		if (!fill(left))
			return false;
	}
}

// The row of the line that begins at p, as headrow() tells it from the
// data there.
inline unsigned rowat(const char *p, size_t &len)
{
	auto left = static_cast<size_t>(rd.e - p);
	return headrow(p, left < headmax ? left : headmax, len);
}

// Lists a line of row's keyword, from after the keyword at p. Leaves p at
// the end of what it used of the line. It holds the scans of a long value,
// which a unit may compile for more of the processor (RULELIST_SCAN,
// blocks.h).
RULELIST_SCAN step listline(unsigned row)
{
	for (;;) {
		rd.p = seek<marks<decltype(byteset<':'>{} + lineends)>>(rd.p,
		                                                        rd.e);
		if (rd.p < rd.e)
			break;
		if (!fill(0))
			return exhausted;
	}
	if (*rd.p != ':')
		return going;
	rd.p++;
	// start is where the line can be taken back to, only while none of it
	// has gone out: the prefix must not be what fills the buffer.
	const frame &x = frames[row];
	reserve(prefixwidth);
	outplace start = current();
	putparts<head>(x);
	for (;;) {
		while (rd.p < rd.e && *rd.p == ' ')
			rd.p++;
		if (rd.p < rd.e || !fill(0))
			break;
	}
	// The value runs to the end of the line's text.
	for (;;) {
		char *end = seek<valuescan>(rd.p, rd.e);
		putvalue(x, rd.p, static_cast<size_t>(end - rd.p));
		rd.p = end;
		if (rd.p < rd.e || !fill(0))
			break;
	}
	if (cutshort(rd.p)) {
		cutline = {start, row};
		return cut;
	}
	putparts<tail>(x);
	return rd.p < rd.e ? going : exhausted;
}

// Visits the line that begins at p, step by step.
RULELIST_NOCANARY step visit()
{
	// The head kept for fill() fits in front of the data.
	static_assert(headmax <= headroom);
	fillfor(headmax);
	size_t len = 0;
	unsigned row = rowat(rd.p, len);
	if (row == 0)
		return rd.p < rd.e ? going : exhausted;
	if (keywordof(row).k == separator)
		return separated;
	rd.p += len;
	return listline(row);
}

// Whether a line whose text runs to end, the end of the data, is whole:
// the file ended there, and no failed read cut it short.
inline bool lastline(const char *end)
{
	return rd.ended && !cutshort(end);
}

// Where the text of the line at q ends within the block from q, whose
// marks are m, when it ends there and is whole; or null. e is the data's
// end.
inline char *wholeline(char *q, const linemarks &m, const char *e)
{
	char *end = q + __builtin_ctzll(m.endmask | lastbit);
	bool whole = m.endmask != 0 && (end < e || (end == e && lastline(end)));
	return whole ? end : nullptr;
}

// How many spaces there are from p on. The end of a line's text is not a
// space: they stop there at the latest.
inline unsigned spacesat(const char *p)
{
	unsigned n = 0;
	for (;;) {
		uint64_t x;
		memcpy(&x, p + n, sizeof x);
		x ^= uint64_t{0x0101010101010101} * ' ';
		if (x != 0) {
			// The first byte is the lowest, or the highest.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
			return n +
			       (static_cast<unsigned>(__builtin_ctzll(x)) / 8);
#else
			return n +
			       (static_cast<unsigned>(__builtin_clzll(x)) / 8);
#endif
		}
		n += sizeof x;
	}
}

// Lines are visited in runs of up to this many blocks: the candidates of the
// whole run are found first, then visited.
constexpr size_t runblocks = 128;
constexpr size_t runbytes = runblocks * blocksize;

// The candidate line feeds of a run, as offsets in the block buffer. Each
// block's are packed in with two unconditional stores, so the array has
// room for one more than a run can hold.
uint32_t cands[runbytes + 1];

// The keyword of each candidate line, as headrow() gives it.
uint8_t rows[runbytes + 1];

// Appends the positions of the bits of m, offsets from base, to cands[n...];
// returns the new count. The first two need no branch on how many there
// are: past the last bit, the block's last bit stands in, and is
// overwritten later or never read.
inline size_t pack(uint64_t m, uint32_t base, size_t n)
{
	size_t count = ones(m);
	for (size_t k = 0; k < 2; k++) {
		cands[n + k] =
		    base + static_cast<uint32_t>(__builtin_ctzll(m | lastbit));
		m &= m - 1;
	}
	// Most blocks have two candidates at most: where the loop for the
	// rest was laid out in line, GCC set it up before each block's test.
	if (__builtin_expect(count > 2, 0)) {
		for (size_t k = 2; k < count; k++) {
			cands[n + k] =
			    base + static_cast<uint32_t>(__builtin_ctzll(m));
			m &= m - 1;
		}
	}
	return n + count;
}

// Finds the candidate line feeds of the blocks from first to stop, from
// the one at offset from of the first block on, and packs them into cands;
// returns how many there are. Only the last blocks of the data, whose line
// feeds are not all seen (blocks.h), need blockcandidates()'s care.
RULELIST_SCAN inline size_t findcands(char *first, const char *stop,
                                      size_t from)
{
	auto offset = [](const char *b) {
		return static_cast<uint32_t>(b - ruleszeile);
	};
	size_t n =
	    pack(blockcandidates(first, rd.e) & ~below(from), offset(first), 0);
	char *b = first + blocksize;
	const char *unseen = firstunseen(first, rd.e);
	const char *seenend = unseen < stop ? unseen : stop;
	for (; b < seenend; b += blocksize) {
		check(seen(b, rd.e) >= blocksize);
		n = pack(candidates(b), offset(b), n);
	}
	for (; b < stop; b += blocksize)
		n = pack(blockcandidates(b, rd.e), offset(b), n);
	return n;
}

// Many lines that begin like a keyword in their first letters are none.
// Of the n candidates, keeps those that are keyword lines, with their row
// (headrow()) in rows, and returns how many: they are told apart first,
// with no branch on which they are, as one would often go wrong. A line
// whose head is not all in the data cannot be told apart yet, and stays
// with row 0 for a visit step by step: the data ends at e, but for good
// only once it has ended, and the line feed put there then ends the last
// line.
inline size_t keepkeywordlines(size_t n)
{
	// The candidates ascend: those whose head is all in the data come
	// first.
	const char *far = rd.e - headmax;
	size_t whole = n;
	while (whole > 0 && ruleszeile + cands[whole - 1] + 1 > far)
		whole--;
	size_t kept = 0;
	size_t i = 0;
	for (; i < whole; i++) {
		size_t len = 0;
		unsigned row = headrow(ruleszeile + cands[i] + 1, headmax, len);
		cands[kept] = cands[i];
		rows[kept] = static_cast<uint8_t>(row);
		kept += static_cast<size_t>(row != 0);
	}
	for (; i < n; i++) {
		size_t len = 0;
		unsigned row =
		    rd.ended ? rowat(ruleszeile + cands[i] + 1, len) : 0;
		cands[kept] = cands[i];
		rows[kept] = static_cast<uint8_t>(row);
		kept += static_cast<size_t>(row != 0 || !rd.ended);
	}
	return kept;
}

// Quick visits are made in batches, each into one reservation of the
// output buffer, with what they use at hand rather than in rd and the
// buffer's count.
constexpr size_t batch = 64;
static_assert(batch * quickmax(tailwidth) <= ownwrite);

// A line that a quick visit lists: where it begins, as an offset in the
// block buffer, its row (headrow()), and where its colon and the end of its
// text lie in the block from its start.
struct listable {
	uint32_t at;
	uint8_t row;
	uint8_t colon;
	uint8_t end;
};
static_assert(blocksize <= 256);
listable listables[batch];

// The first look of the quick visits at the candidates of a batch, from the
// i'th to stop: each line must lie whole in the block from its start and
// in the data, which ends at e, and its row's tail must fit (frame).
// Keeps in listables those of them that have a colon, with no branch on
// whether they have one, as it would often go wrong: many lines begin with
// a keyword and are none. Stops at the first that is not for a quick
// visit, and leaves i there and p at the end of the last line's text;
// returns how many it kept.
inline size_t findlistable(size_t &i, size_t stop, char *&p, const char *e)
{
	size_t kept = 0;
	for (; i < stop; i++) {
		char *q = ruleszeile + cands[i] + 1;
		if (q <= p)
			continue;
		unsigned row = rows[i];
		if (frames[row].taillen == 0)
			break;
		linemarks m = marksat(q);
		char *end = wholeline(q, m, e);
		if (end == nullptr)
			break;
		auto t = static_cast<unsigned>(end - q);
		uint64_t colons = m.colonmask & ((uint64_t{1} << t) - 1);
		auto c = static_cast<unsigned>(
		    __builtin_ctzll(colons | uint64_t{1} << t));
		listables[kept] = {cands[i] + 1, static_cast<uint8_t>(row),
		                   static_cast<uint8_t>(c),
		                   static_cast<uint8_t>(t)};
		kept += static_cast<size_t>(colons != 0);
		p = end;
	}
	return kept;
}

// Lists the n lines in listables at o, copying quick bytes of each tail,
// where there is room for quickmax(quick) bytes each; returns where their
// listing ends.
//
// It reads the block from each line's start, which is in the data or right
// at its end, and copies one from the value's start, which lies within the
// first; the spaces before the value are counted eight bytes at a time,
// and the last eight it reads begin within the first block too, since the
// end of the line's text, which is no space, stops them there.
constexpr size_t quickreach = blocksize - 1 + blocksize;
template <size_t quick>
inline char *putlistable(char *o, size_t n, const lowering &l)
{
	for (size_t k = 0; k < n; k++) {
		const listable &w = listables[k];
		const char *q = ruleszeile + w.at;
		const frame &x = frames[w.row];
		unsigned v = w.colon + 1 + spacesat(q + w.colon + 1);
		o = emit<whole, quick>(o, x, q + v, w.end - v, l);
	}
	return o;
}

// Makes the quick visits of the candidates from the i'th on, as far as
// they go, copying quick bytes of each tail; returns the index of the
// first that needs a visit step by step, or n. Each tail's copy is called
// from the run: inlined there, both copies cost AVX2 and SSE2 1 to 3% on
// short names (bench/README.md).
template <size_t quick>
[[gnu::noinline]] RULELIST_NOCANARY size_t quickvisits(size_t i, size_t n)
{
	char *p = rd.p;
	const char *e = rd.e;
	const lowering l;
	while (i < n) {
		size_t stop = n - i > batch ? i + batch : n;
		size_t kept = findlistable(i, stop, p, e);
		char *start = reserve(kept * quickmax(quick));
		commit(static_cast<size_t>(putlistable<quick>(start, kept, l) -
		                           start));
		if (i < stop)
			break;
	}
	rd.p = p;
	return i;
}

// Makes the quick visits from the i'th candidate on, with the tail that
// this file's take.
inline size_t quickly(size_t i, size_t n)
{
	return quicktail == narrowtail ? quickvisits<narrowtail>(i, n)
	                               : quickvisits<tailwidth>(i, n);
}

// Lists a run of blocks from the one that holds p.
step listrun()
{
	char *first = blockof(rd.p);
	char *stop = first + runbytes;
	if (stop > rd.e)
		stop = rd.e;
	size_t found =
	    findcands(first, stop, static_cast<size_t>(rd.p - first));
	rd.found += found;
	size_t n = keepkeywordlines(found);
	// A visit may read the next data over this run; the rest of the run
	// is then found again from where that visit left p.
	unsigned long reads = rd.reads;
	for (size_t i = quickly(0, n); i < n; i = quickly(i + 1, n)) {
		rd.p = ruleszeile + cands[i] + 1;
		step s = visit();
		if (s != going)
			return s;
		if (rd.reads != reads)
			return going;
	}
	if (stop < rd.e) {
		if (rd.p < stop)
			rd.p = stop;
		return going;
	}
	rd.p = rd.e;
	return fill(0) ? going : exhausted;
}

// The farthest that this unit's scans read past the data, and the line
// feed put after it: the buffer's slack is the fewest whole blocks that
// cover it.
constexpr size_t reach =
    std::max({size_t{1}, candidatesreach, headreach, valuereach, quickreach});
static_assert(reach <= slack && slack - reach < blocksize);

// Some editors begin a file with a UTF-8 byte-order mark, which is no part
// of its first line.
void skipmark()
{
	constexpr char mark[] = "\xef\xbb\xbf";
	constexpr size_t marklen = sizeof mark - 1;
	if (fillfor(marklen) && memcmp(rd.p, mark, marklen) == 0)
		rd.p += marklen;
}

// Lists the open file until the data ends or a separator. Once the output
// has failed, nothing more of the listing can get out, and the file is
// left unread.
int list()
{
	rd.by = &RULELIST_ENTRY(RULELIST_UNIT);
	makeframes();
	rd.p = rd.e = readto;
	fill(0);
	skipmark();
	// The first line is a candidate by definition.
	step s = visit();
	while (s == going && outerr == 0)
		s = listrun();
	return finish(s);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
