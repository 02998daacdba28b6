// The rules file format: the keywords, and how a line's head is told apart.
//
// This header is compiled into each instruction-set unit of the reader, in
// the unit's own namespace (unit.h).
#ifndef RULELIST_FORMAT_H
#define RULELIST_FORMAT_H

#include "reading.h"
#include "unit.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

namespace RULELIST_UNIT
{
namespace
{

enum kind : uint8_t { area, topic, perm, sep };

// The listing line of each kind but the separator begins with its prefix.
constexpr const char *prefixes[] = {"Area: ", "Topic: ", "Perm: "};
static_assert(std::size(prefixes) == sep);

// The prefixes, each padded to prefixwidth bytes so that it is copied in
// one move, whatever its length, and with its length.
constexpr size_t prefixwidth = 8;
struct prefix {
	char s[prefixwidth];
	size_t len;
};
struct prefixtable {
	prefix of[sep] = {};
	constexpr prefixtable()
	{
		for (size_t k = 0; k < sep; k++) {
			of[k].len = std::char_traits<char>::length(prefixes[k]);
			if (of[k].len > prefixwidth)
				throw "a prefix is wider than prefixwidth";
			for (size_t i = 0; i < of[k].len; i++)
				of[k].s[i] = prefixes[k][i];
		}
	}
};
constexpr prefixtable padprefix;

// What an area's listing line ends with, before the entry's name.
constexpr char filetail[] = "\nFile: ";
constexpr size_t filetaillen = sizeof filetail - 1;

struct keyword {
	const char *word; // lowercase
	size_t len;
	kind k;
};

constexpr keyword kw(const char *word, kind k)
{
	return {word, std::char_traits<char>::length(word), k};
}

// A line is one of these when it begins with the word, in any case, at once
// or after one space. No two words share their first letter.
constexpr keyword keywords[] = {
    kw("area", area),       kw("topic", topic),    kw("descr", topic),
    kw("permission", perm), kw("----------", sep),
};
constexpr size_t nkeywords = std::size(keywords);

// A set of bytes, for a scan to look for.
template <char... cs> struct byteset {
};
template <char... cs, char... ds>
constexpr byteset<cs..., ds...> operator+(byteset<cs...> /*a*/,
                                          byteset<ds...> /*b*/)
{
	return {};
}
template <char... cs> constexpr bool in(char c, byteset<cs...> /*set*/)
{
	return ((c == cs) || ...);
}

// What ends the text of a line. No keyword holds any of them.
constexpr byteset<'\n', '\r', '\0'> lineends;

// The most of a line's head that tells its kind: a space and a keyword.
constexpr size_t headmax = [] {
	size_t n = 0;
	for (const keyword &w : keywords)
		n = std::max(n, 1 + w.len);
	return n;
}();

// Kept to bytes so that the compiler can lowercase many at a time.
inline char lc(char c)
{
	auto u = static_cast<unsigned char>(c);
	return static_cast<char>(
	    static_cast<unsigned char>(u - 'A') < 26 ? u + ('a' - 'A') : u);
}

// For each byte, 1 + the index of the keyword that it begins, or 0.
struct initials {
	unsigned char of[256] = {};
	constexpr initials()
	{
		for (size_t i = 0; i < nkeywords; i++) {
			auto c =
			    static_cast<unsigned char>(keywords[i].word[0]);
			if (of[c] != 0)
				throw "two keywords begin with the same letter";
			of[c] = static_cast<unsigned char>(i + 1);
			if (c >= 'a' && c <= 'z')
				of[c - ('a' - 'A')] = of[c];
		}
	}
};
constexpr initials initial;

// Each keyword padded to headload bytes, a mask of the bytes it has, and
// the case bit of its letters, so that a line's head is compared with it in
// one go, whatever its length and case. With the case bit set, the letters
// A to Z become a to z and no other byte becomes a letter; the bytes that
// are not letters, such as the dashes, are compared as they are.
struct padded {
	char word[nkeywords][headload] = {};
	char mask[nkeywords][headload] = {};
	char fold[nkeywords][headload] = {};
	constexpr padded()
	{
		for (size_t i = 0; i < nkeywords; i++) {
			for (size_t j = 0; j < keywords[i].len; j++) {
				char c = keywords[i].word[j];
				word[i][j] = c;
				mask[i][j] = '\xff';
				fold[i][j] = c >= 'a' && c <= 'z' ? 0x20 : 0;
			}
		}
	}
};
constexpr padded head;
static_assert(headmax <= 1 + headload);

// Not 0 when the headload bytes at p, with the case bits of fold set,
// differ from those of word where mask has its bits.
inline uint64_t differ(const char *p, size_t i)
{
	uint64_t x[2];
	uint64_t y[2];
	uint64_t m[2];
	uint64_t f[2];
	static_assert(sizeof x == headload);
	memcpy(x, p, headload);
	memcpy(y, head.word[i], headload);
	memcpy(m, head.mask[i], headload);
	memcpy(f, head.fold[i], headload);
	return (((x[0] | f[0]) ^ y[0]) & m[0]) |
	       (((x[1] | f[1]) ^ y[1]) & m[1]);
}

// 1 + the index of the keyword that the n bytes at p begin with, or 0; n
// is all that is left of the file or at least headmax. len is set to the
// length of the keyword's head, the space in front included. Reads as far
// as headreach (reading.h), but only n bytes decide. There is no branch on
// the bytes, as one would often go wrong.
inline unsigned headkind(const char *p, size_t n, size_t &len)
{
	size_t off =
	    static_cast<size_t>(n > 0) & static_cast<size_t>(p[0] == ' ');
	unsigned i = initial.of[static_cast<unsigned char>(p[off])];
	size_t r = i == 0 ? 0 : i - 1;
	uint64_t bad = static_cast<uint64_t>(i == 0) |
	               static_cast<uint64_t>(n - off < keywords[r].len) |
	               differ(p + off, r);
	len = off + keywords[r].len;
	return bad == 0 ? i : 0;
}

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

} // namespace
} // namespace RULELIST_UNIT

#endif
