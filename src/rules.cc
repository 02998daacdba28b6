// The rules file reader: reads one rules file and writes its listing lines.
//
// A file is read in large blocks through one fixed buffer and never collected
// line by line, so a line of any length costs no more memory than a short one.
// Only a line's first few bytes are carried from one block to the next; the
// rest of a line is either skipped or streamed out as it arrives.

#include "rulelist.h"

#include <algorithm>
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

namespace
{

// The longest keyword a line is recognised by: one space and ten dashes.
constexpr size_t headmax = 11;

// Room in front of the block for the head of a line cut by the previous read.
char ruleszeile[headmax + rulesbufmax];

char outbuf[64 * 1024];
size_t outlen;

enum kind { none, area, topic, perm, sep };

// Kept to bytes so that the compiler can lowercase many at a time.
inline char lc(char c)
{
	auto u = static_cast<unsigned char>(c);
	return static_cast<char>(
	    static_cast<unsigned char>(u - 'A') < 26 ? u + ('a' - 'A') : u);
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
		size_t k = std::min(n, sizeof outbuf - outlen);
		memcpy(outbuf + outlen, s, k);
		strlwr(outbuf + outlen, k);
		outlen += k;
		s += k;
		n -= k;
	}
}

// Whether the n bytes at h begin with the lowercase word w.
bool starts(const char *h, size_t n, const char *w)
{
	size_t len = strlen(w);
	if (n < len)
		return false;
	for (size_t i = 0; i < len; i++)
		if (lc(h[i]) != w[i])
			return false;
	return true;
}

// Tells a line's kind from its first n bytes, which are all that is left of
// the file or at least headmax bytes. The end of the line's text needs no
// check of its own: no keyword holds a line feed, a carriage return or a NUL.
kind classify(const char *p, size_t n)
{
	size_t off = p[0] == ' ' ? 1 : 0;
	if (n == off)
		return none;
	const char *h = p + off;
	n -= off;
	switch (lc(h[0])) {
	case 'a':
		return starts(h, n, "area") ? area : none;
	case 't':
		return starts(h, n, "topic") ? topic : none;
	case 'd':
		return starts(h, n, "descr") ? topic : none;
	case 'p':
		return starts(h, n, "permission") ? perm : none;
	case '-':
		return starts(h, n, "----------") ? sep : none;
	default:
		return none;
	}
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
		// Go as far as this block allows; a state that needs more
		// bytes breaks out to read them.
		for (;;) {
			if (st == head) {
				if (static_cast<size_t>(e - p) < headmax &&
				    !eof)
					break;
				if (p == e)
					return err;
				k = classify(p,
				             std::min<size_t>(e - p, headmax));
				if (k == sep)
					return err;
				st = k == none ? skip : seek;
			}
			if (st == skip) {
				auto *c =
				    static_cast<char *>(memchr(p, '\n', e - p));
				if (c == nullptr) {
					p = e;
					if (eof)
						return err;
					break;
				}
				p = c + 1;
				st = head;
				continue;
			}
			if (st == seek) {
				char *q = p;
				while (q < e && *q != ':' && !isend(*q))
					q++;
				p = q;
				if (q == e) {
					if (eof)
						return err;
					break;
				}
				if (*q != ':') {
					st = skip;
					continue;
				}
				startline(k);
				p = q + 1;
				st = spaces;
			}
			if (st == spaces) {
				while (p < e && *p == ' ')
					p++;
				if (p == e && !eof)
					break;
				st = value;
			}
			// The value runs to the end of the line's text.
			char *lim = e;
			if (auto *c =
			        static_cast<char *>(memchr(p, '\n', lim - p)))
				lim = c;
			if (auto *c =
			        static_cast<char *>(memchr(p, '\r', lim - p)))
				lim = c;
			if (auto *c =
			        static_cast<char *>(memchr(p, '\0', lim - p)))
				lim = c;
			putlower(p, static_cast<size_t>(lim - p));
			p = lim;
			if (lim == e && !eof)
				break;
			endline(k, name);
			if (lim == e)
				return err;
			st = skip;
		}
	}
}

} // namespace

void strlwr(char *s, size_t n)
{
	for (size_t i = 0; i < n; i++)
		s[i] = lc(s[i]);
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
	rules =
	    open(rulesfilename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
