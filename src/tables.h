// The look-up tables of the candidate scans, made from the keywords: which
// keywords each byte may be the first or the second letter of, for the
// plain unit; the first two letters by a hash of the first, for the units
// that look up lookupwidth bytes at once; and the first four letters by a
// byte's low six bits, for those that look up 64.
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
			auto c0 =
			    static_cast<unsigned char>(keywords[i].word[0]);
			auto c1 =
			    static_cast<unsigned char>(keywords[i].word[1]);
			first[c0] |= bit;
			first[capital(c0)] |= bit;
			second[c1] |= bit;
			second[capital(c1)] |= bit;
		}
	}
};
constexpr letters letter;
static_assert(nkeywords <= 8);

// Not 0 when the pairlen bytes at q are the first letters of a keyword.
constexpr size_t pairlen = 2;
inline unsigned pairat(const char *q)
{
	const auto *u = reinterpret_cast<const unsigned char *>(q);
	return letter.first[u[0]] & letter.second[u[1]];
}

// A unit that looks up bytes by a register's bytes looks up this many at
// once, by the low bits of each.
constexpr size_t lookupwidth = 16;

// For a unit that looks up lookupwidth bytes at once: the first two letters of
// each keyword with their case bit set, by a hash of the first, bits 1 to 4 of
// it, which tells the keywords' first letters apart, as checked here. A
// byte that with its case bit set is the first letter at its hash, and one
// after it that so is the second, may begin a keyword: the letters in
// either case do, and so does a carriage return, which is a dash with the
// case bit set; such a line is told apart later. Where no first letter
// hashes, the table holds 0, which no byte with its case bit set is. Each
// table is repeated to fill a block, so that a register of any width loads
// it as it is.
constexpr unsigned pairhash(unsigned char c)
{
	return (c >> 1) & (lookupwidth - 1);
}
struct pairtables {
	unsigned char first[blocksize] = {};
	unsigned char second[blocksize] = {};
	constexpr pairtables()
	{
		for (size_t i = 0; i < nkeywords; i++) {
			auto c0 = static_cast<unsigned char>(
			    keywords[i].word[0] | casebit);
			auto c1 = static_cast<unsigned char>(
			    keywords[i].word[1] | casebit);
			unsigned h = pairhash(c0);
			if (first[h] != 0)
				throw "two keywords' first letters hash alike";
			for (size_t r = 0; r < blocksize; r += lookupwidth) {
				first[r + h] = c0;
				second[r + h] = c1;
			}
		}
	}
};
constexpr pairtables pairs;

// For a unit that looks up lookupwidth bytes at once: a table in which each
// byte that ends the text of a line (keywords.h) finds itself, by its low
// four bits, and no other byte does. The line ends are all below
// lookupwidth, as checked here, and each is its own entry; every other
// entry differs from its index in those bits; and every entry is below
// lookupwidth, so that a byte at or above it, for which a look-up gives an
// entry or 0, never finds itself. The table is repeated to fill a block.
struct endtables {
	unsigned char at[blocksize] = {};
	constexpr endtables()
	{
		unsigned char t[lookupwidth] = {};
		for (size_t i = 0; i < lookupwidth; i++)
			t[i] = static_cast<unsigned char>(i ^ 1U);
		for (unsigned u = 0; u < 256; u++) {
			if (!in(static_cast<char>(u), lineends))
				continue;
			if (u >= lookupwidth)
				throw "a line end is not below lookupwidth";
			t[u] = static_cast<unsigned char>(u);
		}
		for (size_t r = 0; r < blocksize; r++)
			at[r] = t[r % lookupwidth];
	}
};
constexpr endtables endtable;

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
				at[j][capital(c) % blocksize] |= bit;
			}
		}
	}
};
constexpr quadtables quads;

} // namespace
} // namespace RULELIST_UNIT

#endif
