// The rules file reader: reads one rules file and writes its listing lines.
//
// A file is read in large blocks through one fixed buffer and never collected
// line by line, so a line of any length costs no more memory than a short one.
// Only a line's first few bytes are carried from one block to the next; the
// rest of a line is either skipped or streamed out as it arrives.

#include "rulelist.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

char rulespath[PATH_MAX + 1];
int rulesdir = AT_FDCWD;
int rules = -1;
size_t rulesbufsize = rulesbufmax;
int outerr;

namespace
{

// The longest keyword a line is recognised by: one space and ten dashes.
constexpr size_t headmax = 11;

// Room in front of the block for the head of a line cut by the previous read.
// Line ends are looked for 64 bytes at a time, which may run past the end
// of what there is but not past the buffer.
alignas(64) char ruleszeile[headmax + rulesbufmax + 64];

char outbuf[128 * 1024];
size_t outlen;

enum kind { none, area, topic, perm, sep };

// What a listing line of each kind starts with.
const struct {
	const char *text;
	size_t len;
} prefix[] = {{"", 0}, {"Area: ", 6}, {"Topic: ", 7}, {"Perm: ", 6}};

// The name of the file in hand, for its "File: " lines. Names are taken at
// their real length: some file systems give names longer than NAME_MAX.
const char *filename;
size_t filenamelen;

// Standard output, when it is a regular file; no rules file may be it.
bool outisfile;
dev_t outdev;
ino_t outino;

// Kept to bytes so that the compiler can lowercase many at a time.
inline char lc(char c)
{
	auto u = static_cast<unsigned char>(c);
	return static_cast<char>(
	    static_cast<unsigned char>(u - 'A') < 26 ? u + ('a' - 'A') : u);
}

// Which of the 64 bytes at p, a multiple of 64 into ruleszeile, are one of
// cs: a bit each, the first byte in the lowest bit.
template <char... cs> inline uint64_t marks(const char *p)
{
	uint64_t m = 0;
#ifdef __SSE2__
	for (size_t i = 0; i < 4; i++) {
		__m128i v = _mm_load_si128(
		    reinterpret_cast<const __m128i *>(p + 16 * i));
		__m128i hit = _mm_setzero_si128();
		((hit =
		      _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(cs)))),
		 ...);
		auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
		m |= uint64_t{bits} << (16 * i);
	}
#else
	for (size_t i = 0; i < 64; i++)
		m |= uint64_t{((p[i] == cs) || ...)} << i;
#endif
	return m;
}

// The first of the bytes cs from p on, or e when there is none before e.
// Lines are found with it rather than with a call of memchr each: on lines
// as short as those of a rules file that costs twice as much.
template <char... cs> char *scan(char *p, char *e)
{
	while (p < e) {
		auto at = static_cast<size_t>(p - ruleszeile);
		char *word = ruleszeile + at / 64 * 64;
		uint64_t m = marks<cs...>(word) >> (at % 64);
		if (m != 0)
			return std::min(p + __builtin_ctzll(m), e);
		p = word + 64;
	}
	return e;
}

void writeall(const char *p, size_t n)
{
	while (n > 0 && outerr == 0) {
		ssize_t w = write(STDOUT_FILENO, p, n);
		if (w < 0) {
			// A non-blocking output is waited for, not given up.
			if (errno == EAGAIN) {
				struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
				poll(&out, 1, -1);
			} else if (errno != EINTR) {
				outerr = errno;
			}
			continue;
		}
		p += w;
		n -= static_cast<size_t>(w);
	}
}

// Writes the n bytes at s, lowercased if asked.
void put(const char *s, size_t n, bool lower = false)
{
	while (n > 0) {
		if (outlen == sizeof outbuf)
			flush_listing();
		size_t k = std::min(n, sizeof outbuf - outlen);
		memcpy(outbuf + outlen, s, k);
		if (lower)
			strlwr(outbuf + outlen, k);
		outlen += k;
		s += k;
		n -= k;
	}
}

struct keyword {
	size_t len;
	kind k;
	char word[headmax];
};

// The keywords, lowercase, after a blank entry for lines that have none.
constexpr keyword keywords[] = {
    {0, none, ""},       {4, area, "area"},        {5, topic, "topic"},
    {5, topic, "descr"}, {10, perm, "permission"}, {10, sep, "----------"}};

