#include "harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + strerror(errno));
}

// Removes name in the directory at, and all below it. Each call works
// relative to its own directory, so no path grows past what the system takes.
void removeat(int at, const char *name)
{
	if (unlinkat(at, name, 0) == 0 || errno != EISDIR)
		return;
	// A directory that a test made unreadable is made readable again
	// first; its owner may do that whatever its mode. Should it fail, the
	// open below fails too.
	(void)!fchmodat(at, name, 0755, 0);
	int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
	if (DIR *d = fd >= 0 ? fdopendir(fd) : nullptr) {
		while (struct dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") != 0 &&
			    strcmp(e->d_name, "..") != 0)
				removeat(dirfd(d), e->d_name);
		closedir(d);
	}
	unlinkat(at, name, AT_REMOVEDIR);
}

// The fixtures that this process and its forks hold, with the process that
// made each. A test that ends by abort(), as a failed check of the hostile
// builds does, runs no destructor: its process removes its own fixtures
// before it ends, and a fork those of its own alone.
std::vector<std::pair<pid_t, const std::string *>> live;

extern "C" void removelive(int sig)
{
	for (const auto &[pid, dir] : live)
		if (pid == getpid())
			removeat(AT_FDCWD, dir->c_str());
	signal(sig, SIG_DFL);
	raise(sig);
}

void writeall(int fd, const std::string &content, const std::string &p)
{
	const char *s = content.data();
	size_t n = content.size();
	while (n > 0) {
		ssize_t w = write(fd, s, n);
		if (w < 0)
			fail("write " + p);
		s += w;
		n -= static_cast<size_t>(w);
	}
}

// A started rulelist and the reading ends of its standard output and error.
struct child {
	pid_t pid;
	int out; // -1 when nothing is read back
	int err;
};

// The command line that runs the built program with args.
std::vector<std::string> commandof(const std::vector<std::string> &args,
                                   const options &opt)
{
	std::vector<std::string> argv;
	if (opt.asnobody)
		argv = {"setpriv", "--reuid=nobody", "--regid=nogroup",
		        "--clear-groups"};
	// Where the suite stands in for another processor (.ci/run), the
	// program runs under its emulator: RULELIST_RUNNER holds the
	// emulator's command line, its words apart by spaces.
	if (const char *runner = getenv("RULELIST_RUNNER")) {
		std::istringstream words(runner);
		for (std::string w; words >> w;)
			argv.push_back(w);
	}
	argv.emplace_back(RULELIST_BIN);
	argv.insert(argv.end(), args.begin(), args.end());
	return argv;
}

// In the child: makes standard output what opt asks for; pipe is the
// writing end of the pipe that is read back.
void redirect(const options &opt, int pipe)
{
	switch (opt.stdoutto) {
	case out::pipe:
	case out::merged:
	case out::nonblocking:
	case out::brokenpipe:
		dup2(pipe, 1);
		break;
	case out::devnull:
		dup2(open("/dev/null", O_WRONLY), 1);
		break;
	case out::devfull:
		dup2(open("/dev/full", O_WRONLY), 1);
		break;
	case out::closed:
		close(1);
		break;
	case out::append:
		dup2(open(opt.stdoutfile.c_str(), O_WRONLY | O_APPEND), 1);
		break;
	}
}

// In the child: the limits, signals and environment that opt asks for.
void setup(const options &opt)
{
	signal(SIGPIPE, opt.ignoresigpipe ? SIG_IGN : SIG_DFL);
	if (opt.maxfilesize > 0) {
		auto lim = static_cast<rlim_t>(opt.maxfilesize);
		struct rlimit rl = {lim, lim};
		setrlimit(RLIMIT_FSIZE, &rl);
	}
	if (opt.maxfiles > 0) {
		auto lim = static_cast<rlim_t>(opt.maxfiles);
		struct rlimit rl = {lim, lim};
		setrlimit(RLIMIT_NOFILE, &rl);
	}
	if (!opt.fault.empty()) {
		setenv("LD_PRELOAD", RULELIST_FAULT_LIB, 1);
		setenv("RULELIST_FAULT", opt.fault.c_str(), 1);
		// The sanitizers' runtime wants to be loaded first; the fault
		// library comes before it, which is harmless here.
		const char *asan = getenv("ASAN_OPTIONS");
		std::string o = asan != nullptr ? asan : "";
		o += ":verify_asan_link_order=0";
		setenv("ASAN_OPTIONS", o.c_str(), 1);
	}
}

