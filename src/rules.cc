// The rules file reader: reads one rules file and writes its listing lines.
//
// A file is read in large blocks through one fixed buffer and never collected
// line by line, so a line of any length costs no more memory than a short one.
// Most lines of a rules file are ordinary text. Rather than look at each line,
// the reader marks, 64 bytes at a time, the line feeds whose next line may
// begin with a keyword, and visits only those lines.

#include "rulelist.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(RULELIST_SCALAR) && defined(__AVX2__)
#include <immintrin.h>
#elif !defined(RULELIST_SCALAR) && defined(__SSE2__)
#include <emmintrin.h>
#endif

// The driver fills these; the reader library holds them so that tests can
// run the reader without the driver.
char rulespath[PATH_MAX + 1];
int rulesdir = AT_FDCWD;

size_t rulesbufsize = rulesbufmax;
int outerr;

namespace
{

// The rules file in hand: a descriptor, read in large blocks.
int rules = -1;

// The format.

enum kind { area, topic, perm, sep };

struct keyword {
	std::string_view word; // lowercase
	kind k;
	std::string_view prefix; // of its listing line
};

// A line is one of these when it begins with the word, in any case, at once
// or behind one space. No two words share their first letter.
constexpr keyword keywords[] = {
    {"area", area, "Area: "},    {"topic", topic, "Topic: "},
    {"descr", topic, "Topic: "}, {"permission", perm, "Perm: "},
    {"----------", sep, ""},
};

// The most of a line's head that tells its kind.
constexpr size_t headmax = [] {
	size_t n = 0;
	for (const keyword &w : keywords)
		n = std::max(n, 1 + w.word.size());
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
		for (size_t i = 0; i < std::size(keywords); i++) {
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

// Each keyword padded to 16 bytes, and a mask of the bytes it has, so that
// a line's head is compared with it in one go, whatever its length.
struct padded {
	char word[std::size(keywords)][16] = {};
	char mask[std::size(keywords)][16] = {};
	constexpr padded()
	{
		for (size_t i = 0; i < std::size(keywords); i++) {
			for (size_t j = 0; j < keywords[i].word.size(); j++) {
				word[i][j] = keywords[i].word[j];
				mask[i][j] = '\xff';
			}
		}
	}
};
constexpr padded head;
static_assert(headmax <= 16);

// Not 0 when the 16 bytes at a and b differ where mask has its bits.
inline uint64_t differ(const char *a, const char *b, const char *mask)
{
	uint64_t x[2];
	uint64_t y[2];
	uint64_t m[2];
	memcpy(x, a, 16);
	memcpy(y, b, 16);
	memcpy(m, mask, 16);
	return ((x[0] ^ y[0]) & m[0]) | ((x[1] ^ y[1]) & m[1]);
}

// The keyword that the n bytes at p begin with, or null; n is all that is
// left of the file or at least headmax. Reads the 17 bytes from p on, which
// the block buffer's slack allows, but only n of them decide. The end of
// the line's text needs no test of its own: no keyword holds a line feed, a
// carriage return or a NUL.
const keyword *classify(const char *p, size_t n, size_t &len)
{
	size_t off = n > 0 && p[0] == ' ' ? 1 : 0;
	if (n <= off)
		return nullptr;
	unsigned i = initial.of[static_cast<unsigned char>(p[off])];
	if (i == 0)
		return nullptr;
	const keyword &w = keywords[i - 1];
	char h[16];
	for (size_t j = 0; j < 16; j++)
		h[j] = lc(p[off + j]);
	// Both tests in one, as a branch for each would often go wrong.
	uint64_t shorter = n - off < w.word.size();
	if ((shorter | differ(h, head.word[i - 1], head.mask[i - 1])) != 0)
		return nullptr;
	len = off + w.word.size();
	return &w;
}

// For each byte, a bit for each keyword whose first letter it is, and one
// for each keyword whose second letter it is, in either case.
struct letters {
	unsigned char first[256] = {};
	unsigned char second[256] = {};
	constexpr letters()
	{
		for (size_t i = 0; i < std::size(keywords); i++) {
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
static_assert(std::size(keywords) <= 8);

// Not 0 when the two bytes at q are the first two letters of a keyword.
inline unsigned pairat(const char *q)
{
	const auto *u = reinterpret_cast<const unsigned char *>(q);
	return letter.first[u[0]] & letter.second[u[1]];
}

// Whole-block scans.
//
// Every processor-specific line of the reader is in the vec type below: a
// register of vecwidth bytes, or of one byte where there is no vector unit
// (or RULELIST_SCALAR asks for the plain version). A 64-byte block becomes
// 64-bit masks, bit i for byte i, built vecwidth bytes at a time.

#if !defined(RULELIST_SCALAR) && defined(__AVX2__)
struct vec {
	__m256i v;
};
constexpr size_t vecwidth = 32;
inline vec load(const char *p)
{
	return {_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))};
}
inline vec eq(vec a, char c)
{
	return {_mm256_cmpeq_epi8(a.v, _mm256_set1_epi8(c))};
}
inline vec operator|(vec a, vec b)
{
	return {_mm256_or_si256(a.v, b.v)};
}
inline uint64_t bits(vec a)
{
	return static_cast<uint32_t>(_mm256_movemask_epi8(a.v));
}
inline void store(char *p, vec a)
{
	_mm256_storeu_si256(reinterpret_cast<__m256i *>(p), a.v);
}
// The letters A to Z, moved to the bottom of the signed range, are the only
// bytes below -128 + 26.
inline vec lower(vec a)
{
	__m256i t = _mm256_sub_epi8(a.v, _mm256_set1_epi8('A' - 128));
	__m256i up = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 26), t);
	return {
	    _mm256_add_epi8(a.v, _mm256_and_si256(up, _mm256_set1_epi8(32)))};
}
#elif !defined(RULELIST_SCALAR) && defined(__SSE2__)
struct vec {
	__m128i v;
};
constexpr size_t vecwidth = 16;
inline vec load(const char *p)
{
	return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))};
}
inline vec eq(vec a, char c)
{
	return {_mm_cmpeq_epi8(a.v, _mm_set1_epi8(c))};
}
inline vec operator|(vec a, vec b)
{
	return {_mm_or_si128(a.v, b.v)};
}
inline uint64_t bits(vec a)
{
	return static_cast<uint32_t>(_mm_movemask_epi8(a.v));
}
inline void store(char *p, vec a)
{
	_mm_storeu_si128(reinterpret_cast<__m128i *>(p), a.v);
}
// The letters A to Z, moved to the bottom of the signed range, are the only
// bytes below -128 + 26.
inline vec lower(vec a)
{
	__m128i t = _mm_sub_epi8(a.v, _mm_set1_epi8('A' - 128));
	__m128i up = _mm_cmplt_epi8(t, _mm_set1_epi8(-128 + 26));
	return {_mm_add_epi8(a.v, _mm_and_si128(up, _mm_set1_epi8(32)))};
}
#else
struct vec {
	unsigned char v; // a byte, or after a comparison 0 or 1
};
constexpr size_t vecwidth = 1;
inline vec load(const char *p)
{
	return {static_cast<unsigned char>(*p)};
}
inline vec eq(vec a, char c)
{
	return {a.v == static_cast<unsigned char>(c)};
}
inline vec operator|(vec a, vec b)
{
	return {static_cast<unsigned char>(a.v | b.v)};
}
inline uint64_t bits(vec a)
{
	return a.v;
}
inline void store(char *p, vec a)
{
	*p = static_cast<char>(a.v);
}
inline vec lower(vec a)
{
	return {static_cast<unsigned char>(lc(static_cast<char>(a.v)))};
}
#endif

