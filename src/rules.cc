// The rules file reader: opens one rules file and reads it in large blocks
// into one fixed buffer, so that a line of any length costs no more memory
// than a short one. The block scans (list.h) visit only the lines that may
// begin with a keyword.

#include "format.h"
#include "output.h"
#include "reading.h"
#include "rulelist.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#ifdef RULELIST_SCAN_NEON
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

// The driver sets this; the reader library holds it so that tests can run
// the reader without the driver.
int rulesdir = AT_FDCWD;

alignas(blocksize) char ruleszeile[headroom + rulesbufmax + slack];
reading rd;

// Test knobs (rulelist.h), and what the test builds do.

size_t rulesbufsize = rulesbufmax;
const scanunit *scan;

namespace
{

// How many files have been listed, for spoil().
unsigned long listings;

// Makes the bytes around the data hostile, so that a scan whose result
// depends on them fails the tests. The junk starts at another place after
// each read, and the byte right after the data is each of those that
// matter in turn.
void spoil()
{
#ifdef RULELIST_HOSTILE_SLACK
	static constexpr char junk[] = "\n-- ar\n:to\n\r:\n AR:pe\0de\n";
	constexpr size_t n = sizeof junk - 1;
	for (char *q = ruleszeile; q < rd.p; q++)
		*q = junk[static_cast<size_t>(q - ruleszeile + rd.reads) % n];
	for (char *q = rd.e; q < rd.e + slack; q++)
		*q = junk[static_cast<size_t>(q - rd.e + rd.reads) % n];
	static constexpr char after[] = {' ', ':', '\n', '\r', '\0', 'A'};
	static_assert(sizeof after == spoilrounds);
	*rd.e = after[(rd.reads + listings) % spoilrounds];
#endif
}

// The processor's features are asked once, before the first file.
#ifdef RULELIST_SCAN_AVX512
bool has_avx512()
{
	return __builtin_cpu_supports("avx512f") &&
	       __builtin_cpu_supports("avx512bw");
}
#endif

#ifdef RULELIST_SCAN_AVX2
bool has_avx2()
{
	return __builtin_cpu_supports("avx2");
}
#endif

#ifdef RULELIST_SCAN_SSE2
bool has_sse2()
{
	return __builtin_cpu_supports("sse2");
}
#endif

#ifdef RULELIST_SCAN_NEON
bool has_neon()
{
	return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
}
#endif

bool always()
{
	return true;
}

} // namespace

// Widest first. The build says which units it has (CMakeLists.txt).
const scanunit scanunits[] = {
#ifdef RULELIST_SCAN_AVX512
    {"avx512", list_avx512, has_avx512},
#endif
#ifdef RULELIST_SCAN_AVX2
    {"avx2", list_avx2, has_avx2},
#endif
#ifdef RULELIST_SCAN_SSE2
    {"sse2", list_sse2, has_sse2},
#endif
#ifdef RULELIST_SCAN_NEON
    {"neon", list_neon, has_neon},
#endif
    {"plain", list_plain, always},
};
const size_t nscanunits = std::size(scanunits);

bool usescan(const scanunit &u)
{
	if (!u.supported())
		return false;
	scan = &u;
	return true;
}

namespace
{

// One read, through EINTR and EAGAIN: the number of bytes read, 0 at the
// end of the file, or -1 with errno set.
ssize_t readsome(char *to, size_t n)
{
	for (;;) {
		ssize_t got = read(rd.fd, to, n);
		if (got >= 0 || (errno != EINTR && errno != EAGAIN))
			return got;
		if (errno == EINTR)
			continue;
		if (rd.blocking)
			return -1;
		// The file is open without blocking only so that a FIFO
		// swapped in is never waited for, and it is a regular file.
		// A network or FUSE file system may answer EAGAIN all the
		// same, and may never stop: the file is read on with blocking
		// reads, as cat would. A blocking read that says EAGAIN is an
		// error like any other.
		int flags = fcntl(rd.fd, F_GETFL);
		if (flags < 0 ||
		    fcntl(rd.fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
			errno = EAGAIN;
			return -1;
		}
		rd.blocking = true;
	}
}

// The end of the last line whose text has ended in [from, e): behind its
// line feed, carriage return or NUL; or from, when there is none.
char *lastlineend(const char *from, char *e)
{
	using RULELIST_UNIT::lineends;
	while (e > from && !RULELIST_UNIT::in(e[-1], lineends))
		e--;
	return e;
}

} // namespace

bool more(size_t keep)
{
	// What is kept is what the caller has not used yet: it stands at the
	// end of the data, and the caller has read no further.
	check(rd.p <= rd.e &&
	      keep <= static_cast<size_t>(rd.e - readto) + headroom);
	if (rd.eof || rd.atend)
		return false;
	memmove(readto - keep, rd.e - keep, keep);
	rd.p = readto - keep;
	// A read that gives less than it was asked for is followed by another
	// before the block is scanned. Only a read of nothing ends the file,
	// so a file that grows is read on; and a read of nothing here, which
	// would be paid for later anyway, tells the scans where the data ends
	// for good.
	size_t got = 0;
	while (got < rulesbufsize) {
		ssize_t n = readsome(readto + got, rulesbufsize - got);
		if (n <= 0) {
			if (n < 0)
				rd.err = errno;
			rd.atend = true;
			break;
		}
		got += static_cast<size_t>(n);
	}
	rd.e = readto + got;
	// The bytes after the last line end in front of a failed read are
	// not a line: the file did not end there. A line whose text has ended
	// is whole as far as its listing goes. But the bytes of a value being
	// listed are kept: should the value have gone out in part, the line
	// ends where the data read ended.
	if (rd.err != 0) {
		char *whole = lastlineend(rd.p, rd.e);
		if (whole != rd.p || !rd.invalue)
			rd.e = whole;
	}
	rd.reads++;
	rd.eof = rd.e <= readto || outerr != 0;
	spoil();
	// The last line of a file may end without a line feed; one put behind
	// it lets the scans find its end like any other's.
	if (rd.atend)
		*rd.e = '\n';
	return !rd.eof;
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
	int fd = openat(rulesdir, name,
	                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return errno == ENOENT ? 0 : errno;
	int err = 0;
	if (fstat(fd, &st) < 0) {
		err = errno;
	} else if (!S_ISREG(st.st_mode)) {
		err = 0;
	} else if (isoutput(st)) {
		// Reading what is being written would never end.
		err = inputisoutput;
	} else {
		if (scan == nullptr) {
			size_t i = 0;
			while (!usescan(scanunits[i]))
				i++;
		}
		listings++;
		rd = reading{};
		rd.fd = fd;
		rd.name = name;
		rd.namelen = strlen(name);
		err = scan->list();
	}
	close(fd);
	return err;
}
