// Helpers shared by the tests: fixture directories made from (name, content)
// pairs, and a runner that starts the built rulelist and collects what it
// wrote, its exit status and its peak memory.
#ifndef RULELIST_HARNESS_H
#define RULELIST_HARNESS_H

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using files = std::vector<std::pair<std::string, std::string>>;

// A fresh directory under /tmp, readable by every user, removed with all it
// holds when the fixture goes, however deep.
struct fixture {
	std::string dir;

	fixture();
	explicit fixture(const files &fs);
	~fixture();
	fixture(const fixture &) = delete;
	fixture &operator=(const fixture &) = delete;

	std::string path(const std::string &name) const;
	void file(const std::string &name, const std::string &content,
	          unsigned mode = 0644) const;
	// Appends content to the file, times over, without holding it all.
	void append(const std::string &name, const std::string &content,
	            size_t times = 1) const;
	void subdir(const std::string &name, unsigned mode = 0755) const;
	void fifo(const std::string &name, unsigned mode = 0644) const;
	void link(const std::string &target, const std::string &name) const;
	// The entry names in the order the directory yields them.
	std::vector<std::string> order() const;
};

// A run that takes longer than this many seconds has hung: an honest one
// takes a few seconds at most, and far less than this on a slow, busy
// machine with two cores, under qemu, or on a network file system. The
// test's own limit is longer, so that the run's command is named.
constexpr int hanglimit = 120;
static_assert(hanglimit < RULELIST_TESTLIMIT);

enum class out {
	pipe,        // read back into result::out
	merged,      // the same pipe as standard error, as with 2>&1
	nonblocking, // read back once the program has filled the pipe, which
	             // has O_NONBLOCK set
	devnull,     // thrown away
	devfull,     // every write fails with ENOSPC
	closed,      // no file descriptor 1 at all
	brokenpipe,  // a pipe whose reading end is already closed
	append,      // the file options::stdoutfile, opened for appending
};

struct options {
	out stdoutto = out::pipe;
	std::string stdoutfile;
	bool ignoresigpipe = false;
	bool asnobody = false; // run under setpriv as user nobody
	long maxfilesize = 0;  // RLIMIT_FSIZE in bytes, if not 0
	long maxfiles = 0;     // RLIMIT_NOFILE, if not 0
	// A failure for the fault library to give, as "call:ERRNO" (see
	// fault.cc), or "" for none.
	std::string fault;
};

struct result {
	std::string command; // the program and its arguments, for messages
	std::string out;     // with out::merged, standard error too
	std::string err;
	int status = -1; // exit status, or -1 when killed by a signal
	int signal = 0;  // the signal that ended it, or 0
	bool timedout = false;
	long maxrsskib = 0;
	int pipesize = 0; // where it is read back, the size of the output pipe
};

// Runs the built rulelist with args (without the program name). A run that
// reaches hanglimit is killed, and the test fails with "timed out".
result run(const std::vector<std::string> &args, const options &opt = {});

// Whether setpriv can run the built program as nobody here.
bool canrunasnobody();

// A readable account of a result, for failure messages.
std::string describe(const result &r);

// Whether got is want; where it is not, the first line that differs, with
// a little context, and both lengths, rather than two whole listings.
testing::AssertionResult same(const std::string &got, const std::string &want);

#endif