child start(const std::vector<std::string> &args, const options &opt)
{
	std::vector<std::string> argv = commandof(args, opt);
	std::vector<char *> cargv;
	for (auto &a : argv)
		cargv.push_back(a.data());
	cargv.push_back(nullptr);

	int outp[2];
	int errp[2];
	if (pipe2(outp, O_CLOEXEC) < 0 || pipe2(errp, O_CLOEXEC) < 0)
		fail("pipe");
	if (opt.stdoutto == out::nonblocking &&
	    fcntl(outp[1], F_SETFL, O_NONBLOCK) < 0)
		fail("O_NONBLOCK");

	// The parent keeps the read end only where it reads the output back.
	// A child that finds a reader there would not see the pipe broken, so
	// the end goes before the child can write.
	bool readback = opt.stdoutto == out::pipe ||
	                opt.stdoutto == out::merged ||
	                opt.stdoutto == out::nonblocking;
	if (!readback) {
		close(outp[0]);
		outp[0] = -1;
	}

	pid_t pid = fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		dup2(open("/dev/null", O_RDONLY), 0);
		redirect(opt, outp[1]);
		dup2(opt.stdoutto == out::merged ? outp[1] : errp[1], 2);
		setup(opt);
		execvp(cargv[0], cargv.data());
		_exit(127);
	}
	close(outp[1]);
	close(errp[1]);
	return {pid, outp[0], errp[0]};
}

// Whether the process has ended; it is left to be waited for.
bool ended(pid_t pid)
{
	siginfo_t info = {};
	return waitid(P_PID, static_cast<id_t>(pid), &info,
	              WEXITED | WNOHANG | WNOWAIT) == 0 &&
	       info.si_pid != 0;
}

// Whether the process sleeps, as in a wait for its output.
bool sleeping(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
	std::string stat((std::istreambuf_iterator<char>(in)),
	                 std::istreambuf_iterator<char>());
	// The state follows the name, which is in parentheses and may hold
	// anything.
	size_t at = stat.rfind(')');
	return at != std::string::npos && stat.compare(at, 3, ") S") == 0;
}

// Whether the pipe at fd is as good as full: the last of its pages may be
// filled in part, so it may hold less than its size. The writer's next
// block of 128 KiB does not fit.
bool full(int fd)
{
	int held = 0;
	int size = fcntl(fd, F_GETPIPE_SZ);
	return ioctl(fd, FIONREAD, &held) == 0 && size > 0 &&
	       held > size - (64 << 10);
}

// Reads what c writes until it closes both pipes or it has hung, then waits
// for it to end.
result collect(const child &c, const options &opt)
{
	result r;
	auto now = std::chrono::steady_clock::now;
	auto deadline = now() + std::chrono::seconds(hanglimit);
	// The program must find its output full and wait on it: nothing is
	// read until it has filled the pipe and sleeps, or has ended. A pipe
	// as good as full may still take one more write, so its being full is
	// not enough: under an emulator, a reader that began then could keep
	// up with the writer for good.
	if (opt.stdoutto == out::nonblocking) {
		while (!(full(c.out) && sleeping(c.pid)) && !ended(c.pid) &&
		       now() < deadline)
			usleep(1000);
	}
	struct pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
	std::string *sinks[2] = {&r.out, &r.err};
	char buf[65536];
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		auto left =
		    std::chrono::duration_cast<std::chrono::milliseconds>(
		        deadline - now())
		        .count();
		if (left <= 0) {
			r.timedout = true;
			kill(c.pid, SIGKILL);
			break;
		}
		if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR)
			fail("poll");
		for (int i = 0; i < 2; i++) {
			if (fds[i].fd < 0 || fds[i].revents == 0)
				continue;
			ssize_t n = read(fds[i].fd, buf, sizeof buf);
			if (n > 0) {
				sinks[i]->append(buf, static_cast<size_t>(n));
			} else {
				if (i == 0)
					r.pipesize =
					    fcntl(fds[i].fd, F_GETPIPE_SZ);
				close(fds[i].fd);
				fds[i].fd = -1;
			}
		}
	}
	for (auto &f : fds)
		if (f.fd >= 0)
			close(f.fd);

	int status = 0;
	struct rusage ru = {};
	if (wait4(c.pid, &status, 0, &ru) < 0)
		fail("wait4");
	r.maxrsskib = ru.ru_maxrss;
	if (WIFEXITED(status))
		r.status = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		r.signal = WTERMSIG(status);
	return r;
}

} // namespace

fixture::fixture()
{
	char tmpl[] = "/tmp/rulelist-test-XXXXXX";
	if (mkdtemp(tmpl) == nullptr)
		fail("mkdtemp");
	dir = tmpl;
	if (live.empty())
		signal(SIGABRT, removelive);
	live.emplace_back(getpid(), &dir);
	// The unprivileged runs must be able to enter it.
	if (chmod(dir.c_str(), 0755) < 0)
		fail("chmod " + dir);
}

fixture::fixture(const files &fs) : fixture()
{
	for (const auto &[name, content] : fs)
		file(name, content);
}

