// The rules file reader: reads one rules file and writes its listing lines.
//
// A file is read in large blocks through one fixed buffer and never collected
// line by line, so a line of any length costs no more memory than a short one.
// Only a line's first few bytes are carried from one block to the next; the
// rest of a line is either skipped or streamed out as it arrives.

#include "rulelist.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

char rulespath[PATH_MAX + 1];
char rulesfilename[PATH_MAX + NAME_MAX + 1];
int rules = -1;
size_t rulesbufsize = rulesbufmax;
int outerr;

namespace {

// The longest keyword a line is recognised by: one space and ten dashes.
constexpr size_t headmax = 11;

// Room in front of the block for the head of a line cut by the previous read.
char ruleszeile[headmax + rulesbufmax];

char outbuf[64 * 1024];
size_t outlen;

enum kind { none, area, topic, perm, sep };

struct keyword {
	const char *word;
	size_t len;
	kind k;
};

const keyword keywords[] = {
	{"area", 4, area},		 {"topic", 5, topic},		{"descr", 5, topic},
	{"permission", 10, perm}, {"----------", 10, sep},
};

inline char lc(char c)
{
	unsigned u = static_cast<unsigned char>(c);
	return static_cast<char>(u - 'A' < 26U ? u + ('a' - 'A') : u);
}

// A carriage return or a NUL ends the text of a line as a line feed does.
inline bool isend(char c)
{
	return c == '\n' || c == '\r' || c == '\0';
}

void writeall(const char *p, size_t n)
{
	while (n > 0 && outerr == 0) {
		ssize_t w = write(STDOUT_FILENO, p, n);
		if (w < 0) {
			if (errno != EINTR)
				outerr = errno;
			continue;
		}
		p += w;
		n -= static_cast<size_t>(w);
	}
}

void put(const char *s, size_t n)
{
	if (outlen + n > sizeof outbuf) {
		flush_listing();
		if (n > sizeof outbuf) {
			writeall(s, n);
			return;
		}
	}
	memcpy(outbuf + outlen, s, n);
	outlen += n;
}

void putlower(const char *s, size_t n)
{
	while (n > 0) {
		if (outlen == sizeof outbuf)
			flush_listing();
		size_t k = sizeof outbuf - outlen;
		if (k > n)
			k = n;
		char *d = outbuf + outlen;
		for (size_t i = 0; i < k; i++)
			d[i] = lc(s[i]);
		outlen += k;
		s += k;
		n -= k;
	}
}

// Tells a line's kind from the first n bytes of its text, which are all of
// the text or at least headmax bytes of it.
kind classify(const char *p, size_t n)
{
	char h[headmax + 1];
	memcpy(h, p, n);
	h[n] = '\0';
	strlwr(h);
	size_t off = h[0] == ' ' ? 1 : 0;
	for (const keyword &w : keywords)
		if (n - off >= w.len && memcmp(h + off, w.word, w.len) == 0)
			return w.k;
	return none;
}

void startline(kind k)
{
	if (k == area)
		put("Area: ", 6);
	else if (k == topic)
		put("Topic: ", 7);
	else
		put("Perm: ", 6);
}

void endline(kind k, const char *name)
{
	put("\n", 1);
	if (k == area) {
		put("File: ", 6);
		put(name, strlen(name));
		put("\n", 1);
	}
}

// Lists the open file rules until its end, a read error or a separator line.
int list(const char *name)
{
	enum { head, seek, spaces, value, skip } st = head;
	kind k = none;
	char *const buf = ruleszeile + headmax;
	char *p = buf;
	char *e = buf;
	int err = 0;
	bool eof = false;

	for (;;) {
		// Only the state head leaves bytes unused: the start of a line
		// too short yet to tell its kind.
		auto carry = static_cast<size_t>(e - p);
		memmove(buf - carry, p, carry);
		p = buf - carry;
		ssize_t got;
		do
			got = read(rules, buf, rulesbufsize);
		while (got < 0 && errno == EINTR);
		if (got < 0) {
			err = errno;
			got = 0;
		}
		eof = got == 0;
		e = buf + got;
		if (outerr != 0)
			return 0;

		for (bool more = true; more;) {
			switch (st) {
			case head: {
				size_t n = 0;
				while (n < headmax && p + n < e && !isend(p[n]))
					n++;
				if (p == e && eof)
					return err;
				if (n < headmax && p + n == e && !eof) {
					more = false;
					break;
				}
				k = classify(p, n);
				if (k == sep)
					return err;
				st = k == none ? skip : seek;
				break;
			}
			case seek: {
				char *q = p;
				while (q < e && *q != ':' && !isend(*q))
					q++;
				if (q == e) {
					if (eof)
						return err;
					p = e;
					more = false;
				} else if (*q == ':') {
					startline(k);
					p = q + 1;
					st = spaces;
				} else if (*q == '\n') {
					p = q + 1;
					st = head;
				} else {
					p = q;
					st = skip;
				}
				break;
			}
			case spaces:
				while (p < e && *p == ' ')
					p++;
				if (p == e && !eof)
					more = false;
				else
					st = value;
				break;
			case value: {
				char *lim = e;
				if (auto *c = static_cast<char *>(memchr(p, '\n', lim - p)))
					lim = c;
				if (auto *c = static_cast<char *>(memchr(p, '\r', lim - p)))
					lim = c;
				if (auto *c = static_cast<char *>(memchr(p, '\0', lim - p)))
					lim = c;
				putlower(p, static_cast<size_t>(lim - p));
				p = lim;
				if (lim == e && !eof) {
					more = false;
					break;
				}
				endline(k, name);
				if (lim == e)
					return err;
				if (*lim == '\n') {
					p = lim + 1;
					st = head;
				} else {
					st = skip;
				}
				break;
			}
			case skip:
				if (auto *c = static_cast<char *>(memchr(p, '\n', e - p))) {
					p = c + 1;
					st = head;
				} else if (eof) {
					return err;
				} else {
					p = e;
					more = false;
				}
				break;
			}
		}
	}
}

} // namespace

void strlwr(char *s)
{
	for (; *s != '\0'; s++)
		*s = lc(*s);
}

void flush_listing()
{
	writeall(outbuf, outlen);
	outlen = 0;
}

int read_rule(const char *name)
{
	size_t dirlen = strlen(rulespath);
	size_t namelen = strlen(name);
	if (dirlen + namelen >= sizeof rulesfilename)
		return ENAMETOOLONG;
	memcpy(rulesfilename, rulespath, dirlen);
	memcpy(rulesfilename + dirlen, name, namelen + 1);

	// Without O_NONBLOCK a FIFO with no writer would block the open.
	rules = open(rulesfilename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (rules < 0)
		return errno == ENOENT ? 0 : errno;
	int err = 0;
	struct stat st;
	if (fstat(rules, &st) < 0)
		err = errno;
	else if (S_ISREG(st.st_mode))
		err = list(name);
	close(rules);
	rules = -1;
	return err;
}
