// How one rules file is listed: the content of a file named "t.rul" and the
// listing it must give. The black-box tests run these through the program,
// the reader tests through every read size.
#ifndef RULELIST_CASES_H
#define RULELIST_CASES_H

#include <initializer_list>
#include <string>
#include <vector>

struct listcase {
	const char *label;
	std::string content;
	std::string listing;
};

// The listing of an area line with value, in the file name.
inline std::string areaof(const std::string &value,
                          const std::string &name = "t.rul")
{
	return "Area: " + value + "\nFile: " + name + "\n";
}

// A value of n bytes in mixed case, and as it is listed.
inline std::string valueof(size_t n, bool lower = false)
{
	const std::string letters = lower ? "abcdefg" : "AbCdEfG";
	std::string v(n, ' ');
	for (size_t i = 0; i < n; i++)
		v[i] = letters[i % letters.size()];
	return v;
}

// Topic lines with values of each of these lengths.
inline listcase topics(const char *label, std::initializer_list<size_t> ns)
{
	listcase c{label, "", ""};
	for (size_t n : ns) {
		c.content += "Topic: " + valueof(n) + "\n";
		c.listing += "Topic: " + valueof(n, true) + "\n";
	}
	return c;
}

// Topic lines with 0 to 20 spaces between the colon and the value, and one
// with nothing but spaces after the colon.
inline listcase spacedvalues()
{
	listcase c{"any number of spaces after the colon goes", "", ""};
	for (size_t n = 0; n <= 20; n++) {
		c.content += "Topic:" + std::string(n, ' ') + "v" +
		             std::to_string(n) + "\n";
		c.listing += "Topic: v" + std::to_string(n) + "\n";
	}
	c.content += "Topic:" + std::string(20, ' ') + "\n";
	c.listing += "Topic: \n";
	return c;
}

// Lines that begin with bytes a scan may take for a keyword's first letters,
// each one such byte in place of a letter: those that share the letter's
// low six bits, and a carriage return, which is a dash with its case bit
// set. None is a keyword line; the area line after them is.
inline listcase lookalikes()
{
	listcase c{"bytes that only look like a keyword's first letters", "",
	           areaof("x")};
	for (const char *word : {"area", "topi", "desc", "perm", "----"}) {
		for (size_t j = 0; j < 4; j++) {
			for (unsigned flip : {0x40U, 0x80U, 0xc0U, 0x20U}) {
				std::string line = word;
				line[j] = static_cast<char>(
				    static_cast<unsigned char>(line[j]) ^ flip);
				if (line[j] >= 'A' && line[j] <= 'Z')
					continue;
				c.content += line + ": v\n";
			}
		}
		c.content += std::string("\r") + (word + 1) + ": v\n";
	}
	c.content += "area: x\n";
	return c;
}

// The content of case c as it stands, and after an empty first line, each
// with its label. A file's first line is always visited step by step, and
// a later one that lies whole in the data with one look, so the two forms
// take each line through both visits. A byte-order mark counts only at the
// start of a file: a case that begins with one has the first form alone.
struct form {
	std::string label;
	std::string content;
};

inline std::vector<form> forms(const listcase &c)
{
	std::vector<form> f = {{c.label, c.content}};
	if (c.content.rfind("\xef\xbb\xbf", 0) != 0)
		f.push_back({std::string(c.label) + ", after an empty line",
		             "\n" + c.content});
	return f;
}

