// Failures that only a real network or FUSE file system gives, on demand.
// Loaded into the program with LD_PRELOAD, it gives what RULELIST_FAULT
// asks for; linked into a test, it gives what askfault() asks for:
//
//   close-stdout:EIO        close(1) closes, then fails with EIO
//   read:EAGAIN             the first read of a regular file fails with EAGAIN
//   read:EINTR              the same with EINTR
//   read-twice:EINTR        the first two reads of a regular file fail with
//                           EINTR, as when two signals come
//   read:short              the first read of a regular file gives 3 bytes at
//                           most, as when a file grows while it is read
//   read@N:EIO              reads of regular files give N bytes in all, then
//                           the next fails with EIO
//   read-nonblocking:EAGAIN every read of a regular file open without
//                           blocking fails with EAGAIN, as some FUSE file
//                           systems answer
//   read-every:EAGAIN       every read of a regular file fails with EAGAIN
//   readdir:EIO             the first readdir fails with EIO
//   readdir:DT_REG          readdir says DT_REG of every FIFO and socket, as
//                           of an entry swapped for one after it was listed
//   openat:ENOENT           the first openat fails with ENOENT, as when the
//                           file was removed after the directory was read
//   openat:ENXIO            the same with ENXIO, as a socket answers
//   fstat:EIO               the first fstat of a regular file other than
//                           standard output fails with EIO
//   fstat-every:EIO         every fstat of a regular file other than
//                           standard output fails with EIO
//   fstat:outputino         every fstat of a regular file other than
//                           standard output gives the inode number of
//                           standard output, on another device, as a file
//                           of another file system may have
//   write:zero              every write to standard output takes nothing
//                           and says no error
//   poll:ENOMEM             the first poll fails with ENOMEM
//
// A request that ends in "?", as read@N:EIO?, may never be given: for a
// test that the program stops before it would be.
//
// Whatever is asked, a FIFO opened for reading without O_NONBLOCK ends the
// program with status 125 and a message: the open would wait for a writer
// that may never come, and a test would only time out.
//
// A request that names no such call, no such failure, or a count that is
// not a number is refused at once, with status 125: a typo would otherwise
// give no failure at all, and a test that passed then would prove nothing.
// Each failure is one a caller must survive or report; nothing else changes.
// A fault that was asked for and never given means that the library was not
// reached (a call it does not catch, an emulator that drops LD_PRELOAD), and
// a test that passed then would prove nothing: the program ends with status
// 125 and says so.

#include "fault.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct fault {
	char request[64] = "";
	char call[64] = "";
	int err = 0;
	bool isshort = false;
	bool iszero = false;   // write:zero
	bool isreg = false;    // readdir:DT_REG
	bool isino = false;    // fstat:outputino
	long after = -1;       // read@N: bytes to give before failing
	long given = 0;        // bytes given so far, or reads failed
	bool fromenv = false;  // asked for through RULELIST_FAULT
	long times = 0;        // how many times it has been given
	long asked = 1;        // how many times it is to be given, or 0 for
	                       // as often as the call is made
	bool spent = false;    // a one-time fault that has been given
	bool optional = false; // may never be given ("?")
	long reads = 0;        // calls of read(), failed or not
};

fault f;

int errnum(const char *name)
{
	const struct {
		const char *name;
		int err;
	} names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
	             {"EAGAIN", EAGAIN}, {"ENOENT", ENOENT}, {"EINTR", EINTR},
	             {"ENOMEM", ENOMEM}, {"ENXIO", ENXIO}};
	for (const auto &n : names)
		if (strcmp(n.name, name) == 0)
			return n.err;
	return 0;
}

bool is(const char *call)
{
	return strcmp(f.call, call) == 0;
}

