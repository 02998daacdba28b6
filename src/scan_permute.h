// The candidate scan of four letters by a 64-byte permute, for the units
// whose primitives look up 64 bytes at once (AVX-512 VBMI): the first four
// bytes after every byte of a block are looked up at once, with no branch
// on the line feeds, each in a table by its low six bits. On English-like
// text, whose lines often begin like a keyword in their first two letters,
// that leaves far fewer candidates than two letters do. The value scan is
// made in one 64-byte register too. Such primitives look up lookupwidth
// bytes as well (lookupends.h).
//
// blocks.h includes this header where the unit's primitives name it, after
// the block type; it is compiled into the unit's own namespace (units.h).
#ifndef RULELIST_SCAN_PERMUTE_H
#define RULELIST_SCAN_PERMUTE_H

#include "letters.h"
#include "lookupends.h"

namespace RULELIST_UNIT
{
namespace
{

// For each of a keyword's first quadlen letters, in either case, a table
// of the keywords that have it there, by the byte's low six bits. Bytes
// that share those bits with a letter, such as '!' with 'a', look the same;
// that makes a few more candidates, which are told apart later, and no
// fewer.
constexpr size_t quadlen = 4;
struct quadtables {
	unsigned char at[quadlen][blocksize] = {};
	constexpr quadtables()
	{
		for (size_t i = 0; i < nkeywords; i++) {
			if (keywords[i].len < quadlen)
				throw "a keyword is shorter than quadlen";
			for (size_t j = 0; j < quadlen; j++) {
				auto c = static_cast<unsigned char>(
				    keywords[i].word[j]);
				auto bit = static_cast<unsigned char>(1U << i);
				at[j][c % blocksize] |= bit;
				at[j][capital(c) % blocksize] |= bit;
			}
		}
	}
};
constexpr quadtables quads;

// A line feed is told apart by the space and the four letters after it.
constexpr size_t lfpeek = 1 + quadlen;

// Which of the blocksize bytes from p on may begin a keyword's first
// quadlen letters, in either case, given the blocksize bytes from each of
// the quadlen bytes from p on: bit i for the bytes from p + i on, and now
// and then for bytes that only look the same.
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t
startsat(const bytes64 (&from)[quadlen])
{
	table64 t[quadlen];
	for (size_t j = 0; j < quadlen; j++)
		t[j] = table64at(quads.at[j]);
	return permuted(t, from);
}

// The line feeds of the block at b whose next line may begin with a
// keyword: its first four letters in either case, at once or after one
// space. Reads the block and the lfpeek - 1 bytes after it.
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t candidates(const char *b)
{
	uint64_t lf = bytesof(b, '\n');
	bytes64 next[quadlen];
	for (size_t j = 0; j < quadlen; j++)
		next[j] = bytes64at(b + 1 + j);
	// The spaces first: GCC loaded the bytes again for them after the
	// look-ups.
	uint64_t spaced = lf & bytesof(next[0], ' ');
	// The starts one byte further on are the same but for the one that
	// begins two bytes after the block, which matters only in the rare
	// block that ends in a line feed with a space after it: its first two
	// letters are enough.
	uint64_t starts = startsat(next);
	uint64_t m = lf & starts;
	m |= spaced & (starts >> 1);
	if ((spaced & lastbit) != 0 && pairat(b + blocksize + 1) != 0)
		m |= lastbit;
	return m;
}

// Which of the bytes of the block at p end the text of a line, after
// lowercasing all of them in place (lowerlineends(), blocks.h), in one
// register.
RULELIST_SCAN [[gnu::always_inline]] inline uint64_t valuescan(char *p)
{
	return lowermarks(p, lineends);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