// The block buffer: room in front for the head of a line cut by the
// previous read, then the block that is read, then slack.
//
// Blocks are 64-byte aligned in the buffer, so a scan from p starts with
// the block that holds p and looks at the bytes before p, which it masks
// off. It also looks past the end of the data, by at most 64 + 3 bytes:
// a scan reads the whole block that holds the last byte of the data, and
// candidates() the three bytes behind that block; classify() reads 17
// bytes from a line's start, and putvalue() copies 64 from a value's. The
// slack covers all of it, and no result depends on what is found there:
// bits at or after the end of the data are cut, only the bytes in the data
// decide a line's kind, only a value's own bytes are counted into the
// listing, and a line feed too close to the end for its next line to be
// seen is always a candidate.
constexpr size_t headroom = 64;
constexpr size_t slack = 128;
static_assert(headmax <= headroom);
// Once the buffer of a single line; now the whole block buffer.
alignas(64) char ruleszeile[headroom + rulesbufmax + slack];
char *const buf = ruleszeile + headroom;

// Which of the 64 bytes at b are one of cs.
template <char... cs> inline uint64_t marks(const char *b)
{
	uint64_t m = 0;
	for (size_t k = 0; k < 64; k += vecwidth) {
		vec v = load(b + k);
		m |= bits((eq(v, cs) | ...)) << k;
	}
	return m;
}