template <typename F> F next(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int realfstat(int fd, struct stat *st)
{
	static auto real = next<int (*)(int, struct stat *)>("fstat");
	return real(fd, st);
}

bool regular(int fd)
{
	struct stat st;
	return realfstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

[[noreturn]] void refuse(const char *request, const char *why)
{
	fprintf(stderr, "fault library: cannot give %s: %s\n", request, why);
	_exit(125);
}

__attribute__((constructor)) void fromenv()
{
	const char *env = getenv("RULELIST_FAULT");
	if (env == nullptr || *env == '\0')
		return;
	askfault(env);
	f.fromenv = true;
}

// The failure has been given once more.
void gave()
{
	f.times++;
}

__attribute__((destructor)) void unspent()
{
	if (!f.fromenv || f.optional)
		return;
	if (f.times == 0) {
		fprintf(stderr,
		        "fault library: RULELIST_FAULT=%s was never given\n",
		        f.request);
		_exit(125);
	}
	if (f.asked > 0 && f.times != f.asked) {
		fprintf(stderr,
		        "fault library: RULELIST_FAULT=%s was given %ld "
		        "times, not %ld\n",
		        f.request, f.times, f.asked);
		_exit(125);
	}
}

} // namespace

extern "C" void askfault(const char *request)
{
	f = fault{};
	if (request == nullptr || *request == '\0')
		return;
	if (strlen(request) >= sizeof f.request)
		refuse(request, "too long");
	strcpy(f.request, request);
	strcpy(f.call, request);
	char *colon = strchr(f.call, ':');
	if (colon == nullptr)
		refuse(request, "no failure named");
	*colon = '\0';
	char *what = colon + 1;
	if (size_t n = strlen(what); n > 0 && what[n - 1] == '?') {
		what[n - 1] = '\0';
		f.optional = true;
	}
	char *at = strchr(f.call, '@');
	if (at != nullptr)
		*at = '\0';
	const char *calls[] = {
	    "close-stdout", "read",    "read-twice", "read-nonblocking",
	    "read-every",   "readdir", "fstat",      "fstat-every",
	    "openat",       "write",   "poll"};
	bool known = false;
	for (const char *c : calls)
		known = known || is(c);
	if (!known)
		refuse(request, "no such call");
	if (at != nullptr) {
		char *end = nullptr;
		errno = 0;
		f.after = strtol(at + 1, &end, 10);
		if (at[1] < '0' || at[1] > '9' || *end != '\0' || errno != 0)
			refuse(request, "the count is not a number");
		if (!is("read"))
			refuse(request, "only read takes a count");
	}
	if (strcmp(what, "short") == 0 && is("read") && f.after < 0)
		f.isshort = true;
	else if (strcmp(what, "DT_REG") == 0 && is("readdir"))
		f.isreg = true;
	else if (strcmp(what, "zero") == 0 && is("write"))
		f.iszero = true;
	else if (strcmp(what, "outputino") == 0 && is("fstat"))
		f.isino = true;
	else if ((f.err = errnum(what)) == 0)
		refuse(request, "no such failure");
	if (is("read-twice"))
		f.asked = 2;
	else if (is("read-every") || is("read-nonblocking") ||
	         is("fstat-every") || f.isino || f.isreg || f.iszero)
		f.asked = 0;
}

extern "C" bool faultfired()
{
	return f.times > 0;
}

extern "C" long faultsgiven()
{
	return f.times;
}

extern "C" long reads()
{
	return f.reads;
}

extern "C" int close(int fd)
{
	static auto real = next<int (*)(int)>("close");
	int r = real(fd);
	if (fd == STDOUT_FILENO && !f.spent && is("close-stdout")) {
		f.spent = true;
		gave();
		errno = f.err;
		return -1;
	}
	return r;
}

namespace
{

// What a read of n bytes from fd comes to under the fault: fail, with errno
// set; pass, as if there were no fault; or count, a real read of at most n
// bytes of a regular file, counted towards read@N.
enum { fail, pass, count };

int readfault(int fd, size_t &n)
{
	if (strncmp(f.call, "read", 4) != 0 || f.spent || !regular(fd))
		return pass;
	if (is("read-twice")) {
		f.spent = ++f.given == 2;
	} else if (is("read") && f.after >= 0) {
		auto left = static_cast<size_t>(f.after - f.given);
		if (left > 0) {
			n = n < left ? n : left;
			return count;
		}
		f.spent = true;
	} else if (is("read")) {
		f.spent = true;
		if (f.isshort) {
			gave();
			n = n < 3 ? n : 3;
			return pass;
		}
	} else if (is("read-nonblocking")) {
		if ((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0)
			return pass;
	} else if (!is("read-every")) {
		return pass;
	}
	gave();
	errno = f.err;
	return fail;
}

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
	static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
	f.reads++;
	int what = readfault(fd, n);
	if (what == fail)
		return -1;
	ssize_t got = real(fd, buf, n);
	if (got > 0 && what == count)
		f.given += got;
	return got;
}

// What a fortified build calls where it knows the size of the buffer.
extern "C" ssize_t __read_chk(int fd, void *buf, size_t n, size_t size)
{
	if (n > size)
		abort();
	return read(fd, buf, n);
}

namespace
{

struct dirent *readdirfault(struct dirent *e)
{
	if (!is("readdir"))
		return e;
	if (f.isreg) {
		if (e != nullptr &&
		    (e->d_type == DT_FIFO || e->d_type == DT_SOCK)) {
			e->d_type = DT_REG;
			gave();
		}
		return e;
	}
	if (f.spent)
		return e;
	f.spent = true;
	gave();
	errno = f.err;
	return nullptr;
}

} // namespace

// The program and this library are built with 64-bit file offsets, which
// make this readdir64, on 64-bit processors as on 32-bit ones.
extern "C" struct dirent *readdir(DIR *d)
{
	static auto real = next<struct dirent *(*)(DIR *)>("readdir64");
	return readdirfault(real(d));
}

namespace
{

int fstatfault(int fd, struct stat *st)
{
	bool every = is("fstat-every");
	if ((!is("fstat") && !every) || f.spent || fd == STDOUT_FILENO ||
	    !regular(fd))
		return realfstat(fd, st);
	if (f.isino) {
		struct stat out;
		if (realfstat(fd, st) < 0 || realfstat(STDOUT_FILENO, &out) < 0)
			return -1;
		st->st_ino = out.st_ino;
		st->st_dev = out.st_dev + 1;
		gave();
		return 0;
	}
	f.spent = !every;
	gave();
	errno = f.err;
	return -1;
}

} // namespace

// The tests run on 64-bit processors, where the program calls fstat.
extern "C" int fstat(int fd, struct stat *st)
{
	return fstatfault(fd, st);
}

extern "C" int openat(int at, const char *path, int flags, ...)
{
	static auto real = next<int (*)(int, const char *, int, ...)>("openat");
	mode_t mode = 0;
	if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
		va_list ap;
		va_start(ap, flags);
		mode = va_arg(ap, mode_t);
		va_end(ap);
	}
	struct stat st;
	if ((flags & O_ACCMODE) != O_WRONLY && (flags & O_NONBLOCK) == 0 &&
	    fstatat(at, path, &st, 0) == 0 && S_ISFIFO(st.st_mode)) {
		fprintf(stderr,
		        "fault library: %s, a FIFO, is opened without "
		        "O_NONBLOCK: the open waits for a writer\n",
		        path);
		_exit(125);
	}
	if (is("openat") && !f.spent) {
		f.spent = true;
		gave();
		errno = f.err;
		return -1;
	}
	return real(at, path, flags, mode);
}

// What a fortified build may call in its place.
extern "C" int __openat_2(int at, const char *path, int flags)
{
	return openat(at, path, flags);
}

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
	static auto real =
	    next<ssize_t (*)(int, const void *, size_t)>("write");
	if (fd == STDOUT_FILENO && n > 0 && f.iszero) {
		gave();
		return 0;
	}
	return real(fd, buf, n);
}

extern "C" int poll(struct pollfd *fds, nfds_t n, int timeout)
{
	static auto real = next<int (*)(struct pollfd *, nfds_t, int)>("poll");
	if (is("poll") && !f.spent) {
		f.spent = true;
		gave();
		errno = f.err;
		return -1;
	}
	return real(fds, n, timeout);
}

// What a fortified build may call in its place.
extern "C" int __poll_chk(struct pollfd *fds, nfds_t n, int timeout,
                          size_t size)
{
	if (n * sizeof *fds > size)
		abort();
	return poll(fds, n, timeout);
}
