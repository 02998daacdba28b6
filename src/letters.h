// Which keywords each byte may be the first or the second letter of, in
// either case: the table of the candidate scan that looks nothing up
// (scan_plain.h), and of the rare line that a wider scan leaves to it.
//
// This header is compiled into each instruction-set unit of the reader, in
// the unit's own namespace (units.h).
#ifndef RULELIST_LETTERS_H
#define RULELIST_LETTERS_H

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

} // namespace
} // namespace RULELIST_UNIT

#endif