// Which of the 64 bytes at b end the text of a line, after lowercasing all
// of them in place. A value is lowercased as it is sought: the bytes that
// go past its end are lowercased too, which changes nothing that is read
// later, since every use of them ignores case or lowercases them anyway.
inline uint64_t valueends(char *b)
{
	uint64_t m = 0;
	for (size_t k = 0; k < 64; k += vecwidth) {
		vec v = load(b + k);
		store(b + k, lower(v));
		m |= bits(eq(v, '\n') | eq(v, '\r') | eq(v, '\0')) << k;
	}
	return m;
}

// The line feeds of the 64 bytes at b whose next line may begin with a
// keyword: its first two letters in either case, at once or behind one
// space. Reads the 67 bytes from b on. The line feeds are found for the
// whole block at once; only there are the letters behind them looked at.
inline uint64_t candidates(const char *b)
{
	uint64_t lf = marks<'\n'>(b);
	auto hit = [b](uint64_t x) {
		int i = __builtin_ctzll(x);
		const char *q = b + i + 1;
		unsigned space = q[0] == ' ';
		unsigned yes = pairat(q) | (pairat(q + 1) & -space);
		return uint64_t{yes != 0} << i;
	};
	// Most blocks hold no more than two line feeds. Those two are looked
	// at with no branch on how many there are: where there is none, bit
	// 63 stands in and is masked off.
	uint64_t x = lf;
	uint64_t m = hit(x | uint64_t{1} << 63);
	x &= x - 1;
	m |= hit(x | uint64_t{1} << 63);
	x &= x - 1;
	m &= lf;
	for (; x != 0; x &= x - 1)
		m |= hit(x);
	return m;
}

// The first byte from p on, before e, that masks(block) marks; or e.
template <auto masks> inline char *seek(char *p, char *e)
{
	while (p < e) {
		auto at = static_cast<size_t>(p - ruleszeile);
		char *b = ruleszeile + at / 64 * 64;
		uint64_t m = masks(b) >> (at % 64);
		if (m != 0)
			return std::min(p + __builtin_ctzll(m), e);
		p = b + 64;
	}
	return e;
}

// The listing output: one buffer, written out in large blocks. Its slack
// lets a short piece be copied as a whole 64 bytes, whatever its length.
constexpr size_t outmax = size_t{128} << 10;
char outbuf[outmax + 64];
size_t outlen;

// Once the full path of the file in hand; files are now opened relative to
// the directory, so it is just the entry's name, for its "File: " lines.
// Names are taken at their real length: some file systems give names longer
// than NAME_MAX.
const char *rulesfilename;
size_t rulesfilenamelen;

// Standard output, when it is a regular file; no rules file may be it.
// Telling two files apart takes the whole of their inode numbers, and
// reading a file of 2 GiB or more the whole of its offsets: a 32-bit build
// must ask for large-file support, or fstat fails with EOVERFLOW.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8,
              "build with _FILE_OFFSET_BITS=64");
