// Helpers shared by the tests: fixture directories made from (name, content)
// pairs, and a runner that starts the built rulelist and collects what it
// wrote, its exit status and its peak memory.
#ifndef RULELIST_HARNESS_H
#define RULELIST_HARNESS_H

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

enum class out {
	pipe,        // read back into result::out
	nonblocking, // the same, with O_NONBLOCK set on the pipe
	devnull,     // thrown away
	devfull,     // every write fails with ENOSPC
	closed,      // no file descriptor 1 at all
	brokenpipe,  // a pipe whose reading end is already closed
	append,      // the file options::stdout_file, opened for appending
};

struct options {
	out stdout_to = out::pipe;
	std::string stdout_file;
	bool ignore_sigpipe = false;
	bool as_nobody = false; // run under setpriv as user nobody
	int timeout_seconds = 20;
	int read_after_ms = 0;  // how long the pipes are left unread
	long max_file_size = 0; // RLIMIT_FSIZE in bytes, if not 0
	// A failure for the fault library to give, as "call:ERRNO" (see
	// fault.cc), or "" for none.
	std::string fault;
};

struct result {
	std::string out;
	std::string err;
	int status = -1; // exit status, or -1 when killed by a signal
	int signal = 0;  // the signal that ended it, or 0
	bool timedout = false;
	long maxrss_kib = 0;
};

// Runs the built rulelist with args (without the program name).
result run(const std::vector<std::string> &args, const options &opt = {});

// Whether setpriv can run the built program as nobody here.
bool can_run_as_nobody();

// A readable account of a result, for failure messages.
std::string describe(const result &r);

#endif
