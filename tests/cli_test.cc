// Black-box tests: the built program on fixture directories, with its
// standard output, standard error and exit status compared exactly.

#include "cases.h"
#include "harness.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace
{

void expectrun(const result &r, const std::string &out, const std::string &err,
               int status)
{
	EXPECT_TRUE(same(r.out, out)) << r.command;
	EXPECT_TRUE(same(r.err, err)) << r.command;
	EXPECT_EQ(r.status, status) << describe(r);
}

// The listing of the named files, each holding "Area: x", in the order the
// directory yields them.
std::string listing(const fixture &f, const std::vector<std::string> &names)
{
	std::unordered_set<std::string> chosen(names.begin(), names.end());
	std::string s;
	for (const auto &n : f.order())
		if (chosen.count(n) != 0)
			s += areaof("x", n);
	return s;
}

TEST(Listing, EachCaseThroughTheProgram)
{
	for (const auto &c : listcases()) {
		for (const form &fm : forms(c)) {
			SCOPED_TRACE(fm.label);
			fixture f(files{{"t.rul", fm.content}});
			expectrun(run({f.dir}), c.listing, "", 0);
		}
	}
}

// The helpers fail where they are broken, so that a test that relies on
// them cannot pass by their fault.
TEST(Helpers, SameTellsEveryDifference)
{
	const struct {
		std::string got;
		std::string want;
		bool same;
	} cases[] = {
	    {"a\nb\n", "a\nb\n", true},
	    {"", "", true},
	    {"a\n", "a\nb\n", false},
	    {"a\nb\n", "a\n", false},
	    {"a\nb\n", "a\nc\n", false},
	    {"", "a", false},
	    {std::string("a\0b", 3), std::string("a\0c", 3), false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(static_cast<bool>(same(c.got, c.want)), c.same)
		    << "'" << c.got << "' against '" << c.want << "'";
	// A difference is told in plain text, whatever bytes the listings hold:
	// printable ASCII from the space to the tilde as it is, the rest as
	// \xNN, the backslash too. The bytes are UTF-8, so that a failure here
	// is readable even where the escapes are what broke.
	std::string said =
	    same(std::string("caf\xc3\xa9 ~\x7f\x1f\\\0\n", 12), "cafe\n")
	        .message();
	EXPECT_NE(said.find("caf\\xc3\\xa9 ~\\x7f\\x1f\\x5c\\x00\n"),
	          std::string::npos)
	    << said;
	EXPECT_TRUE(std::all_of(said.begin(), said.end(), [](char c) {
		return static_cast<unsigned char>(c) < 0x80;
	})) << said;
}

TEST(Helpers, RunTellsWhatTheProgramDid)
{
	fixture f(files{{"t.rul", "Area: x\n"}});
	result r = run({f.dir});
	EXPECT_EQ(r.out, areaof("x", "t.rul"));
	EXPECT_EQ(r.status, 0);
	// Any program takes more than this, and no memory test can pass
	// where the figure is never filled in.
	EXPECT_GT(r.maxrsskib, 100) << describe(r);
	r = run({});
	EXPECT_EQ(r.status, 2) << describe(r);
}

struct scancase {
	const char *label;
	std::function<void(const fixture &)> setup;
	std::vector<std::string> listed;
	std::string err; // "DIR" stands for the directory as given
	int status;
};

TEST(Scan, WhichEntriesAreRead)
{
	const std::string x = "Area: x\n";
	const std::vector<scancase> cases = {
	    {"names that hold .rul",
	     [&](const fixture &f) {
		     for (auto n :
		          {"general.rul", "general.rules", "general.rul.bak",
		           "general.rulez", "GENERAL.RUL", "general.Rul",
		           "general.ru", "general_rul", "readme", ".hidden.rul",
		           ".rul"})
			     f.file(n, x);
	     },
	     {"general.rul", "general.rules", "general.rul.bak",
	      "general.rulez"},
	     "",
	     0},
	    {"empty directory", [](const fixture &) {}, {}, "", 0},
	    {"no rules files",
	     [&](const fixture &f) { f.file("notes.txt", x); },
	     {},
	     "",
	     0},
	    {"names with spaces and a line feed are printed as they are",
	     [&](const fixture &f) {
		     f.file("two words.rul", x);
		     f.file("line\nfeed.rul", x);
	     },
	     {"two words.rul", "line\nfeed.rul"},
	     "",
	     0},
	    {"a name in upper case is printed as it is",
	     [&](const fixture &f) { f.file("Mixed Case.rul", x); },
	     {"Mixed Case.rul"},
	     "",
	     0},
	    {"a directory named like a rules file",
	     [&](const fixture &f) {
		     f.subdir("sub.rul");
		     f.file("a.rul", x);
	     },
	     {"a.rul"},
	     "",
	     0},
	    {"a FIFO with no writer",
	     [&](const fixture &f) {
		     f.fifo("pipe.rul");
		     f.file("a.rul", x);
	     },
	     {"a.rul"},
	     "",
	     0},
	    {"a device behind a link",
	     [&](const fixture &f) {
		     f.link("/dev/zero", "zero.rul");
		     f.file("a.rul", x);
	     },
	     {"a.rul"},
	     "",
	     0},
	    {"a link to a rules file is followed",
	     [&](const fixture &f) {
		     f.file("target.txt", x);
		     f.link("target.txt", "link.rul");
	     },
	     {"link.rul"},
	     "",
	     0},
	    {"a dangling link is passed over in silence",
	     [&](const fixture &f) {
		     f.link("nowhere", "gone.rul");
		     f.file("a.rul", x);
	     },
	     {"a.rul"},
	     "",
	     0},
	    {"a loop of links is reported and the scan goes on",
	     [&](const fixture &f) {
		     f.link("loop.rul", "loop.rul");
		     f.file("a.rul", x);
	     },
	     {"a.rul"},
	     "Error DIR/loop.rul: Too many levels of symbolic links\n",
	     1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		fixture f;
		c.setup(f);
		std::string err = c.err;
		if (auto at = err.find("DIR"); at != std::string::npos)
			err.replace(at, 3, f.dir);
		expectrun(run({f.dir}), listing(f, c.listed), err, c.status);
	}
}

TEST(Scan, FollowsTheDirectoryOrder)
{
	fixture f;
	std::vector<std::string> names;
	for (char c = 'a'; c <= 'z'; c++)
		names.push_back(std::string(1, c) + ".rul");
	for (const auto &n : names)
		f.file(n, "Area: x\n");
	std::vector<std::string> order = f.order();
	order.erase(
	    std::remove_if(order.begin(), order.end(),
	                   [](const std::string &n) { return n[0] == '.'; }),
	    order.end());
	if (order == names)
		GTEST_SKIP() << "this file system yields names sorted";
	expectrun(run({f.dir}), listing(f, names), "", 0);
}

TEST(Scan, HundredThousandEntries)
{
	fixture f;
	std::vector<std::string> names;
	for (int i = 0; i < 100000; i++) {
		names.push_back("r" + std::to_string(i) + ".rul");
		f.file(names.back(), "Area: x\n");
	}
	expectrun(run({f.dir}), listing(f, names), "", 0);
}

// Makes the entry that fails, "loop.rul", and files that list "Area: x"
// until some of them come before it in the directory's order and some
// after, so that a scan that stops at a failure, or a message that jumps
// ahead of the listing, shows whatever order the file system gives.
std::vector<std::string> aroundloop(const fixture &f)
{
	f.link("loop.rul", "loop.rul");
	std::vector<std::string> names;
	for (int i = 0; i < 1000; i++) {
		names.push_back("f" + std::to_string(i) + ".rul");
		f.file(names.back(), "Area: x\n");
		std::vector<std::string> order = f.order();
		auto loop = std::find(order.begin(), order.end(), "loop.rul");
		auto rul = [](const std::string &n) { return n[0] == 'f'; };
		if (std::any_of(order.begin(), loop, rul) &&
		    std::any_of(loop, order.end(), rul))
			return names;
	}
	ADD_FAILURE() << "no file came after loop.rul in " << f.dir;
	return names;
}

// The listing and the messages in the order a terminal shows them.
std::string merged(const fixture &f, const std::string &dir)
{
	std::string s;
	for (const auto &n : f.order()) {
		if (n == "loop.rul")
			s += "Error " + dir +
			     "/loop.rul: Too many levels of "
			     "symbolic links\n";
		else if (n[0] != '.')
			s += areaof("x", n);
	}
	return s;
}

TEST(Scan, GoesOnAfterAFileThatFails)
{
	fixture f;
	std::vector<std::string> names = aroundloop(f);
	expectrun(run({f.dir}), listing(f, names),
	          "Error " + f.dir +
	              "/loop.rul: Too many levels of "
	              "symbolic links\n",
	          1);
	// Each message comes after the listing lines that came before it.
	options opt;
	opt.stdoutto = out::merged;
	expectrun(run({f.dir}, opt), merged(f, f.dir), "", 1);
}

// A message goes out after all that the listing's buffer holds, however
// full: here the listing before it ends at every few bytes around the
// blocks of 128 KiB that the manual says it is written in.
TEST(Scan, AMessageAfterAFullBuffer)
{
	constexpr size_t block = size_t{128} << 10;
	fixture f;
	aroundloop(f);
	std::vector<std::string> order = f.order();
	auto loop = std::find(order.begin(), order.end(), "loop.rul");
	auto first =
	    std::find_if(order.begin(), loop,
	                 [](const std::string &n) { return n[0] == 'f'; });
	ASSERT_NE(first, loop);
	for (auto n = first + 1; n != loop; ++n)
		if ((*n)[0] == 'f')
			f.file(*n, "");
	std::string after;
	for (auto n = loop + 1; n != order.end(); ++n)
		if ((*n)[0] == 'f')
			after += areaof("x", *n);
	const std::string message =
	    "Error " + f.dir + "/loop.rul: Too many levels of symbolic links\n";
	options opt;
	opt.stdoutto = out::merged;
	// Lines of 4 KiB, which the buffer takes, and one of what is left.
	const std::string line = "Topic: " + std::string(4000, 'x') + "\n";
	for (size_t len = block - 300; len <= block + 20; len += 7) {
		size_t lines = len / line.size() - 1;
		size_t rest = len - (lines * line.size()) - 8;
		std::string content;
		for (size_t i = 0; i < lines; i++)
			content += line;
		content += "Topic: " + std::string(rest, 'x') + "\n";
		// Its listing is itself, len bytes.
		f.file(*first, content);
		expectrun(run({f.dir}, opt), content + message + after, "", 1);
	}
}

// A directory named with or without its "/" names its files the same way.
TEST(Scan, ArgumentForms)
{
	fixture f;
	std::vector<std::string> names = aroundloop(f);
	options opt;
	opt.stdoutto = out::merged;
	std::string want = merged(f, f.dir);
	expectrun(run({f.dir}, opt), want, "", 1);
	expectrun(run({f.dir + "/"}, opt), want, "", 1);
	expectrun(run({f.dir, "/nonexistent", "more"}, opt), want, "", 1);
}

TEST(Scan, LongPaths)
{
	fixture f;
	std::string rel;
	for (char c : {'a', 'b', 'c'}) {
		rel += std::string(200, c) + "/";
		f.subdir(rel);
	}
	std::string name = std::string(240, 'n') + ".rul";
	f.file(rel + name, "Area: deep\n");
	std::string dir = f.path(rel);
	ASSERT_GT(dir.size(), 600U);
	expectrun(run({dir}), "Area: deep\nFile: " + name + "\n", "", 0);
}

// The directory as given, of every length around the system's limit, with
// and without its "/": slashes in a row name the same directory. The system
// takes a path shorter than PATH_MAX bytes, and nothing longer is copied.
TEST(Scan, PathsAroundPathMax)
{
	fixture f(files{{"t.rul", "Area: x\n"}});
	const std::string listed = areaof("x");
	const std::string toolong = "Error : File name too long\n";
	const struct {
		size_t len;
		const char *end; // the path's last byte: "/" or "."
		std::string out;
		std::string err;
		int status;
	} cases[] = {
	    {PATH_MAX - 2, ".", listed, "", 0},
	    {PATH_MAX - 1, ".", listed, "", 0},
	    {PATH_MAX - 1, "/", listed, "", 0},
	    {PATH_MAX, ".", "", toolong, 2},
	    {PATH_MAX, "/", "", toolong, 2},
	    {PATH_MAX + 1, ".", "", toolong, 2},
	    {PATH_MAX + 10, ".", "", toolong, 2},
	};
	for (const auto &c : cases) {
		std::string dir = f.dir;
		dir += std::string(c.len - dir.size() - 1, '/') + c.end;
		ASSERT_EQ(dir.size(), c.len);
		SCOPED_TRACE(std::to_string(c.len) + " bytes, ending in " +
		             c.end);
		expectrun(run({dir}), c.out, c.err, c.status);
	}
}

TEST(Errors, CommandLineAndDirectory)
{
	fixture f(files{{"file.rul", "Area: x\n"}});
	struct {
		const char *label;
		std::vector<std::string> args;
		std::string err;
	} cases[] = {
	    {"no argument", {}, ""},
	    {"an empty argument", {""}, ""},
	    {"an empty argument and more", {"", f.dir}, ""},
	    {"no such directory",
	     {f.path("missing")},
	     "Error : No such file or directory\n"},
	    {"not a directory",
	     {f.path("file.rul")},
	     "Error : Not a directory\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		expectrun(run(c.args), "", c.err, 2);
	}
}

// Root reads files whatever their mode, so these run as nobody.
TEST(Errors, UnreadableFileAndDirectory)
{
	options opt;
	if (geteuid() == 0) {
		if (!canrunasnobody())
			GTEST_SKIP()
			    << "setpriv cannot run the program as nobody";
		opt.asnobody = true;
	}
	fixture f;
	f.file("a.rul", "Area: a\n");
	f.file("b.rul", "Area: b\n", 0);
	f.file("c.rul", "Area: c\n");
	f.subdir("closed");
	f.file("closed/x.rul", "Area: x\n");
	ASSERT_EQ(chmod(f.path("closed").c_str(), 0), 0);

	std::string out;
	for (const auto &n : f.order())
		if (n == "a.rul" || n == "c.rul")
			out +=
			    "Area: " + n.substr(0, 1) + "\nFile: " + n + "\n";
	expectrun(run({f.dir}, opt), out,
	          "Error " + f.dir + "/b.rul: Permission denied\n", 1);
	expectrun(run({f.path("closed")}, opt), "",
	          "Error : Permission denied\n", 2);

	// A directory that may be listed but not searched: what it says of
	// its entries is all there is to know of those that are not files.
	fixture g;
	g.subdir("sub.rul");
	g.fifo("pipe.rul");
	g.file("file.rul", "Area: x\n");
	ASSERT_EQ(chmod(g.dir.c_str(), 0444), 0);
	expectrun(run({g.dir}, opt), "",
	          "Error " + g.dir + "/file.rul: Permission denied\n", 1);
}

TEST(Errors, StandardOutput)
{
	fixture f(files{{"a.rul", "Area: a\n"}, {"b.rul", "Topic: b\n"}});
	struct {
		const char *label;
		out to;
		bool ignoresigpipe;
		std::string err;
		int status;
		int signal;
	} cases[] = {
	    {"disk full", out::devfull, false,
	     "Error writing standard output: No space left on device\n", 2, 0},
	    {"closed", out::closed, false,
	     "Error writing standard output: Bad file descriptor\n", 2, 0},
	    {"reader gone", out::brokenpipe, false, "", -1, SIGPIPE},
	    {"reader gone, SIGPIPE ignored", out::brokenpipe, true, "", 2, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		options opt;
		opt.stdoutto = c.to;
		opt.ignoresigpipe = c.ignoresigpipe;
		result r = run({f.dir}, opt);
		EXPECT_EQ(r.err, c.err) << describe(r);
		EXPECT_EQ(r.status, c.status) << describe(r);
		EXPECT_EQ(r.signal, c.signal) << describe(r);
	}
}

// Once standard output has failed, nothing more of the listing can get out:
// the files after the failing write, in the directory's order, are not
// read, and those among them that cannot be read bring no message. The
// listing of big.rul is larger than the output's buffer, so the write
// fails while it is listed.
TEST(Errors, NothingIsReadOnceTheOutputFails)
{
	fixture f;
	f.file("big.rul", "");
	f.append("big.rul", "Area: x\n", 20000);
	auto loop = [](const std::string &n) {
		return n.rfind("loop", 0) == 0;
	};
	for (int i = 0; i < 1000; i++) {
		std::string name = "loop" + std::to_string(i) + ".rul";
		f.link(name, name);
		std::vector<std::string> order = f.order();
		auto big = std::find(order.begin(), order.end(), "big.rul");
		if (std::count_if(big, order.end(), loop) >= 3)
			break;
	}
	std::string err;
	std::vector<std::string> order = f.order();
	auto big = std::find(order.begin(), order.end(), "big.rul");
	ASSERT_GE(std::count_if(big, order.end(), loop), 3)
	    << "too few unreadable entries after big.rul in " << f.dir;
	for (auto n = order.begin(); n != big; ++n)
		if (loop(*n))
			err += "Error " + f.dir + "/" + *n +
			       ": Too many levels of symbolic links\n";
	options opt;
	opt.stdoutto = out::devfull;
	expectrun(run({f.dir}, opt), "",
	          err + "Error writing standard output: No space left on "
	                "device\n",
	          2);
}

// Nor is more of the file in hand read: its read error, which comes after
// the failing write, brings no message. Nor does a close of standard output
// that fails too take the place of the write's error.
TEST(Errors, NothingMoreOfAFileIsReadOnceTheOutputFails)
{
	fixture f;
	f.file("big.rul", "");
	f.append("big.rul", "Area: x\n", 40000);
	for (const char *fault : {"read@300000:EIO?", "close-stdout:EIO?"}) {
		SCOPED_TRACE(fault);
		options opt;
		opt.stdoutto = out::devfull;
		opt.fault = fault;
		expectrun(
		    run({f.dir}, opt), "",
		    "Error writing standard output: No space left on device\n",
		    2);
	}
}

// Each entry that is refused once it is opened is closed again: here there
// are many more of them than the program may hold open at once.
TEST(Errors, RefusedEntriesAreClosed)
{
	constexpr int entries = 64;
	enum entry { outputlink, file, fifo };
	const struct {
		const char *label;
		entry e;
		const char *fault;
		std::string says; // for each entry, "" for nothing
		int status;
	} cases[] = {
	    {"the output itself", outputlink, "", "input file is output file",
	     1},
	    {"a failed look once opened", file, "fstat-every:EIO",
	     "Input/output error", 1},
	    {"not regular once opened", fifo, "readdir:DT_REG", "", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		fixture f(files{{"listing", ""}});
		for (int i = 0; i < entries; i++) {
			std::string name = "e" + std::to_string(i) + ".rul";
			if (c.e == outputlink)
				f.link("listing", name);
			else if (c.e == file)
				f.file(name, "");
			else
				f.fifo(name);
		}
		std::string err;
		for (const auto &n : f.order())
			if (n.rfind("e", 0) == 0 && !c.says.empty())
				err += "Error " + f.dir + "/" + n + ": " +
				       c.says + "\n";
		options opt;
		opt.stdoutto = out::append;
		opt.stdoutfile = f.path("listing");
		opt.fault = c.fault;
		opt.maxfiles = 16;
		expectrun(run({f.dir}, opt), "", err, c.status);
	}
}

// Failures that network and FUSE file systems give and local ones do not,
// given by the fault library, each on the same file. "FILE" in err stands
// for the message's start for that file.
struct fsfault {
	const char *label;
	const char *fault;
	std::string out;
	std::string err;
	int status;
};

void PrintTo(const fsfault &c, std::ostream *os)
{
	*os << c.fault;
}

class FileSystems : public testing::TestWithParam<fsfault>
{
};

const std::string wholefile =
    "Area: abcdef\nFile: t.rul\nTopic: xyz\nPerm: p\n";

TEST_P(FileSystems, SayWhatLocalOnesDoNot)
{
	const fsfault &c = GetParam();
	fixture f(
	    files{{"t.rul", "area: abcdef\ntopic: xyz\nPermission: p\n"}});
	std::string err = c.err;
	if (auto at = err.find("FILE"); at != std::string::npos)
		err.replace(at, 4, "Error " + f.dir + "/t.rul:");
	options opt;
	opt.fault = c.fault;
	expectrun(run({f.dir}, opt), c.out, err, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FileSystems,
    testing::Values(
        fsfault{"CloseFails", "close-stdout:EIO", wholefile,
                "Error writing standard output: Input/output error\n", 2},
        fsfault{"CloseFindsTheDiskFull", "close-stdout:ENOSPC", wholefile,
                "Error writing standard output: No space left on device\n", 2},
        fsfault{"WriteTakesNothing", "write:zero", "",
                "Error writing standard output: No space left on device\n", 2},
        fsfault{"ReadSaysEAGAIN", "read:EAGAIN", wholefile, "", 0},
        fsfault{"ReadIsInterrupted", "read:EINTR", wholefile, "", 0},
        fsfault{"ReadIsInterruptedTwice", "read-twice:EINTR", wholefile, "", 0},
        fsfault{"ReadIsShort", "read:short", wholefile, "", 0},
        // A file system that answers every read without blocking with
        // EAGAIN is read with blocking reads; one that says EAGAIN to
        // those too fails like any other.
        fsfault{"NonBlockingReadsSayEAGAIN", "read-nonblocking:EAGAIN",
                wholefile, "", 0},
        fsfault{"EveryReadSaysEAGAIN", "read-every:EAGAIN", "",
                "FILE Resource temporarily unavailable\n", 1},
        // Only the lines read whole before a failed read are listed.
        fsfault{"ReadFailsInTheFirstLine", "read@9:EIO", "",
                "FILE Input/output error\n", 1},
        fsfault{"ReadFailsInTheSecondLine", "read@19:EIO",
                "Area: abcdef\nFile: t.rul\n", "FILE Input/output error\n", 1},
        fsfault{"ReadFailsInTheThirdLine", "read@24:EIO",
                "Area: abcdef\nFile: t.rul\nTopic: xyz\n",
                "FILE Input/output error\n", 1},
        fsfault{"ReaddirFails", "readdir:EIO", "",
                "Error : Input/output error\n", 1},
        fsfault{"FileGoneBeforeItsOpen", "openat:ENOENT", "", "", 0},
        // What sockets answer, and a regular file must not.
        fsfault{"OpenSaysNoSuchDevice", "openat:ENXIO", "",
                "FILE No such device or address\n", 1},
        fsfault{"LookAtTheOpenFileFails", "fstat:EIO", "",
                "FILE Input/output error\n", 1},
        // The library says so when what it was asked for never came.
        fsfault{"FaultNeverGiven", "readdir:DT_REG", wholefile,
                "fault library: RULELIST_FAULT=readdir:DT_REG was never "
                "given\n",
                125}),
    [](const testing::TestParamInfo<fsfault> &i) { return i.param.label; });

// A value too long for the output buffer has gone out in part when a read
// fails: its line ends where the data read ended.
TEST(Errors, ReadFailsInALongValue)
{
	fixture f(files{{"t.rul", "Area: " + std::string(199994, 'V') +
	                              "\nTopic: after\n"}});
	options opt;
	opt.fault = "read@200000:EIO";
	expectrun(run({f.dir}, opt),
	          "Area: " + std::string(199994, 'v') + "\nFile: t.rul\n",
	          "Error " + f.dir + "/t.rul: Input/output error\n", 1);
}

// Nothing after a separator is read, nor is a failure to read it an error,
// even when it comes in the same read as the separator.
TEST(Errors, ReadFailsAfterASeparator)
{
	fixture f(files{{"t.rul", "area: a\n----------\n" +
	                              std::string(1000, 'x') + "\n"}});
	options opt;
	opt.fault = "read@50:EIO";
	expectrun(run({f.dir}, opt), "Area: a\nFile: t.rul\n", "", 0);
}

// An entry swapped for a FIFO after the directory said it was a regular
// file is opened without blocking and passed over unread, though a writer
// holds it open with a line waiting. Should the line be read all the same,
// the writer goes, so that the program sees the end of the FIFO and lists
// the line, rather than waiting for more until the test times out.
TEST(Errors, EntrySwappedForAFifo)
{
	fixture f(files{{"a.rul", "Area: x\n"}});
	f.fifo("b.rul");
	int writer = open(f.path("b.rul").c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_GE(writer, 0) << strerror(errno);
	ASSERT_EQ(write(writer, "Area: fifo\n", 11), 11);
	std::atomic<bool> done{false};
	std::atomic<bool> read{false};
	std::thread watch([&] {
		int waiting = 11;
		while (!done && waiting > 0 &&
		       ioctl(writer, FIONREAD, &waiting) == 0)
			usleep(1000);
		read = waiting == 0;
		close(writer);
	});
	options opt;
	opt.fault = "readdir:DT_REG";
	result r = run({f.dir}, opt);
	done = true;
	watch.join();
	EXPECT_FALSE(read) << "the FIFO was read";
	expectrun(r, areaof("x", "a.rul"), "", 0);
}

// Nor does it wait for a writer: the fault library ends a program that
// opens a FIFO in a way that would.
TEST(Errors, EntrySwappedForAFifoWithNoWriter)
{
	fixture f(files{{"a.rul", "Area: x\n"}});
	f.fifo("b.rul");
	options opt;
	opt.fault = "readdir:DT_REG";
	expectrun(run({f.dir}, opt), areaof("x", "a.rul"), "", 0);
}

// Nothing is lost when nothing was written to a standard output that was
// never open; when something was, it is said once.
TEST(Errors, StandardOutputNeverOpen)
{
	fixture empty;
	fixture f(files{{"t.rul", "Area: x\n"}});
	options opt;
	opt.stdoutto = out::closed;
	expectrun(run({empty.dir}, opt), "", "", 0);
	expectrun(run({f.dir}, opt), "",
	          "Error writing standard output: Bad file descriptor\n", 2);
}

// A non-blocking output that is full is waited for; when the wait itself
// fails, that is the output's failure, but a wait that a signal interrupts
// is taken up again.
TEST(Errors, WaitForTheOutput)
{
	fixture f(files{{"t.rul", ""}});
	const std::string line = "Topic: " + std::string(50, 'v') + "\n";
	f.append("t.rul", line, 60000);
	std::string whole;
	for (int i = 0; i < 60000; i++)
		whole += line;
	const struct {
		const char *fault;
		bool listed;
		std::string err;
		int status;
	} cases[] = {
	    {"poll:ENOMEM", false,
	     "Error writing standard output: Cannot allocate memory\n", 2},
	    {"poll:EINTR", true, "", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fault);
		options opt;
		opt.stdoutto = out::nonblocking;
		opt.fault = c.fault;
		result r = run({f.dir}, opt);
		EXPECT_EQ(r.err, c.err) << describe(r);
		EXPECT_EQ(r.status, c.status) << describe(r);
		if (c.listed) {
			EXPECT_TRUE(same(r.out, whole));
		}
	}
}

// A request the fault library cannot give is refused before the program
// runs, rather than taken for no failure at all.
TEST(Errors, FaultRequestsAreChecked)
{
	fixture f(files{{"t.rul", "Area: x\n"}});
	const struct {
		const char *fault;
		const char *why;
	} cases[] = {
	    {"reed@5:EIO", "no such call"},
	    {"bogus:EIO", "no such call"},
	    {"read:EBOGUS", "no such failure"},
	    {"readdir:short", "no such failure"},
	    {"read", "no failure named"},
	    {"read@abc:EIO", "the count is not a number"},
	    {"read@-1:EIO", "the count is not a number"},
	    {"read@5x:EIO", "the count is not a number"},
	    {"read@:EIO", "the count is not a number"},
	    {"readdir@3:EIO", "only read takes a count"},
	    {"read@5:short", "no such failure"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fault);
		options opt;
		opt.fault = c.fault;
		expectrun(run({f.dir}, opt), "",
		          std::string("fault library: cannot give ") + c.fault +
		              ": " + c.why + "\n",
		          125);
	}
}

// A reader that collected lines would need at least the 63 MiB between the
// two. The slack allows for what the test itself holds when it forks, and
// for an emulator's own memory, which grows with the code it has run.
TEST(Limits, MemoryDoesNotGrowWithTheLine)
{
	auto peak = [](size_t mib) {
		fixture f;
		f.file("big.rul", "Topic: ");
		f.append("big.rul", std::string(1 << 20, 'v'), mib);
		options opt;
		opt.stdoutto = out::devnull;
		result r = run({f.dir}, opt);
		EXPECT_EQ(r.status, 0) << describe(r);
		return r.maxrsskib;
	};
	long small = peak(1);
	long big = peak(64);
	EXPECT_LT(big, small + 16384) << "1 MiB line: " << small
	                              << " KiB, 64 MiB line: " << big << " KiB";
}

// Entries that are not regular files are passed over before they are
// opened: opening one could block, wake a writer, or fail. Where the
// directory calls one a regular file, as it may of an entry swapped after
// it was listed, it is passed over once opened (Errors.EntrySwappedForAFifo),
// or where it cannot be opened for what it is.
struct oddentry {
	const char *label;
	bool asnobody; // the entry is unreadable, which root does not see
	// Makes odd.rul; returns why the row cannot run here, or "".
	std::string (*make)(const fixture &f, pid_t &writer);
	const char *fault = ""; // for the fault library (harness.h)
};

void PrintTo(const oddentry &e, std::ostream *os)
{
	*os << e.label;
}

class NotRegular : public testing::TestWithParam<oddentry>
{
};

std::string makesocket(const fixture &f, pid_t &)
{
	struct sockaddr_un sa = {};
	sa.sun_family = AF_UNIX;
	std::string p = f.path("odd.rul");
	if (p.size() >= sizeof sa.sun_path)
		return "the socket path is too long";
	memcpy(sa.sun_path, p.c_str(), p.size() + 1);
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	bool ok = fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr *>(&sa),
	                          sizeof sa) == 0;
	std::string why = ok ? "" : std::string("socket: ") + strerror(errno);
	close(fd);
	return why;
}

// A writer blocked in open() until a reader comes; it dies of SIGPIPE if
// the reader goes away again.
std::string makewriter(const fixture &f, pid_t &writer)
{
	f.fifo("odd.rul");
	std::string p = f.path("odd.rul");
	writer = fork();
	if (writer == 0) {
		int fd = open(p.c_str(), O_WRONLY);
		if (fd >= 0)
			(void)!write(fd, "x", 1);
		_exit(0);
	}
	// Wait until it sleeps in the open, which is all it does.
	for (;;) {
		std::ifstream stat("/proc/" + std::to_string(writer) + "/stat");
		std::string pid, comm, state;
		stat >> pid >> comm >> state;
		if (state == "S")
			return "";
		if (state.empty() || state == "Z")
			return "the writer ended before it opened the FIFO";
		usleep(10000);
	}
}

std::string makedevice(const fixture &f, pid_t &)
{
	if (mknod(f.path("odd.rul").c_str(), S_IFCHR | 0644, makedev(240, 0)) <
	    0)
		return std::string("mknod: ") + strerror(errno);
	return "";
}

TEST_P(NotRegular, ListsNothingAndIsNoError)
{
	const oddentry &c = GetParam();
	options opt;
	if (c.asnobody && geteuid() == 0) {
		if (!canrunasnobody())
			GTEST_SKIP()
			    << "setpriv cannot run the program as nobody";
		opt.asnobody = true;
	}
	fixture f(files{{"a.rul", "Area: x\n"}, {"b.rul", "Area: x\n"}});
	pid_t writer = -1;
	std::string why = c.make(f, writer);
	if (!why.empty())
		GTEST_SKIP() << why;
	opt.fault = c.fault;
	expectrun(run({f.dir}, opt), listing(f, {"a.rul", "b.rul"}), "", 0);
	if (writer > 0) {
		int status = 0;
		EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0)
		    << "the writer was woken and ended";
		kill(writer, SIGKILL);
		waitpid(writer, &status, 0);
	}
}

INSTANTIATE_TEST_SUITE_P(
    Edges, NotRegular,
    testing::Values(oddentry{"Socket", false, makesocket},
                    oddentry{"SocketSaidRegular", false, makesocket,
                             "readdir:DT_REG"},
                    oddentry{"FifoWithWaitingWriter", false, makewriter},

                    oddentry{"UnreadableDirectory", true,
                             [](const fixture &f, pid_t &) {
	                             f.subdir("odd.rul", 0);
	                             return std::string();
                             }},
                    oddentry{"UnreadableFifo", true,
                             [](const fixture &f, pid_t &) {
	                             f.fifo("odd.rul", 0);
	                             return std::string();
                             }},
                    oddentry{"CharacterDeviceMadeByRoot", false, makedevice}),
    [](const testing::TestParamInfo<oddentry> &i) { return i.param.label; });

// Standard output appended to one of the rules files: reading it would feed
// the listing back into itself. The listing of a.rul is larger than an
// output block, so the file grows while it could be read. The size limit
// stops a run that never ends before it fills the disk.
TEST(Edges, OutputIsOneOfTheInputs)
{
	fixture f;
	f.file("a.rul", "");
	f.append("a.rul", "Area: x\n", 20000);
	f.file("b.rul", "Topic: b\n");
	f.file("all.rules", "Area: self\n");
	options opt;
	opt.stdoutto = out::append;
	opt.stdoutfile = f.path("all.rules");
	opt.maxfilesize = 8 << 20;
	result r = run({f.dir}, opt);

	std::string want = "Area: self\n";
	for (const auto &n : f.order()) {
		if (n == "a.rul")
			for (int i = 0; i < 20000; i++)
				want += areaof("x", "a.rul");
		if (n == "b.rul")
			want += "Topic: b\n";
	}
	std::ifstream in(f.path("all.rules"), std::ios::binary);
	std::stringstream got;
	got << in.rdbuf();
	EXPECT_TRUE(same(got.str(), want)) << "all.rules\n" << describe(r);
	EXPECT_EQ(r.err,
	          "Error " + f.dir + "/all.rules: input file is output file\n");
	EXPECT_EQ(r.status, 1) << describe(r);
}

// Files of two file systems may have the same inode number: a rules file
// is the output only where its device is the same too. Here each rules file
// has the output's inode number, on another device.
TEST(Edges, OutputsInodeNumberOnAnotherDevice)
{
	fixture f(files{{"a.rul", "Area: x\n"}, {"b.rul", "Area: x\n"}});
	fixture o(files{{"listing", ""}});
	options opt;
	opt.stdoutto = out::append;
	opt.stdoutfile = o.path("listing");
	opt.fault = "fstat:outputino";
	result r = run({f.dir}, opt);
	std::ifstream in(o.path("listing"), std::ios::binary);
	std::stringstream got;
	got << in.rdbuf();
	EXPECT_TRUE(same(got.str(), listing(f, {"a.rul", "b.rul"})));
	EXPECT_EQ(r.err, "") << describe(r);
	EXPECT_EQ(r.status, 0) << describe(r);
}

// A pipe is widened for the listing's large blocks, to the most that an
// ordinary user may ask for.
TEST(Edges, PipeIsWidened)
{
	constexpr int widened = 1 << 20;
	std::ifstream max("/proc/sys/fs/pipe-max-size");
	int most = 0;
	max >> most;
	if (geteuid() != 0 && most < widened)
		GTEST_SKIP() << "pipes here may hold only " << most << " bytes";
	fixture f(files{{"t.rul", "Area: x\n"}});
	result r = run({f.dir});
	EXPECT_TRUE(same(r.out, areaof("x"))) << describe(r);
	EXPECT_EQ(r.pipesize, widened);
}

// Makes directories below f.dir until its path is len bytes long, each
// relative to the one before, since calls on the whole path fail past
// PATH_MAX. Returns the path and leaves the last directory open in fd.
std::string deepdir(const fixture &f, size_t len, int &fd)
{
	std::string path = f.dir;
	fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
	while (fd >= 0 && path.size() < len) {
		size_t left = len - path.size();
		// Leave either nothing or room for a "/" and a name.
		size_t n = left <= 201 ? left - 1 : left - 201 >= 2 ? 200 : 100;
		std::string name(n, 'd');
		int next = -1;
		if (mkdirat(fd, name.c_str(), 0755) == 0)
			next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
		close(fd);
		fd = next;
		path += "/" + name;
	}
	return path;
}

TEST(Edges, PathsUpToTheSystemsLimits)
{
	const struct {
		const char *label;
		size_t dirlen;
		size_t namelen;
	} cases[] = {
	    {"a directory path of PATH_MAX - 1 bytes", PATH_MAX - 1, 5},
	    {"a long name in a directory path of 4,038 bytes", 4038, 244},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		fixture f;
		int fd = -1;
		std::string dir = deepdir(f, c.dirlen, fd);
		ASSERT_GE(fd, 0) << strerror(errno);
		ASSERT_EQ(dir.size(), c.dirlen);
		std::string name = std::string(c.namelen - 4, 'n') + ".rul";
		int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
		ASSERT_GE(file, 0) << strerror(errno);
		ASSERT_EQ(write(file, "Area: deep\n", 11), 11);
		close(file);
		close(fd);
		expectrun(run({dir}), "Area: deep\nFile: " + name + "\n", "",
		          0);
	}
}

// A parent with an event loop may hand over a non-blocking pipe. The listing
// is larger than the widened pipe, which is read only once it is full.
TEST(Edges, NonBlockingOutput)
{
	fixture f(files{{"t.rul", ""}});
	f.append("t.rul", "Topic: " + std::string(50, 'v') + "\n", 60000);
	options opt;
	opt.stdoutto = out::nonblocking;
	std::string want;
	for (int i = 0; i < 60000; i++)
		want += "Topic: " + std::string(50, 'v') + "\n";
	expectrun(run({f.dir}, opt), want, "", 0);
}

} // namespace
