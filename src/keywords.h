// The rules file format: the keywords, the listing's prefixes, what ends a
// line's text, and how a line's head is told apart.
//
// This header is compiled into each instruction-set unit of the reader, in
// the unit's own namespace (units.h).
#ifndef RULELIST_KEYWORDS_H
#define RULELIST_KEYWORDS_H

#include "buffer.h"
#include "units.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace RULELIST_UNIT
{
namespace
{

enum kind : uint8_t { area, topic, perm, separator };

// The kinds that are listed: all but the separator.
constexpr size_t nlisted = separator;

// The listing line of each kind but the separator begins with its prefix.
constexpr const char *prefixes[] = {"Area: ", "Topic: ", "Perm: "};
static_assert(std::size(prefixes) == nlisted);

// The prefixes, each padded to prefixwidth bytes so that it is copied in
// one move, whatever its length, and with its length.
constexpr size_t prefixwidth = 8;
struct prefix {
	char s[prefixwidth];
	size_t len;
};
struct prefixtable {
	prefix of[nlisted] = {};
	constexpr prefixtable()
	{
		for (size_t k = 0; k < nlisted; k++) {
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
    kw("area", area),       kw("topic", topic),          kw("descr", topic),
    kw("permission", perm), kw("----------", separator),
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

// The letters A to Z are the only bytes that are lowercased, and setting
// casebit lowercases them. With signed bytes, moved down by capsbias they
// are the only ones below capsend, so that one subtraction and one
// comparison tell a letter, in a register of any width.
constexpr unsigned char casebit = 0x20;
static_assert('a' - 'A' == casebit);
constexpr char capsbias = 'A' - 128;
constexpr char capsend = -128 + ('Z' - 'A' + 1);

// Whether c is one of the letters A to Z, told as the scans tell it: they
// compare signed bytes, whatever the signedness of char.
constexpr bool iscapital(unsigned char c)
{
	return static_cast<signed char>(static_cast<unsigned char>(
	           c - static_cast<unsigned char>(capsbias))) <
	       static_cast<signed char>(capsend);
}

// The capital of a letter a to z; any other byte as it is.
constexpr unsigned char capital(unsigned char c)
{
	auto up = static_cast<unsigned char>(c & ~casebit);
	return c != up && iscapital(up) ? up : c;
}
static_assert(capital('a') == 'A' && capital('z') == 'Z' &&
              capital('{') == '{' && capital('A') == 'A' &&
              capital(0xe1) == 0xe1);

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
			of[capital(c)] = of[c];
		}
	}
};
constexpr initials initial;

// A line's head is compared with a keyword in one load of this many bytes
// from the keyword's start, which may follow a space.
constexpr size_t headload = 16;

// Each keyword padded to headload bytes, and the bits that are set in a
// line's head before it is compared with the keyword, so that it is
// compared in one go, whatever its length and case: the case bit of the
// letters, with which the letters A to Z become a to z and no other byte
// becomes a letter, and every bit of the bytes after the keyword, which the
// keyword has set there too. Bytes that are not letters, such as the
// dashes, are compared as they are. Row 1 + i is keyword i's; row 0 matches
// no head, since its first byte is 0 and any byte with the case bit set
// differs from that.
struct paddedwords {
	char word[1 + nkeywords][headload] = {};
	char set[1 + nkeywords][headload] = {{casebit}};
	constexpr paddedwords()
	{
		for (size_t i = 0; i < nkeywords; i++) {
			for (size_t j = 0; j < headload; j++) {
				if (j >= keywords[i].len) {
					word[1 + i][j] = '\xff';
					set[1 + i][j] = '\xff';
					continue;
				}
				auto c = static_cast<unsigned char>(
				    keywords[i].word[j]);
				word[1 + i][j] = static_cast<char>(c);
				if (capital(c) != c)
					set[1 + i][j] = casebit;
			}
		}
	}
};
constexpr paddedwords padded;
static_assert(headmax <= 1 + headload);

// A row names a keyword or none: 1 + the keyword's index, or 0, as in
// paddedwords. headrow() gives one, and the listing finds a keyword's
// prefix and tail by it (list.h).
inline const keyword &keywordof(unsigned row)
{
	return keywords[row - 1];
}

// Whether the headload bytes at p, with the bits of set set, are other than
// word: a primitive of each unit (vec_*.h), which compares them in one go
// where it can.
inline bool unlike(const char *p, const char *set, const char *word);

// The row (paddedwords) of the keyword that the n bytes at p begin with:
// 1 + its index, or 0 for none. n is all that is left of the file, or
// headmax where more is left. len is set to the length of the keyword's
// head, the space in front included. Reads the headreach bytes from p on,
// but only n bytes decide. There is no branch on the bytes, as one would
// often go wrong; and where n is known to be headmax, nothing is done with
// it.
constexpr size_t headreach = 1 + headload;
inline unsigned headrow(const char *p, size_t n, size_t &len)
{
	size_t off =
	    static_cast<size_t>(n > 0) & static_cast<size_t>(p[0] == ' ');
	unsigned i = initial.of[static_cast<unsigned char>(p[off])];
	size_t wordlen = keywords[i == 0 ? 0 : i - 1].len;
	bool bad = unlike(p + off, padded.set[i], padded.word[i]) |
	           ((n < headmax) & (n - off < wordlen));
	len = off + wordlen;
	return i & -static_cast<unsigned>(!bad);
}

} // namespace
} // namespace RULELIST_UNIT

#endif
