// Feeds arbitrary bytes to the reader as the content of one rules file, and
// checks that the listing is the same whatever the read size, and the same
// as the simple model's.

#include "../tests/model.h"
#include "rulelist.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

std::string dir;
int listing = -1;

void die(const char *what)
{
	perror(what);
	abort();
}

void cleanup()
{
	unlink((dir + "/t.rul").c_str());
	rmdir(dir.c_str());
}

std::string list(size_t bufsize)
{
	rulesbufsize = bufsize;
	if (ftruncate(listing, 0) < 0 || lseek(listing, 0, SEEK_SET) < 0)
		die("reset listing");
	if (read_rule("t.rul") != 0)
		die("read_rule");
	flush_listing();
	if (outerr != 0)
		die("write listing");
	std::string s(static_cast<size_t>(lseek(listing, 0, SEEK_CUR)), '\0');
	if (pread(listing, s.data(), s.size(), 0) !=
	    static_cast<ssize_t>(s.size()))
		die("read listing");
	return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	char tmpl[] = "/tmp/rulelist-fuzz-XXXXXX";
	if (mkdtemp(tmpl) == nullptr)
		die("mkdtemp");
	dir = tmpl;
	atexit(cleanup);
	snprintf(rulespath, sizeof rulespath, "%s/", tmpl);
	// The listing goes to standard output; here that is a file in memory.
	listing = memfd_create("listing", 0);
	if (listing < 0 || dup2(listing, STDOUT_FILENO) < 0)
		die("memfd");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string path = dir + "/t.rul";
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) ||
	    close(fd) < 0)
		die("write t.rul");

	std::string want = model_listing(
	    std::string(reinterpret_cast<const char *>(data), size), "t.rul");
	for (size_t bufsize :
	     {size_t{1}, size_t{7}, size_t{4096}, rulesbufmax}) {
		std::string got = list(bufsize);
		if (got != want) {
			fprintf(stderr,
			        "read size %zu: listing differs from the "
			        "model\n--- model ---\n%s--- reader ---\n%s",
			        bufsize, want.c_str(), got.c_str());
			abort();
		}
	}
	return 0;
}