// For each byte, the keyword that it may begin, as an index into keywords.
struct initials {
	unsigned char of[256] = {};
	constexpr initials()
	{
		for (size_t i = 1; i < std::size(keywords); i++) {
			auto c =
			    static_cast<unsigned char>(keywords[i].word[0]);
			of[c] = static_cast<unsigned char>(i);
			if (c >= 'a' && c <= 'z')
				of[c - ('a' - 'A')] =
				    static_cast<unsigned char>(i);
		}
	}
};
constexpr initials initial;

// A line's kind, and how many of its first bytes the keyword takes.
struct match {
	kind k;
	size_t len;
};

// Tells a line's kind from its first n bytes, which are all that is left of
// the file or at least headmax bytes. The end of the line's text needs no
// check of its own: no keyword holds a line feed, a carriage return or a NUL.
match classify(const char *p, size_t n)
{
	size_t off = p[0] == ' ' ? 1 : 0;
	const char *h = p + off;
	const keyword &w = keywords[initial.of[static_cast<unsigned char>(*h)]];
	// The first two letters tell most lines apart. They are tested in
	// one go, as a branch for each would often be taken the wrong way.
	if ((w.k == none) | (n - off < w.len) | (lc(h[1]) != w.word[1]))
		return {none, 0};
	for (size_t i = 2; i < w.len; i++)
		if (lc(h[i]) != w.word[i])
			return {none, 0};
	return {w.k, off + w.len};
}

// Lists the open file rules until its end, a read error or a separator line.
int list()
{
	enum { head, skip, seek, spaces, value } st = head;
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
				match m = classify(
				    p, std::min<size_t>(e - p, headmax));
				k = m.k;
				if (k == sep)
					return err;
				p += m.len;
				st = k == none ? skip : seek;
			}
			if (st == skip) {
				p = scan<'\n'>(p, e);
				if (p == e) {
					if (eof)
						return err;
					break;
				}
				p++;
				st = head;
				continue;
			}
			if (st == seek) {
				// The colon is most often right behind the
				// keyword.
				while (p < e && *p != ':' && *p != '\n' &&
				       *p != '\r' && *p != '\0')
					p++;
				if (p == e) {
					if (eof)
						return err;
					break;
				}
				if (*p != ':') {
					st = skip;
					continue;
				}
				put(prefix[k].text, prefix[k].len);
				p++;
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
			char *end = scan<'\n', '\r', '\0'>(p, e);
			put(p, static_cast<size_t>(end - p), true);
			p = end;
			if (p == e && !eof)
				break;
			if (k == area) {
				put("\nFile: ", 7);
				put(filename, filenamelen);
			}
			put("\n", 1);
			if (p == e)
				return err;
			if (*p == '\n') {
				p++;
				st = head;
			} else {
				st = skip;
			}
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

void setoutput()
{
	struct stat st;
	if (fstat(STDOUT_FILENO, &st) < 0)
		return;
	outisfile = S_ISREG(st.st_mode);
	outdev = st.st_dev;
	outino = st.st_ino;
	// The listing goes out in large blocks. A pipe holds 64 KiB unless
	// told otherwise, and each time it fills both sides of it wait and
	// wake, so a pipe is widened to 1 MiB, the most an ordinary user may
	// ask for. Where that is refused, the pipe stays as it was.
	constexpr int pipesize = 1 << 20;
	if (S_ISFIFO(st.st_mode) &&
	    fcntl(STDOUT_FILENO, F_GETPIPE_SZ) < pipesize)
		fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipesize);
}

int read_rule(const char *name, unsigned char type)
{
	// Only a regular file is opened. Opening a FIFO would wake a writer
	// waiting for a reader, and opening a device may do anything.
	struct stat st;
	if (type != DT_REG) {
		if (fstatat(rulesdir, name, &st, 0) < 0)
			return errno == ENOENT ? 0 : errno;
		if (!S_ISREG(st.st_mode))
			return 0;
	}

	// The entry may have changed since it was looked at: the open does
	// not block on a FIFO, and what was opened is looked at again.
	rules = openat(rulesdir, name,
	               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (rules < 0)
		return errno == ENOENT ? 0 : errno;
	int err = 0;
	if (fstat(rules, &st) < 0) {
		err = errno;
	} else if (!S_ISREG(st.st_mode)) {
		err = 0;
	} else if (outisfile && st.st_dev == outdev && st.st_ino == outino) {
		// Reading what is being written would never end.
		err = inputisoutput;
	} else {
		filename = name;
		filenamelen = strlen(name);
		err = list();
	}
	close(rules);
	rules = -1;
	return err;
}
