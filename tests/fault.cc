// Failures that only a real network or FUSE file system gives, on demand:
// loaded into the program with LD_PRELOAD, it makes one call fail once as
// RULELIST_FAULT asks:
//
//   close-stdout:EIO    close(1) closes, then fails with EIO
//   read:EAGAIN         the first read of a regular file fails with EAGAIN
//   read:EINTR          the same with EINTR
//   read:short          the first read of a regular file gives 3 bytes at
//                       most, as when a file grows while it is read
//
// Each failure is one a caller must survive or report; nothing else changes.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct fault {
	const char *call = "";
	int err = 0;
	bool spent = false;
};

int errnum(const char *name)
{
	const struct {
		const char *name;
		int err;
	} names[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
	             {"EAGAIN", EAGAIN}, {"EINTR", EINTR},   {"short", 0}};
	for (const auto &n : names)
		if (strcmp(n.name, name) == 0)
			return n.err;
	abort();
}

fault &wanted()
{
	static fault f = [] {
		fault w;
		static char want[64];
		const char *env = getenv("RULELIST_FAULT");
		if (env == nullptr || strlen(env) >= sizeof want)
			return w;
		strcpy(want, env);
		char *colon = strchr(want, ':');
		if (colon == nullptr)
			abort();
		*colon = '\0';
		w.call = want;
		w.err = errnum(colon + 1);
		return w;
	}();
	return f;
}

template <typename F> F next(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int close(int fd)
{
	static auto real = next<int (*)(int)>("close");
	int r = real(fd);
	fault &f = wanted();
	if (fd == STDOUT_FILENO && !f.spent &&
	    strcmp(f.call, "close-stdout") == 0) {
		f.spent = true;
		errno = f.err;
		return -1;
	}
	return r;
}

extern "C" ssize_t read(int fd, void *buf, size_t n)
{
	static auto real = next<ssize_t (*)(int, void *, size_t)>("read");
	fault &f = wanted();
	struct stat st;
	if (!f.spent && strcmp(f.call, "read") == 0 && fstat(fd, &st) == 0 &&
	    S_ISREG(st.st_mode)) {
		f.spent = true;
		if (f.err == 0)
			return real(fd, buf, n < 3 ? n : 3);
		errno = f.err;
		return -1;
	}
	return real(fd, buf, n);
}