inline const std::vector<listcase> &listcases()
{
	using namespace std::string_literals;
	static const std::string longvalue(600, 'x');
	std::string edges;
	while (edges.size() < 200)
		edges += "@AZ[`az{Y";
	std::string lowered = edges;
	for (char &c : lowered)
		c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
	static const std::vector<listcase> cases = {
	    {"area line", "Area: General Chat\n", areaof("general chat")},
	    {"spaces after the colon go, trailing spaces stay",
	     "AREA:   Foo  \n", areaof("foo  ")},
	    {"only the first colon splits", "area: a:b\n", areaof("a:b")},
	    {"keyword need not be a whole word",
	     "area name: x\nAreas: y\nDescription: d\nPermissions: p\n",
	     areaof("x") + areaof("y") + "Topic: d\nPerm: p\n"},
	    {"every kind, one space in front",
	     " area: a\n topic: t\n descr: d\n permission: p\n",
	     areaof("a") + "Topic: t\nTopic: d\nPerm: p\n"},
	    {"keyword without a colon", "area\ntopic\npermission x\n", ""},
	    {"empty value", "Descr:\nTopic:   \n", "Topic: \nTopic: \n"},
	    {"tabs after the colon stay", "topic:\t x\n", "Topic: \t x\n"},
	    {"two spaces or a tab in front",
	     "  area: x\n\tarea: y\n  ----------\n", ""},
	    {"keyword not at the start", "the area: x\nxarea: y\n", ""},
	    {"shorter than a keyword", "are\nt\ntopi: x\n-\n", ""},
	    {"one letter short of each keyword",
	     "are: a\ntopi: t\ndesc: d\npermissio: p\n---------\narea: x\n",
	     areaof("x")},
	    {"separator ends the file", "Topic: t\n----------\nArea: below\n",
	     "Topic: t\n"},
	    {"separator behind one space", " ----------\narea: x\n", ""},
	    {"separator with text behind it", "----------x\narea: x\n", ""},
	    {"nine dashes, or two spaces and ten, are ordinary",
	     "---------\n  ----------\narea: x\n", areaof("x")},
	    {"DOS line ends", "Area: a\r\nTopic: b\r\nPermission: c\r\n",
	     areaof("a") + "Topic: b\nPerm: c\n"},
	    {"a carriage return cuts the line", "topic: a\rarea: b\n",
	     "Topic: a\n"},
	    {"a carriage return before the colon", "area\r: x\n", ""},
	    {"three areas", "area: 1\narea: 2\narea: 3\n",
	     areaof("1") + areaof("2") + areaof("3")},
	    {"empty file", "", ""},
	    {"a byte-order mark at the start is skipped, and only there",
	     "\xef\xbb\xbf"
	     "Area: x\n\xef\xbb\xbftopic: y\n",
	     areaof("x")},
	    {"a byte-order mark cut short is text",
	     "\xef\xbb"
	     "Area: x\n",
	     ""},
	    {"a byte-order mark and nothing else", "\xef\xbb\xbf", ""},
	    {"a byte-order mark whose third byte differs is text",
	     "\xef\xbb\xbe"
	     "Area: x\n",
	     ""},
	    // Reads of every size in the table begin at offset 924, and
	    // some at 12.
	    {"a byte-order mark at the start of a later line is text",
	     "Topic: abcd\n\xef\xbb\xbf"
	     "area: x\n" +
	         std::string(900, 'f') +
	         "\n\xef\xbb\xbf"
	         "Area: z\n",
	     "Topic: abcd\n"},
	    {"no keyword lines", "hello\n\nworld\n", ""},
	    // Each copy of the scans lowercases short values in one go and
	    // long ones block by block: the letters A to Z, and not the bytes
	    // around them.
	    {"only A to Z are lowercased",
	     "Topic: @AZ[`az{\nArea: " + edges + "\n",
	     "Topic: @az[`az{\n" + areaof(lowered)},
	    {"high bytes stay as they are",
	     "Topic: Caf\xc3\xa9 \xc3\x89T\xc3\x89\n",
	     "Topic: caf\xc3\xa9 \xc3\x89t\xc3\x89\n"},
	    {"a NUL ends the text of its line",
	     "topic: ab\0CD area: x\nArea: y\n"s, "Topic: ab\n" + areaof("y")},
	    {"a NUL before the colon", "area\0: x\n\0area: y\n"s, ""},
	    {"last line without a line feed", "Topic: t\nArea: x",
	     "Topic: t\n" + areaof("x")},
	    {"last line is a bare value", "Permission:  ", "Perm: \n"},
	    {"a long line is one line",
	     "Topic: " + longvalue + "\n" + std::string(492, 'y') +
	         "area: tail\narea: z\n",
	     "Topic: " + longvalue + "\n" + areaof("z")},
	    // A short value is copied a whole vector at a time, a long one
	    // written from where it was read.
	    topics("values around a copy's width", {63, 64, 65, 0, 1, 63}),
	    spacedvalues(),
	    lookalikes(),
	    topics("values around the direct write", {32768, 32769, 5}),
	    {"a long line whose tail looks like a keyword",
	     "Topic: " + std::string(492, 'x') + "area: not me\n",
	     "Topic: " + std::string(492, 'x') + "area: not me\n"},
	};
	return cases;
}

#endif
