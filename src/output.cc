// The listing output on standard output.

#include "output.h"
#include "seam.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

char outbuf[outmax + outguard];
size_t outlen;
unsigned long outwrites;
int outerr;
#ifdef RULELIST_HOSTILE_SLACK
const char *roomend;
#endif

namespace
{

// What the guard behind the buffer holds: bytes of a listing, so that
// where they are read as part of it they show.
constexpr char guardjunk[] = "\xa5"
                             "Area: \n:\x5a";
constexpr size_t guardjunklen = sizeof guardjunk - 1;

constexpr char *guard = outbuf + outmax;

// Standard output, when it is a regular file; no rules file may be it.
bool outisfile;
dev_t outdev;
ino_t outino;

} // namespace

void writeall(const char *s, size_t n)
{
	while (n > 0 && outerr == 0) {
		ssize_t w = write(STDOUT_FILENO, s, n);
		if (w > 0) {
			s += w;
			n -= static_cast<size_t>(w);
		} else if (w == 0) {
			// Nothing taken, and nothing said: tried again, it
			// would loop for ever. A full device is the likely
			// cause.
			outerr = ENOSPC;
		} else if (errno == EAGAIN) {
			// A non-blocking output is waited for, not given up.
			struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
			if (poll(&out, 1, -1) < 0 && errno != EINTR)
				outerr = errno;
		} else if (errno != EINTR) {
			outerr = errno;
		}
	}
}

void guardlisting()
{
	// The junk, then copies of what is filled so far, each twice as long.
	memcpy(guard, guardjunk, guardjunklen);
	for (size_t n = guardjunklen; n < outguard; n *= 2)
		memcpy(guard + n, guard, n < outguard - n ? n : outguard - n);
}

#ifdef RULELIST_HOSTILE_SLACK
// The hostile builds check the guard at every flush, from the first on.
namespace
{
const bool guarded = (guardlisting(), true);
} // namespace
#endif

bool overran()
{
	// The guard holds its junk over and over, so each part of it is the
	// part before it.
	return memcmp(guard, guardjunk, guardjunklen) != 0 ||
	       memcmp(guard + guardjunklen, guard, outguard - guardjunklen) !=
	           0;
}

void checkwrite(size_t room, ptrdiff_t at, size_t n)
{
	char *o = RULELIST_UNIT::reserve(room);
	RULELIST_UNIT::inroom(o + at, n);
}

void overrun()
{
	guard[outguard / 2] ^= 1;
}

void restartlisting(const char *pending, size_t n)
{
	outerr = 0;
	memset(outbuf, 0, outmax);
	memcpy(outbuf, pending, n);
	outlen = n;
	guardlisting();
}

bool isoutput(const struct stat &st)
{
	return outisfile && st.st_dev == outdev && st.st_ino == outino;
}

void flushlisting()
{
#ifdef RULELIST_HOSTILE_SLACK
	check(outlen <= outmax && !overran());
#endif
	outwrites++;
	writeall(outbuf, outlen);
	outlen = 0;
}

void closelisting()
{
	flushlisting();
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
