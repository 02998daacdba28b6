// Feeds arbitrary bytes to the reader as the content of one rules file, and
// checks that the listing is the same whatever the read size and whichever
// copy of the block scans reads it, and the same as the simple model's. The
// file is named with "./" in front of its name a varying number of times, so
// names up to 1,024 bytes and more are tried on any file system.

#include "capture.h"
#include "model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

std::string dir;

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	char tmpl[] = "/tmp/rulelist-fuzz-XXXXXX";
	if (mkdtemp(tmpl) == nullptr)
		die("mkdtemp");
	dir = tmpl;
	atexit(cleanup);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string path = dir + "/t.rul";
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) ||
	    close(fd) < 0)
		die("write t.rul");

	// From 5 to 1,025 bytes, chosen by the input so that the fuzzer can
	// steer it.
	size_t pairs = size == 0 ? 0 : (data[0] | data[size - 1] << 8) % 511;
	std::string name;
	for (size_t i = 0; i < pairs; i++)
		name += "./";
	name += "t.rul";

	// A read size from 1 to 191, so that reads end at every offset of a
	// 64-byte block.
	size_t sweep = 1 + (size == 0 ? 0 : data[size / 2] % 191);

	std::string want = modellisting(
	    std::string(reinterpret_cast<const char *>(data), size), name);
	// The harness's own check, shown a listing that differs from the right
	// one in a byte and not in length (CMakeLists.txt), must fail.
	if (getenv("RULELIST_FUZZ_WRONG_MODEL") != nullptr && !want.empty())
		want[want.size() / 2] ^= 1;
	// Nor may it miss a write past the listing's buffer.
	void (*fault)() =
	    getenv("RULELIST_FUZZ_OVERRUN") != nullptr ? overrun : nullptr;
	// Through each copy of the block scans that this processor can run,
	// and each emulated copy.
	for (size_t i = 0; i < ncopies(); i++) {
		const unit &u = copyof(i);
		if (!useunit(u))
			continue;
		for (size_t readsize :
		     {size_t{1}, size_t{7}, sweep, size_t{4096}, rulesbufmax}) {
			captured got = capture(dir, name, readsize, "", fault);
			if (got.err != 0 || got.outerr != 0)
				die("read_rule");
			if (got.by != &u) {
				fprintf(stderr,
				        "%s, read size %zu: listed with %s\n",
				        u.name, readsize,
				        got.by != nullptr ? got.by->name
				                          : "no unit");
				abort();
			}
			if (got.overran) {
				fprintf(stderr,
				        "%s, read size %zu: wrote "
				        "past the listing's buffer\n",
				        u.name, readsize);
				abort();
			}
			if (got.listing != want) {
				fprintf(stderr,
				        "%s, read size %zu: listing differs "
				        "from the model\n--- model ---\n%s--- "
				        "reader ---\n%s",
				        u.name, readsize, want.c_str(),
				        got.listing.c_str());
				abort();
			}
		}
	}
	return 0;
}
