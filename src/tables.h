// The look-up tables of the candidate scans: for each byte, which keywords
// it may be the first or the second letter of, by byte for the plain unit
// and by nibble for the units that look up 16 bytes at once.
//
// This header is compiled into each instruction-set unit of the reader, in
// the unit's own namespace (units.h).
#ifndef RULELIST_TABLES_H
#define RULELIST_TABLES_H

#include "buffer.h"
#include "keywords.h"
#include "units.h"

#include <cstdint>

namespace RULELIST_UNIT
{
namespace
{

// For each byte, a bit for each keyword whose first letter it is, and one
// for each keyword whose second letter it is, in either case.
struct letters {
	unsigned char first[256] = {};
	unsigned char second[256] = {};
	constexpr letters()
	{
		for (size_t i = 0; i < nkeywords; i++) {
			auto bit = static_cast<unsigned char>(1U << i);
			for (int up = 0; up < 2; up++) {
				auto c0 = static_cast<unsigned char>(
				    keywords[i].word[0]);
				auto c1 = static_cast<unsigned char>(
				    keywords[i].word[1]);
				if (up && c0 >= 'a' && c0 <= 'z')
					c0 -= 'a' - 'A';
				if (up && c1 >= 'a' && c1 <= 'z')
					c1 -= 'a' - 'A';
				first[c0] |= bit;
				second[c1] |= bit;
			}
		}
	}
};
constexpr letters letter;
static_assert(nkeywords <= 8);

// Not 0 when the two bytes at q are the first two letters of a keyword.
inline unsigned pairat(const char *q)
{
	const auto *u = reinterpret_cast<const unsigned char *>(q);
	return letter.first[u[0]] & letter.second[u[1]];
}

// The same sets, each split into a table by a byte's high nibble and one by
// its low nibble, for a vector unit to look up 16 bytes at once: the AND of
// the two is the byte's set. That holds because each keyword's first
// letters, and its second letters, are just the bytes with one of a few
// high nibbles and one of a few low nibbles (a and A are 0x61 and 0x41), as
// checked below. Each table of 16 is repeated to fill a block, so that a
// register of any width loads it as it is.
struct nibbletables {
	unsigned char firsthi[blocksize] = {};
	unsigned char firstlo[blocksize] = {};
	unsigned char secondhi[blocksize] = {};
	unsigned char secondlo[blocksize] = {};
	constexpr nibbletables()
	{
		for (unsigned c = 0; c < 256; c++) {
			for (unsigned r = 0; r < blocksize; r += 16) {
				firsthi[r + (c >> 4)] |= letter.first[c];
				firstlo[r + (c & 15)] |= letter.first[c];
				secondhi[r + (c >> 4)] |= letter.second[c];
				secondlo[r + (c & 15)] |= letter.second[c];
			}
		}
	}
};
constexpr nibbletables nibbles;

constexpr bool nibblesexact()
{
	for (unsigned c = 0; c < 256; c++) {
		if ((nibbles.firsthi[c >> 4] & nibbles.firstlo[c & 15]) !=
		        letter.first[c] ||
		    (nibbles.secondhi[c >> 4] & nibbles.secondlo[c & 15]) !=
		        letter.second[c])
			return false;
	}
	return true;
}
static_assert(nibblesexact(), "a keyword's letters are not a product of "
                              "nibble sets: look them up by byte");

// For a unit that looks up 64 bytes at once: for each of a keyword's first
// quadlen letters, in either case, a table of the keywords that have it
// there, by the byte's low six bits. Bytes that share those bits with a
// letter, such as '!' with 'a', look the same; that makes a few more
// candidates, which are told apart later, and no fewer.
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
				if (c >= 'a' && c <= 'z')
					at[j][(c - ('a' - 'A')) % blocksize] |=
					    bit;
			}
		}
	}
};
constexpr quadtables quads;

} // namespace
} // namespace RULELIST_UNIT

#endif