bool outisfile;
dev_t outdev;
ino_t outino;

void writeall(const char *s, size_t n)
{
	while (n > 0 && outerr == 0) {
		ssize_t w = write(STDOUT_FILENO, s, n);
		if (w >= 0) {
			s += w;
			n -= static_cast<size_t>(w);
		} else if (errno == EAGAIN) {
			// A non-blocking output is waited for, not given up.
			struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
			poll(&out, 1, -1);
		} else if (errno != EINTR) {
			outerr = errno;
		}
	}
}

inline void put(const char *s, size_t n)
{
	if (outlen + n > outmax) {
		flush_listing();
		if (n > outmax) {
			writeall(s, n);
			return;
		}
	}
	memcpy(outbuf + outlen, s, n);
	outlen += n;
}

inline void put(std::string_view s)
{
	put(s.data(), s.size());
}

// Writes the n bytes of a value at s, which is already lowercased. One of
// up to 64 bytes is copied as a whole 64 bytes, with no branch on its
// length: s has at least 64 bytes of the block buffer behind it (see the
// slack), and outbuf has 64 bytes of slack. A large one goes out from where
// it is, without a copy.
void putvalue(const char *s, size_t n)
{
	if (n <= 64 && outlen + 64 <= outmax) {
		memcpy(outbuf + outlen, s, 64);
		outlen += n;
	} else if (n >= outmax / 4) {
		flush_listing();
		writeall(s, n);
	} else {
		put(s, n);
	}
}

// What ends a listing line of kind k.
void endline(kind k)
{
	if (k == area) {
		put("\nFile: ");
		put(rulesfilename, rulesfilenamelen);
	}
	put("\n");
}

// Reading one file. The file in hand is rules; p is where reading stands
// in the block buffer and e is the end of the data. Whatever step needs
// bytes that are not there yet gets them from more().

char *p;
char *e;
bool eof;
int readerr;
unsigned long reads; // how many times the buffer was filled

// Makes the bytes around the data hostile, so that a scan whose result
// depends on them fails the tests. Only test builds do this. The junk
// starts at another place after each read, so that the byte right behind
// the data is sometimes a line end and sometimes a letter.
void spoil()
{
#ifdef RULELIST_HOSTILE_SLACK
	static constexpr char junk[] = "\n-- ar\n:to\n\r:\n AR:pe\0de\n";
	constexpr size_t n = sizeof junk - 1;
	for (char *q = ruleszeile; q < p; q++)
		*q = junk[static_cast<size_t>(q - ruleszeile + reads) % n];
	for (char *q = e; q < e + slack; q++)
		*q = junk[static_cast<size_t>(q - e + reads) % n];
#endif
}

// Carries the last keep bytes of the data (at most headmax: the head of a
// line not yet told apart) in front of the block, and reads the next block
// behind them. False, with nothing new read, at the end of the file, after
// a read error, or once the output has failed: the file is then done.
bool more(size_t keep)
{
	if (eof)
		return false;
	memmove(buf - keep, e - keep, keep);
	p = buf - keep;
	ssize_t got;
	for (;;) {
		got = read(rules, buf, rulesbufsize);
		if (got >= 0 || (errno != EINTR && errno != EAGAIN))
			break;
		if (errno == EINTR)
			continue;
		// The file is open without blocking, so that a FIFO swapped in
		// is never waited for; a network or FUSE file system may then
		// ask to be read again later. It is waited for, not given up.
		struct pollfd in = {rules, POLLIN, 0};
		poll(&in, 1, -1);
	}
	if (got < 0) {
		readerr = errno;
		got = 0;
	}
	e = buf + got;
	reads++;
	eof = got == 0 || outerr != 0;
	spoil();
	return !eof;
}

