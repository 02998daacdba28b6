// The bytes that end the text of a line, found by one look-up and one
// comparison for each register: for a unit whose primitives look up
// lookupwidth bytes by a register's bytes (table, lookup), in place of a
// comparison for each line end.
//
// A candidate scan (scan_*.h) includes this header, after the block type;
// it is compiled into the unit's own namespace (units.h).
#ifndef RULELIST_LOOKUPENDS_H
#define RULELIST_LOOKUPENDS_H

namespace RULELIST_UNIT
{
namespace
{

// The primitives table and lookup look up this many bytes at once, by the
// low bits of each byte.
constexpr size_t lookupwidth = 16;

// A table in which each byte that ends the text of a line (keywords.h)
// finds itself, by its low four bits, and no other byte does. The line ends
// are all below lookupwidth, as checked here, and each is its own entry;
// every other entry differs from its index in those bits; and every entry
// is below lookupwidth, so that a byte at or above it, for which a look-up
// gives an entry or 0, never finds itself. The table is repeated to fill a
// block, so that a register of any width loads it as it is.
struct lineendtables {
	unsigned char at[blocksize] = {};
	constexpr lineendtables()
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
constexpr lineendtables lineendtable;

// The bytes of a register that end the text of a line.
inline cmp islineend(vec a)
{
	return eq(lookup(table(lineendtable.at), a), a);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