fixture::~fixture()
{
	removeat(AT_FDCWD, dir.c_str());
	for (auto i = live.begin(); i != live.end(); ++i)
		if (i->second == &dir) {
			live.erase(i);
			break;
		}
}

std::string fixture::path(const std::string &name) const
{
	return dir + "/" + name;
}

void fixture::file(const std::string &name, const std::string &content,
                   unsigned mode) const
{
	std::string p = path(name);
	int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		fail("create " + p);
	writeall(fd, content, p);
	if (fchmod(fd, mode) < 0 || close(fd) < 0)
		fail("close " + p);
}

void fixture::append(const std::string &name, const std::string &content,
                     size_t times) const
{
	std::string p = path(name);
	int fd = open(p.c_str(), O_WRONLY | O_APPEND);
	if (fd < 0)
		fail("open " + p);
	for (size_t i = 0; i < times; i++)
		writeall(fd, content, p);
	if (close(fd) < 0)
		fail("close " + p);
}

void fixture::subdir(const std::string &name, unsigned mode) const
{
	if (mkdir(path(name).c_str(), mode) < 0 ||
	    chmod(path(name).c_str(), mode) < 0)
		fail("mkdir " + name);
}

void fixture::fifo(const std::string &name, unsigned mode) const
{
	if (mkfifo(path(name).c_str(), mode) < 0 ||
	    chmod(path(name).c_str(), mode) < 0)
		fail("mkfifo " + name);
}

void fixture::link(const std::string &target, const std::string &name) const
{
	if (symlink(target.c_str(), path(name).c_str()) < 0)
		fail("symlink " + name);
}

std::vector<std::string> fixture::order() const
{
	std::vector<std::string> names;
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		fail("opendir " + dir);
	while (struct dirent *e = readdir(d))
		names.emplace_back(e->d_name);
	closedir(d);
	return names;
}

result run(const std::vector<std::string> &args, const options &opt)
{
	result r = collect(start(args, opt), opt);
	r.command = RULELIST_BIN;
	for (const auto &a : args)
		r.command += " '" + a + "'";
	if (r.timedout)
		ADD_FAILURE()
		    << "timed out after " << hanglimit << " s: " << r.command;
	return r;
}

bool canrunasnobody()
{
	pid_t pid = fork();
	if (pid == 0) {
		int null = open("/dev/null", O_WRONLY);
		dup2(null, 1);
		dup2(null, 2);
		// The program itself, with no argument, which ends it with
		// status 2: an emulator that runs it must reach it as nobody.
		execlp("setpriv", "setpriv", "--reuid=nobody",
		       "--regid=nogroup", "--clear-groups", RULELIST_BIN,
		       nullptr);
		_exit(127);
	}
	int status = 0;
	return pid > 0 && waitpid(pid, &status, 0) == pid &&
	       WIFEXITED(status) && WEXITSTATUS(status) == 2;
}

std::string describe(const result &r)
{
	std::string s = r.command + ": exit status " + std::to_string(r.status);
	if (r.signal != 0)
		s += ", killed by signal " + std::to_string(r.signal);
	if (r.timedout)
		s += ", timed out after " + std::to_string(hanglimit) + " s";
	s += "\n--- stderr ---\n" + r.err + "--- stdout ---\n" + r.out;
	return s;
}

testing::AssertionResult same(const std::string &got, const std::string &want)
{
	if (got == want)
		return testing::AssertionSuccess();
	size_t at = 0;
	while (at < got.size() && at < want.size() && got[at] == want[at])
		at++;
	// From the start of the line that differs, and the two lines before,
	// but not from further back than a few hundred bytes.
	size_t from = at;
	for (int lines = 0; from > 0 && at - from < 200; from--)
		if (got[from - 1] == '\n' && ++lines == 3)
			break;
	size_t line = 1;
	for (size_t i = 0; i < from; i++)
		line += got[i] == '\n';
	// Bytes that are not printable ASCII are shown as \xNN, so that the
	// message is plain text, whatever the listing holds.
	auto excerpt = [from](const std::string &s) {
		constexpr size_t most = 400;
		std::string e;
		for (char c : s.substr(from, most)) {
			auto b = static_cast<unsigned char>(c);
			if (c == '\n' || (b >= 0x20 && b < 0x7f && c != '\\')) {
				e += c;
			} else {
				char hex[5];
				snprintf(hex, sizeof hex, "\\x%02x", b);
				e += hex;
			}
		}
		return e + (s.size() - from > most ? "[...]" : "[end]");
	};
	return testing::AssertionFailure()
	       << "got " << got.size() << " bytes, want " << want.size()
	       << "; they differ at byte " << at << ", from line " << line
	       << " (byte " << from << ") on:\n--- got ---\n"
	       << excerpt(got) << "\n--- want ---\n"
	       << excerpt(want);
}
