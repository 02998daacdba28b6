// The rules file reader: looks at one rules file, opens it, and reads it in
// large blocks into one fixed buffer, so that a line of any length costs no
// more memory than a short one. An instruction-set unit (unit.cc) lists it,
// visiting only the lines that may begin with a keyword.

#include "buffer.h"
#include "output.h"
#include "rulelist.h"
#include "seam.h"
#include "unitlist.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

// The driver sets this; the reader holds it so that tests can run the
// reader without the driver.
int rulesdir = AT_FDCWD;

alignas(blocksize) char ruleszeile[headroom + rulesbufmax + slack];
reading rd;

// The units, from the build's list (unitlist.h), widest first.
#define RULELIST_DECLARE(u) extern const unit RULELIST_ENTRY(u);
RULELIST_UNITS(RULELIST_DECLARE)
#define RULELIST_ADDRESS(u) &RULELIST_ENTRY(u),
const unit *const units[] = {RULELIST_UNITS(RULELIST_ADDRESS)};
const size_t nunits = std::size(units);

size_t rulesbufsize = rulesbufmax;

namespace
{

// The unit in use, or null before the first file.
const unit *chosen;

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

// Whether the entry name, which the directory says is of type, is a
// regular file, as far as can be told before it is opened; or the errno
// of a failed look. Opening a FIFO would wake a writer waiting for a
// reader, and opening a device may do anything. Where the directory says
// what an entry is, that needs no look of its own.
int regular(const char *name, unsigned char type, bool &isreg)
{
	struct stat st;
	switch (type) {
	case DT_REG:
		isreg = true;
		return 0;
	case DT_DIR:
	case DT_FIFO:
	case DT_SOCK:
	case DT_CHR:
	case DT_BLK:
		isreg = false;
		return 0;
	default:
		// A symbolic link, or a file system that does not say.
		if (fstatat(rulesdir, name, &st, 0) < 0) {
			isreg = false;
			return errno == ENOENT ? 0 : errno;
		}
		isreg = S_ISREG(st.st_mode);
		return 0;
	}
}

// Lists the open regular file fd, named name, with the widest unit that
// the processor has.
int listopen(int fd, const char *name)
{
	if (chosen == nullptr)
		chosen = &widest([](const unit &u) { return u.supported(); });
	listings++;
	rd = reading{};
	rd.fd = fd;
	rd.name = name;
	rd.namelen = strlen(name);
	return chosen->list();
}

} // namespace

const unit &widest(bool (*has)(const unit &u))
{
	// The plain unit, last, runs on any processor.
	size_t i = 0;
	while (i + 1 < nunits && !has(*units[i]))
		i++;
	return *units[i];
}

const unit *inuse()
{
	return chosen;
}

const unit *listedwith()
{
	return rd.by;
}

unsigned long candidatesfound()
{
	return rd.found;
}

bool useunit(const unit &u)
{
	if (!u.supported())
		return false;
	chosen = &u;
	return true;
}

void forgetunit()
{
	chosen = nullptr;
}

void failcheck()
{
	check(false);
}

bool fill(size_t keep)
{
	// What is kept is what the caller has not used yet: it stands at the
	// end of the data, and the caller has read no further.
	check(rd.p <= rd.e &&
	      keep <= static_cast<size_t>(rd.e - readto) + headroom);
	if (rd.ended)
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
			rd.ended = true;
			break;
		}
		got += static_cast<size_t>(n);
	}
	rd.e = readto + got;
	rd.reads++;
	spoil();
	// The last line of the data may end without a line feed; one put
	// behind it, in the slack, lets the scans find its end like any
	// other's.
	static_assert(slack >= 1);
	if (rd.ended)
		*rd.e = '\n';
	return got > 0;
}

int read_rule(const char *name, unsigned char type)
{
	bool isreg = false;
	if (int err = regular(name, type, isreg); err != 0 || !isreg)
		return err;
	// The entry may have been swapped since it was looked at, and no look
	// before the open can rule that out: the open does not block on a
	// FIFO, and what was opened is looked at again before it is read.
	int fd = openat(rulesdir, name,
	                O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0) {
		int err = errno;
		if (err != ENXIO)
			return err == ENOENT ? 0 : err;
		// A socket swapped in cannot be opened at all, and is no more
		// a rules file than one the directory called a socket.
		if (int look = regular(name, DT_UNKNOWN, isreg); look != 0)
			return look;
		return isreg ? ENXIO : 0;
	}
	struct stat st;
	int err = 0;
	if (fstat(fd, &st) < 0)
		err = errno;
	else if (!S_ISREG(st.st_mode))
		err = 0;
	else if (isoutput(st))
		// Reading what is being written would never end.
		err = inputisoutput;
	else
		err = listopen(fd, name);
	close(fd);
	return err;
}