// Lists a line that begins with keyword w, from behind the keyword at p.
// Leaves p at the end of what it used of the line. False when the file
// ended with it.
bool listline(const keyword &w)
{
	for (;;) {
		p = seek<marks<':', '\n', '\r', '\0'>>(p, e);
		if (p < e)
			break;
		if (!more(0))
			return false;
	}
	if (*p != ':')
		return true;
	p++;
	put(w.prefix);
	for (;;) {
		while (p < e && *p == ' ')
			p++;
		if (p < e || !more(0))
			break;
	}
	// The value runs to the end of the line's text.
	for (;;) {
		char *end = seek<valueends>(p, e);
		putvalue(p, static_cast<size_t>(end - p));
		p = end;
		if (p < e || !more(0))
			break;
	}
	endline(w.k);
	return p < e;
}

// Visits the line that begins at p. False when the file is done: the line
// was a separator, or the file ended with it.
bool visit()
{
	while (static_cast<size_t>(e - p) < headmax && more(e - p)) {
	}
	size_t len = 0;
	const keyword *w =
	    classify(p, std::min(static_cast<size_t>(e - p), headmax), len);
	if (w == nullptr)
		return p < e;
	if (w->k == sep)
		return false;
	p += len;
	return listline(*w);
}

// The candidate line feeds of the block at b, which holds data up to e.
// The masks tell a line feed apart only when the three bytes behind it (as
// in " ar") are data: any line feed closer to the end than that is a
// candidate. Nothing at or after the end is.
uint64_t blockcandidates(const char *b, const char *e)
{
	uint64_t m = candidates(b);
	auto left = static_cast<size_t>(e - b);
	if (left >= 64 + 3)
		return m;
	auto below = [](size_t n) {
		return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
	};
	uint64_t sure = below(left > 3 ? left - 3 : 0);
	return ((m & sure) | (marks<'\n'>(b) & ~sure)) & below(left);
}

// Lists the open file rules until its end, a read error or a separator.
int list()
{
	p = e = buf;
	eof = false;
	readerr = 0;
	reads = 0;
	more(0);
	// The first line is a candidate by definition.
	bool going = visit();
	// The masks of a block hold while it is not read over: a visit only
	// moves p forward, and of the bytes from p on it changes at most the
	// case of letters, which the masks do not see.
	const char *b = nullptr;
	unsigned long gen = 0;
	uint64_t m = 0;
	while (going) {
		auto at = static_cast<size_t>(p - ruleszeile);
		char *blk = ruleszeile + at / 64 * 64;
		if (blk != b || gen != reads) {
			b = blk;
			gen = reads;
			m = blockcandidates(b, e);
		}
		uint64_t ahead = m >> (at % 64) << (at % 64);
		if (ahead != 0) {
			p = blk + __builtin_ctzll(ahead) + 1;
			going = visit();
		} else if (blk + 64 < e) {
			p = blk + 64;
		} else {
			p = e;
			going = more(0);
		}
	}
	return readerr;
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

void close_listing()
{
	flush_listing();
	if (outerr != 0)
		return;
	// Network and FUSE file systems, and quotas, may take every write and
	// fail only at the close. A standard output that was never open fails
	// with EBADF: that loses nothing unless something was written, and
	// then the write has said so already.
	if (close(STDOUT_FILENO) < 0 && errno != EBADF)
		outerr = errno;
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
	// waiting for a reader, and opening a device may do anything. Where
	// the directory says what an entry is, that needs no look of its own.
	struct stat st;
	switch (type) {
	case DT_REG:
		break;
	case DT_DIR:
	case DT_FIFO:
	case DT_SOCK:
	case DT_CHR:
	case DT_BLK:
		return 0;
	default:
		// A symbolic link, or a file system that does not say.
		if (fstatat(rulesdir, name, &st, 0) < 0)
			return errno == ENOENT ? 0 : errno;
		if (!S_ISREG(st.st_mode))
			return 0;
	}

	// The entry may have been swapped since it was looked at, and no look
	// before the open can rule that out: the open does not block on a
	// FIFO, and what was opened is looked at again before it is read.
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
		rulesfilename = name;
		rulesfilenamelen = strlen(name);
		err = list();
	}
	close(rules);
	rules = -1;
	return err;
}
