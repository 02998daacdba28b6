// Black-box tests: the built program on fixture directories, with its
// standard output, standard error and exit status compared exactly.

#include "cases.h"
#include "harness.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>
#include <unordered_set>

namespace
{

void expect_run(const result &r, const std::string &out, const std::string &err,
                int status)
{
	EXPECT_EQ(r.out, out) << describe(r);
	EXPECT_EQ(r.err, err) << describe(r);
	EXPECT_EQ(r.status, status) << describe(r);
}

std::string areax(const std::string &name)
{
	return "Area: x\nFile: " + name + "\n";
}

// The listing of the named files, each holding "Area: x", in the order the
// directory yields them.
std::string listing(const fixture &f, const std::vector<std::string> &names)
{
	std::unordered_set<std::string> chosen(names.begin(), names.end());
	std::string s;
	for (const auto &n : f.order())
		if (chosen.count(n) != 0)
			s += areax(n);
	return s;
}

TEST(Listing, EachCaseThroughTheProgram)
{
	for (const auto &c : listcases()) {
		SCOPED_TRACE(c.label);
		fixture f(files{{"t.rul", c.content}});
		expect_run(run({f.dir}), c.listing, "", 0);
	}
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
		           "readme", ".hidden.rul", ".rul"})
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
		expect_run(run({f.dir}), listing(f, c.listed), err, c.status);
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
	expect_run(run({f.dir}), listing(f, names), "", 0);
}

TEST(Scan, HundredThousandEntries)
{
	fixture f;
	std::vector<std::string> names;
	for (int i = 0; i < 100000; i++) {
		names.push_back("r" + std::to_string(i) + ".rul");
		f.file(names.back(), "Area: x\n");
	}
	result r = run({f.dir});
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	EXPECT_TRUE(r.out == listing(f, names))
	    << "listing of " << r.out.size() << " bytes";
}

TEST(Scan, ArgumentForms)
{
	fixture f(files{{"a.rul", "Area: x\n"}, {"b.rul", "Area: x\n"}});
	std::string out = listing(f, {"a.rul", "b.rul"});
	expect_run(run({f.dir}), out, "", 0);
	expect_run(run({f.dir + "/"}), out, "", 0);
	expect_run(run({f.dir, "/nonexistent", "more"}), out, "", 0);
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
	expect_run(run({dir}), "Area: deep\nFile: " + name + "\n", "", 0);

	std::string huge(PATH_MAX + 10, 'x');
	expect_run(run({huge}), "", "Error : File name too long\n", 2);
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
		expect_run(run(c.args), "", c.err, 2);
	}
}

// Root reads files whatever their mode, so these run as nobody.
TEST(Errors, UnreadableFileAndDirectory)
{
	options opt;
	if (geteuid() == 0) {
		if (!can_run_as_nobody())
			GTEST_SKIP() << "cannot run as nobody with setpriv";
		opt.as_nobody = true;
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
	expect_run(run({f.dir}, opt), out,
	           "Error " + f.dir + "/b.rul: Permission denied\n", 1);
	expect_run(run({f.path("closed")}, opt), "",
	           "Error : Permission denied\n", 2);
}

TEST(Errors, StandardOutput)
{
	fixture f(files{{"a.rul", "Area: a\n"}, {"b.rul", "Topic: b\n"}});
	struct {
		const char *label;
		out to;
		bool ignore_sigpipe;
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
		opt.stdout_to = c.to;
		opt.ignore_sigpipe = c.ignore_sigpipe;
		result r = run({f.dir}, opt);
		EXPECT_EQ(r.err, c.err) << describe(r);
		EXPECT_EQ(r.status, c.status) << describe(r);
		EXPECT_EQ(r.signal, c.signal) << describe(r);
	}
}

// A reader that collected lines would need at least the 63 MiB between the
// two. The slack allows for what the test itself holds when it forks.
TEST(Limits, MemoryDoesNotGrowWithTheLine)
{
	auto peak = [](size_t mib) {
		fixture f;
		f.file("big.rul", "Topic: ");
		f.append("big.rul", std::string(1 << 20, 'v'), mib);
		options opt;
		opt.stdout_to = out::devnull;
		result r = run({f.dir}, opt);
		EXPECT_EQ(r.status, 0) << describe(r);
		return r.maxrss_kib;
	};
	long small = peak(1);
	long big = peak(64);
	EXPECT_LT(big, small + 4096) << "1 MiB line: " << small
	                             << " KiB, 64 MiB line: " << big << " KiB";
}

} // namespace
