// Failures that only a real network or FUSE file system gives, on demand.
// Loaded into the program with LD_PRELOAD, it gives what RULELIST_FAULT
// asks for; linked into a test, it gives what rulelist_fault() asks for:
//
//   close-stdout:EIO        close(1) closes, then fails with EIO
//   read:EAGAIN             the first read of a regular file fails with EAGAIN
//   read:EINTR              the same with EINTR
//   read:short              the first read of a regular file gives 3 bytes at
//                           most, as when a file grows while it is read
//   read@N:EIO              reads of regular files give N bytes in all, then
//                           the next fails with EIO
//   read-nonblocking:EAGAIN every read of a regular file open without
//                           blocking fails with EAGAIN, as some FUSE file
//                           systems answer
//   read-every:EAGAIN       every read of a regular file fails with EAGAIN
//   readdir:EIO             the first readdir fails with EIO
//   readdir:DT_REG          readdir says DT_REG of every FIFO, as of an entry
//                           swapped for one after it was listed
//
// Each failure is one a caller must survive or report; nothing else changes.
// A fault that was asked for and never given means that the library was not
// reached (a call it does not catch, an emulator that drops LD_PRELOAD), and
// a test that passed then would prove nothing: the program ends with status
// 125 and says so.

#include "fault.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct fault {
	char request[64] = "";
	char call[64] = "";
	int err = 0;
	bool isshort = false;
	bool isreg = false;   // readdir:DT_REG
	long after = -1;      // read@N: bytes to give before failing
	long given = 0;       // bytes given so far
	bool fromenv = false; // asked for through RULELIST_FAULT
	bool fired = false;   // given at least once
	bool spent = false;   // a one-time fault that has been given
};

fault f;

int errnum(const char *name)
{
	const struct {
		const char *name;
		int err;
	} names[] = {{"EIO", EIO},
	             {"ENOSPC", ENOSPC},
	             {"EDQUOT", EDQUOT},
	             {"EAGAIN", EAGAIN},
	             {"EINTR", EINTR}};
	for (const auto &n : names)
		if (strcmp(n.name, name) == 0)
			return n.err;
	fprintf(stderr, "fault library: no such failure: %s\n", name);
	abort();
}

bool is(const char *call)
{
	return strcmp(f.call, call) == 0;
}

bool regular(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

template <typename F> F next(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void fromenv()
{
	const char *env = getenv("RULELIST_FAULT");
	if (env == nullptr || *env == '\0')
		return;
	rulelist_fault(env);
	f.fromenv = true;
}

__attribute__((destructor)) void unspent()
{
	if (f.fromenv && !f.fired) {
		fprintf(stderr,
		        "fault library: RULELIST_FAULT=%s was never given\n",
		        f.request);
		_exit(125);
	}
}

} // namespace

extern "C" void rulelist_fault(const char *request)
{
	f = fault{};
	if (request == nullptr || *request == '\0')
		return;
	if (strlen(request) >= sizeof f.request) {
		fprintf(stderr, "fault library: too long: %s\n", request);
		abort();
	}
	strcpy(f.request, request);
	strcpy(f.call, request);
	char *colon = strchr(f.call, ':');
	if (colon == nullptr) {
		fprintf(stderr, "fault library: no failure in %s\n", request);
		abort();
	}
	*colon = '\0';
	const char *what = colon + 1;
	if (strcmp(what, "short") == 0)
		f.isshort = true;
	else if (strcmp(what, "DT_REG") == 0)
		f.isreg = true;
	else
		f.err = errnum(what);
	if (char *at = strchr(f.call, '@')) {
		*at = '\0';
		f.after = strtol(at + 1, nullptr, 10);
	}
}

extern "C" bool rulelist_fault_fired()
{
	return f.fired;
}

extern "C" int close(int fd)
{
	static auto real = next<int (*)(int)>("close");
	int r = real(fd);
	if (fd == STDOUT_FILENO && !f.spent && is("close-stdout")) {
		f.spent = f.fired = true;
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

int faulty(int fd, size_t &n)
{
	if (strncmp(f.call, "read", 4) != 0 || f.spent || !regular(fd))
		return pass;
	if (is("read") && f.after >= 0) {
		auto left = static_cast<size_t>(f.after - f.given);
		if (left > 0) {
			n = n < left ? n : left;
			return count;
		}
		f.spent = true;
	} else if (is("read")) {
		f.spent = true;
		if (f.isshort) {
			f.fired = true;
			n = n < 3 ? n : 3;
			return pass;
		}
	} else if (is("read-nonblocking")) {
		if ((fcntl(fd, F_GETFL) & O_NONBLOCK) == 0)
			return pass;
	} else if (!is("read-every")) {
		return pass;
	}
	f.fired = true;
	errno = f.err;
	return fail;
}

} // namespace

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
	static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
	int what = faulty(fd, n);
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

struct dirent *faulty(struct dirent *e)
{
	if (!is("readdir"))
		return e;
	if (f.isreg) {
		if (e != nullptr && e->d_type == DT_FIFO) {
			e->d_type = DT_REG;
			f.fired = true;
		}
		return e;
	}
	if (f.spent)
		return e;
	f.spent = f.fired = true;
	errno = f.err;
	return nullptr;
}

} // namespace

// The program and this library are built with 64-bit file offsets, which
// make this readdir64, on 64-bit processors as on 32-bit ones.
extern "C" struct dirent *readdir(DIR *d)
{
	static auto real = next<struct dirent *(*)(DIR *)>("readdir64");
	return faulty(real(d));
}
