// The reader on its own: every listing case through read sizes small enough
// to cut lines, keywords and line ends at every place.

#include "capture.h"
#include "cases.h"
#include "fault.h"
#include "harness.h"
#include "model.h"
#include "seam.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// The tests make and drop strings as long as the listing's buffer
// thousands of times: kept by malloc, rather than given back to the system
// at each free, they cost no page faults.
const bool kept = mallopt(M_MMAP_THRESHOLD, 1 << 26) == 1 &&
                  mallopt(M_TRIM_THRESHOLD, 1 << 28) == 1;

// The unit that a test asked for (EachScan), or null where the reader
// chooses.
const unit *asked;

// Whether the unit that listed the file, by its own word, is the one that
// must have: the one asked for, or else the widest that the processor has,
// by the units' own answers. Neither is taken from the reader's choice,
// which is under test.
testing::AssertionResult listedbythatunit(const captured &c)
{
	const unit &want =
	    asked != nullptr
	        ? *asked
	        : widest([](const unit &u) { return u.supported(); });
	if (c.by == &want)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << "listed with " << (c.by != nullptr ? c.by->name : "no unit")
	       << ", not " << want.name
	       << (asked != nullptr ? ", as asked" : ", the widest");
}

// What holds of every listing, whatever else a test asks of it: nothing
// was written past the listing's buffer, and the unit that must list it
// did.
void expectsound(const captured &c)
{
	EXPECT_FALSE(c.overran) << "wrote past the listing's buffer";
	EXPECT_TRUE(listedbythatunit(c));
}

// The longest value that is copied into the listing's buffer, as the
// manual says: a longer one goes out on its own.
constexpr size_t bufferedvalue = size_t{32} << 10;

// The listing of one file, which must come with no error.
std::string listed(const fixture &f, const std::string &name,
                   size_t readsize = rulesbufmax)
{
	captured c = capture(f.dir, name, readsize);
	EXPECT_EQ(c.err, 0) << strerror(c.err);
	EXPECT_EQ(c.outerr, 0) << strerror(c.outerr);
	expectsound(c);
	return c.listing;
}

// Each copy of the block scans: the build's own, on a processor that has
// its instruction set, and the emulated ones, on any processor.
class EachScan : public testing::TestWithParam<size_t>
{
      protected:
	void SetUp() override
	{
		const unit &u = copyof(GetParam());
		if (useunit(u)) {
			ASSERT_EQ(inuse(), &u) << "asked for " << u.name;
			asked = &u;
			return;
		}
		if (GetParam() >= nunits)
			FAIL() << u.name
			       << " is an emulated copy, for any processor";
		GTEST_SKIP() << "this processor lacks " << u.name;
	}
	void TearDown() override
	{
		// The next test starts with the reader's own choice.
		forgetunit();
		asked = nullptr;
	}
};

INSTANTIATE_TEST_SUITE_P(Reader, EachScan, testing::Range(size_t{0}, ncopies()),
                         [](const testing::TestParamInfo<size_t> &i) {
	                         return std::string(copyof(i.param).name);
                         });

// The candidate scans take every line that may begin with a keyword, and
// no line that begins otherwise in the letters that they look at: the first
// two, or, in the scan by permutes, the first four. (The scan by look-ups
// takes every line that begins with a space.) A scan that takes more lists
// the same, only slower. Each row's file is its heads in turn, 100
// lines after a first line, which is visited without a scan; the line feed
// that ends the file is one more candidate, as its next line is never seen.
TEST_P(EachScan, ScansTakeTheLinesTheirLettersAllow)
{
	const bool fourletters =
	    std::string(asked->name).rfind("avx512vbmi", 0) == 0;
	const size_t lines = 100;
	const struct {
		const char *label;
		std::vector<std::string> heads;
		size_t letters; // how many of a keyword's first letters agree
	} cases[] = {
	    {"keywords",
	     {"Area", "topic", "DESCR", "Permission", " area", " Topic"},
	     4},
	    {"none of their first two letters",
	     {"xylo", "Tapic", "dxscr", "pArm", "a rea", "-x--"},
	     0},
	    {"two letters, not the third",
	     {"arxa", "toxic", "dexcr", "pexmission", "ARXA", "--x-"},
	     2},
	    {"three letters, not the fourth",
	     {"arex", "topx", "desx", "perx", "AReX", "---x"},
	     3},
	};
	for (const auto &c : cases) {
		std::string content = "first line\n";
		for (size_t i = 0; i < lines; i++)
			content += c.heads[i % c.heads.size()] + ": v\n";
		fixture f(files{{"t.rul", content}});
		captured got = capture(f.dir, "t.rul");
		ASSERT_EQ(got.by, asked) << c.label;
		size_t takes = fourletters ? 4 : 2;
		unsigned long want = (c.letters >= takes ? lines : 0) + 1;
		EXPECT_EQ(got.found, want) << c.label;
	}
}

TEST_P(EachScan, ListingDoesNotDependOnReadSize)
{
	for (const auto &c : listcases()) {
		for (const form &fm : forms(c)) {
			fixture f(files{{"t.rul", fm.content}});
			for (size_t size :
			     {size_t{1}, size_t{2}, size_t{3}, size_t{7},
			      size_t{11}, size_t{12}, rulesbufmax}) {
				for (unsigned long round = 0;
				     round < spoilrounds; round++) {
					SCOPED_TRACE(fm.label + ", read size " +
					             std::to_string(size));
					EXPECT_TRUE(
					    same(listed(f, "t.rul", size),
					         c.listing));
				}
			}
		}
	}
}

// Lines are told apart 64 bytes at a time, and a line feed's next line may
// begin in the next block or the next read. Here a candidate line feed
// falls on every byte around the end of the first block, and reads end on
// and around it: a keyword cut in two, a line feed as the last byte of a
// read, a file that ends right behind a candidate line feed, a read that
// ends right behind the space and the first letter of the next line.
TEST_P(EachScan, BlockAndReadEdges)
{
	const std::string tails[] = {
	    "area: x\nTopic: y\n",
	    " topic: y\n",
	    "ar",
	    " ",
	    "\n",
	    "Perm:z",
	    "----------\narea: no\n",
	    " de\n",
	    "to\n--\n",
	};
	// Around the end of the first block, and of the second, which a run
	// that began in the first finds the candidates of in one go.
	std::vector<size_t> lens;
	for (size_t len = 56; len <= 72; len++) {
		lens.push_back(len);
		lens.push_back(len + 64);
	}
	for (size_t len : lens) {
		for (const std::string &tail : tails) {
			std::string content =
			    std::string(len, 'f') + "\n" + tail;
			fixture f(files{{"t.rul", content}});
			std::string want = modellisting(content, "t.rul");
			for (size_t size :
			     {size_t{1}, size_t{2}, size_t{3}, size_t{5},
			      size_t{63}, size_t{64}, size_t{65}, len, len + 1,
			      len + 2, len + 3, len + 4, rulesbufmax})
				EXPECT_TRUE(
				    same(listed(f, "t.rul", size), want))
				    << "a line of " << len << " bytes, then \""
				    << tail << "\", read size " << size;
		}
	}
}

// A short line is listed from one look at the 64 bytes from its start; a
// longer one, or one that runs past the data read so far, step by step.
// Here keyword lines of 60 to 68 bytes start at every offset around a block
// and end on, before and after the 64th byte, the end of a read, and the end
// of the file, with or without a line feed there.
TEST_P(EachScan, QuickVisitEdges)
{
	for (size_t lead = 0; lead < 70; lead += 3) {
		for (size_t len = 60; len <= 68; len++) {
			// "Topic: " and a value: len bytes before the line
			// feed.
			std::string line =
			    "Topic: " + std::string(len - 7, 'V');
			for (const char *end :
			     {"\n", "", "\r\n", "\n area:x"}) {
				std::string content =
				    std::string(lead, 'f') + "\n" + line + end;
				fixture f(files{{"t.rul", content}});
				std::string want =
				    modellisting(content, "t.rul");
				for (size_t size :
				     {size_t{1}, size_t{64}, lead + 1 + len,
				      lead + len, rulesbufmax})
					EXPECT_TRUE(same(
					    listed(f, "t.rul", size), want))
					    << lead << " bytes, then a line of "
					    << len << " and \"" << end
					    << "\", read size " << size;
			}
		}
	}
}

// No unit is left out of the suite: each runs natively where the processor
// has it, and emulated where it does not.
TEST(Reader, EveryUnitRuns)
{
	for (size_t i = 0; i < nunits; i++) {
		const unit &u = *units[i];
		std::string copy = std::string(u.name) + "_emulated";
		bool copied = false;
		for (size_t j = nunits; j < ncopies(); j++)
			copied = copied || copy == copyof(j).name;
		EXPECT_TRUE(u.supported() || copied)
		    << "this processor lacks " << u.name
		    << ", and the build has no emulated copy of it";
	}
}

// The units run from the widest scans to the narrowest (CMakeLists.txt), the
// plain unit last, and the reader lists with the first that the processor has.
// Here every set of units counts as supported in turn, so that the choice is
// seen on any processor; then the reader chooses with the processor's own
// answers.
unsigned counted; // bit i: units[i] counts as supported

bool counts(const unit &u)
{
	for (size_t i = 0; i < nunits; i++)
		if (units[i] == &u)
			return (counted >> i & 1U) != 0;
	return false;
}

TEST(Reader, ChoosesTheWidestUnit)
{
	ASSERT_STREQ(units[nunits - 1]->name, "plain");
	const unsigned plain = 1U << (nunits - 1);
	for (counted = plain; counted < 2 * plain; counted++) {
		const unit &w = widest(counts);
		EXPECT_EQ(&w, units[__builtin_ctz(counted)])
		    << "chose " << w.name << " from the set " << counted;
	}

	forgetunit();
	fixture f(files{{"t.rul", "Area: x\n"}});
	EXPECT_EQ(listed(f, "t.rul"), "Area: x\nFile: t.rul\n");
	ASSERT_NE(inuse(), nullptr);
	EXPECT_EQ(inuse(), &widest([](const unit &u) { return u.supported(); }))
	    << "listed with " << inuse()->name;
	// Under an emulator of another processor, the unit that it should
	// take is known apart from the units' own answers (.ci/run), which
	// also reads the unit taken from here.
	if (const char *want = getenv("RULELIST_EXPECTED_UNIT")) {
		EXPECT_STREQ(inuse()->name, want);
	}
	printf("the reader lists with %s\n", inuse()->name);
	forgetunit();
}

// The helpers fail where they are broken, so that a test that relies on
// them cannot pass by their fault.
TEST(Helpers, CaptureReadsInTheSizeItIsGiven)
{
	fixture f(files{{"t.rul", std::string(70, 'x') + "\n"}});
	long before = reads();
	listed(f, "t.rul", 7);
	EXPECT_GE(reads() - before, 11) << "71 bytes in reads of 7";
}

// capture() says what became of the output, and the fault library gives
// each failure as many times as it was asked for.
TEST(Helpers, CaptureSaysTheOutputsError)
{
	fixture f(files{{"t.rul", "Area: x\n"}});
	askfault("write:zero");
	captured c = capture(f.dir, "t.rul");
	askfault(nullptr);
	EXPECT_EQ(c.outerr, ENOSPC) << strerror(c.outerr);
}

TEST(Helpers, FaultsAreGivenAsOftenAsAsked)
{
	fixture f(files{{"t.rul", "Area: x\n"}});
	const struct {
		const char *request;
		long times;
	} cases[] = {
	    {"read-twice:EINTR", 2},
	    {"read:EINTR", 1},
	    {"read@3:EIO", 1},
	    {"read-every:EAGAIN", 2}, // given up after the blocking read
	};
	for (const auto &c : cases) {
		askfault(c.request);
		capture(f.dir, "t.rul");
		EXPECT_EQ(faultsgiven(), c.times) << c.request;
		askfault(nullptr);
	}
}

// The fault library ends a program that opens a FIFO for reading in a way
// that waits for a writer, rather than leave its test to time out; it lets
// an open without blocking through. Should the open wait all the same, the
// alarm ends it.
TEST(Helpers, ABlockingOpenOfAFifoEndsTheProgram)
{
	fixture f;
	f.fifo("p.rul");
	std::string p = f.path("p.rul");
	EXPECT_EXIT(
	    {
		    alarm(30);
		    openat(AT_FDCWD, p.c_str(), O_RDONLY | O_CLOEXEC);
	    },
	    testing::ExitedWithCode(125), "is opened without O_NONBLOCK");
	int fd = openat(AT_FDCWD, p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	EXPECT_GE(fd, 0) << strerror(errno);
	close(fd);
}

TEST(Helpers, ChecksHoldInTheHostileBuilds)
{
#ifdef RULELIST_HOSTILE_SLACK
	EXPECT_DEATH(failcheck(), "");
	// Nor does a test that ends so leave its fixtures behind.
	fixture where;
	EXPECT_DEATH(
	    {
		    fixture f;
		    where.file("dir", f.dir);
		    failcheck();
	    },
	    "");
	std::ifstream said(where.path("dir"));
	std::string dir;
	ASSERT_TRUE(std::getline(said, dir)) << "the child said nothing";
	struct stat st;
	EXPECT_NE(stat(dir.c_str(), &st), 0) << dir << " is left behind";
#else
	failcheck();
#endif
}

// What the tests see of a write past the listing's buffer: overran() says
// so until the listing starts afresh, and capture() reports it. In the
// hostile builds the next flush ends the program.
TEST(Helpers, AWritePastTheBufferShows)
{
	restartlisting("", 0);
	EXPECT_FALSE(overran());
	overrun();
	EXPECT_TRUE(overran());
	restartlisting("", 0);
	EXPECT_FALSE(overran());
	fixture f(files{{"t.rul", "Area: x\n"}});
	EXPECT_TRUE(capture(f.dir, "t.rul", rulesbufmax, "", overrun).overran);
	EXPECT_FALSE(capture(f.dir, "t.rul").overran);
#ifdef RULELIST_HOSTILE_SLACK
	EXPECT_DEATH(
	    {
		    overrun();
		    flushlisting();
	    },
	    "");
	restartlisting("", 0);
#endif
}

// The hostile builds check each write of a listed line against the room
// reserved for it: one that begins before the room, or ends or begins past
// it, ends the program.
TEST(Helpers, WritesAreCheckedAgainstTheirRoom)
{
#ifndef RULELIST_HOSTILE_SLACK
	GTEST_SKIP() << "only the hostile builds check each write";
#endif
	const struct {
		size_t room;
		ptrdiff_t at;
		size_t n;
		bool inroom;
	} cases[] = {
	    {16, 0, 16, true},  {16, 8, 8, true},   {16, 16, 0, true},
	    {0, 0, 0, true},    {16, 0, 17, false}, {16, 9, 8, false},
	    {16, -1, 1, false}, {16, 17, 0, false}, {0, 0, 1, false},
	};
	for (const auto &c : cases) {
		restartlisting("pending", 7);
		if (c.inroom)
			checkwrite(c.room, c.at, c.n);
		else
			EXPECT_DEATH(checkwrite(c.room, c.at, c.n), "")
			    << c.n << " bytes at " << c.at << " of a room of "
			    << c.room;
	}
	restartlisting("", 0);
}

// Some file systems give names longer than NAME_MAX. "./" in front of a name
// makes one that any file system opens as the same file.
TEST(Reader, NamesOfAnyLength)
{
	fixture f(files{{"a.rul", "Area: x\nTopic: y\n"}});
	for (size_t pairs :
	     {size_t{125}, size_t{126}, size_t{150}, size_t{600}}) {
		std::string name;
		for (size_t i = 0; i < pairs; i++)
			name += "./";
		name += "a.rul";
		SCOPED_TRACE(std::to_string(name.size()) + " bytes");
		EXPECT_TRUE(same(listed(f, name),
		                 "Area: x\nFile: " + name + "\nTopic: y\n"));
	}
}

// Bytes that the model and the reader must agree on, made up the same way
// on every run.
unsigned nextrand(unsigned &seed)
{
	seed = seed * 1103515245 + 12345;
	return seed >> 16;
}

std::string noise(size_t size, unsigned seed, const std::string &alphabet)
{
	std::string s(size, '\0');
	for (char &c : s)
		c = alphabet[nextrand(seed) % alphabet.size()];
	return s;
}

// Lines that begin like keyword lines: a keyword, or the start of one, in
// any case, at once or behind a space (now and then two, or a tab), and a
// rest of any length that holds colons, spaces, carriage returns and NULs.
std::string keywordlines(size_t size, unsigned seed)
{
	using namespace std::string_literals;
	const char *heads[] = {"area",  "topic", "descr", "permission",
	                       "are",   "topi",  "perm",  "---------",
	                       "area:", "x",     ""};
	const std::string rest = "aZ: :: \r\0x\xe9"s;
	std::string s;
	while (s.size() < size) {
		unsigned r = nextrand(seed);
		if (r % 8 == 0)
			s += r % 16 == 0 ? "  " : "\t";
		else if (r % 2 == 0)
			s += ' ';
		// The separator would end the file: it comes last.
		unsigned h = nextrand(seed) % 11;
		for (const char *c = heads[h]; *c != '\0'; c++)
			s += nextrand(seed) % 2 == 0
			         ? *c
			         : static_cast<char>(toupper(*c));
		unsigned len = nextrand(seed) % 100;
		if (len == 0)
			len = nextrand(seed) % 2000;
		s += noise(len, nextrand(seed), rest);
		s += '\n';
	}
	return s;
}

// Keyword lines that hold each byte but the line feed, within the value and
// right after the colon, so that no byte but a line end ends a line's text.
std::string everybyte()
{
	std::string s;
	for (int b = 0; b < 256; b++) {
		if (b == '\n')
			continue;
		auto c = static_cast<char>(b);
		s += std::string("Topic: a") + c + "z\n";
		s += std::string(" AREA:") + c + c + "\n";
	}
	return s;
}

TEST_P(EachScan, AgreesWithTheModelOnBadInput)
{
	using namespace std::string_literals;
	std::string megaline =
	    "Topic: " + noise(1 << 20, 7, "aB :-\r\0"s) + "\n";
	const struct {
		const char *label;
		std::string content;
	} cases[] = {
	    {"only NUL bytes", std::string(100000, '\0')},
	    {"only carriage returns", std::string(100000, '\r')},
	    {"keyword lines",
	     keywordlines(1 << 20, 2) + "----------\narea: x\n"},
	    {"keyword lines in random bytes",
	     keywordlines(1 << 18, 3) + noise(1 << 16, 4, "area:\n\r\0 To"s) +
	         keywordlines(1 << 18, 5)},
	    {"lines of 1 MiB", megaline + megaline + "area: after\n"},
	    {"every byte in keyword lines", everybyte()},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.label);
		fixture f(files{{"t.rul", c.content}});
		std::string want = modellisting(c.content, "t.rul");
		for (size_t size : {size_t{7}, size_t{4096}, rulesbufmax})
			EXPECT_TRUE(same(listed(f, "t.rul", size), want))
			    << "read size " << size;
	}
	// What the generator makes must be listed, or the test proves little.
	std::string many = modellisting(cases[2].content, "t.rul");
	EXPECT_GT(std::count(many.begin(), many.end(), '\n'), 5000);
}

// Whether a separator line lies in text: ten dashes at the start of a line,
// or behind one space. Nothing needs to follow them.
bool separated(const std::string &text)
{
	for (size_t at = 0; at < text.size();) {
		size_t lf = text.find('\n', at);
		std::string line = text.substr(at, lf - at);
		if (line.rfind("----------", 0) == 0 ||
		    line.rfind(" ----------", 0) == 0)
			return true;
		at = lf == std::string::npos ? text.size() : lf + 1;
	}
	return false;
}

// Lists one file with read@failat:EIO. Whether the failure came is put in
// fired; without it, the failure must have come.
captured failing(const fixture &f, size_t failat, size_t readsize,
                 const std::string &pending = "", bool *fired = nullptr)
{
	std::string fault = "read@" + std::to_string(failat) + ":EIO";
	askfault(fault.c_str());
	captured c = capture(f.dir, "t.rul", readsize, pending);
	expectsound(c);
	if (fired != nullptr)
		*fired = faultfired();
	else
		EXPECT_TRUE(faultfired()) << fault;
	askfault(nullptr);
	return c;
}

// A read that fails in the middle of a file: the lines read whole before it
// are listed, the one it cut short is not, and the failure is returned,
// unless the ten dashes of a separator were read before it. Here reads fail
// after every number of bytes, at several read sizes, so that the failure
// falls at every place in the read that brought a line and in a later one.
TEST_P(EachScan, ReadErrorMidFile)
{
	using namespace std::string_literals;
	const std::string contents[] = {
	    "area: abcdef\ntopic: xyz\n",
	    "Area: " + std::string(200, 'v') + "\ntopic: after\n",
	    "topic: ab\rcd\narea: x\0yz\nperm\n"s,
	    "area: a\n----------",
	    "topic: t\r\n ----------x\narea: no\n",
	    "area: a\n---------\ntopic: nine dashes\n",
	    "perm: p\n  ----------\narea: two spaces\n",
	};
	for (const std::string &content : contents) {
		fixture f(files{{"t.rul", content}});
		for (size_t n = 0; n <= content.size(); n++) {
			// The text of a line ends at its line feed, carriage
			// return or NUL.
			size_t end = content.find_last_of("\n\r\0"s, n - 1);
			std::string whole = n == 0 || end == std::string::npos
			                        ? ""
			                        : content.substr(0, end + 1);
			std::string want = modellisting(whole, "t.rul");
			int err = separated(content.substr(0, n)) ? 0 : EIO;
			for (size_t size :
			     {size_t{1}, size_t{7}, rulesbufmax}) {
				// After a separator, the failure may
				// never come: nothing more is read.
				bool fired = false;
				captured c = failing(f, n, size, "", &fired);
				EXPECT_TRUE(fired || err == 0) << n;
				EXPECT_EQ(c.err, err)
				    << "failing at " << n << ", read size "
				    << size << " in " << content;
				EXPECT_TRUE(same(c.listing, want))
				    << "failing at " << n << ", read size "
				    << size << " in " << content;
			}
		}
	}
}

// A line that a read error cuts short is not listed, unless some of it has
// gone out already: then it ends where the data read ended. Nothing that
// was read of it is lost, and the listing before it stays as it was.
TEST_P(EachScan, ReadErrorCutsALineShort)
{
	// A value longer than the output buffer has gone out in part, whether
	// it was written from the block buffer or the output buffer filled.
	constexpr size_t v = 200000;
	fixture f(files{
	    {"t.rul", "Topic: " + std::string(v, 'V') + "\nArea: after\n"}});
	for (size_t size : {size_t{4096}, size_t{50000}, rulesbufmax}) {
		for (size_t n : {size_t{150000}, size_t{180001}, 7 + v}) {
			captured c = failing(f, n, size);
			EXPECT_EQ(c.err, EIO);
			EXPECT_TRUE(
			    same(c.listing,
			         "Topic: " + std::string(n - 7, 'v') + "\n"))
			    << "read size " << size << ", failing at " << n;
		}
		EXPECT_EQ(failing(f, 1000, size).listing, "");
	}

	// A short line begun as the output buffer fills up: the buffer goes
	// out before the line or while it is listed. Only in the second case
	// has the line gone out in part, and then it is listed as read.
	fixture g(files{{"t.rul", "Topic: " + std::string(20, 'V') + "\n"}});
	const std::string cut = "Topic: " + std::string(10, 'v') + "\n";
	for (size_t room = 0; room <= 100; room++) {
		std::string before(outmax - room, 'b');
		captured c = failing(g, 17, 3, before);
		EXPECT_EQ(c.err, EIO);
		bool fits = room >= 7; // "Topic: "
		EXPECT_TRUE(c.listing == before ||
		            (fits && c.listing == before + cut))
		    << room << " bytes left in the output buffer: "
		    << c.listing.substr(before.size());
	}
}

// Nothing after a separator's ten dashes is read, so a failure to read it
// is no error, whether it comes in the read that brought the dashes or in a
// later one, before their line end or after it. Until the last dash is
// read, the failure is an error. Here a long line in front puts the dashes
// at the end of the first read, and the failure in the second.
TEST_P(EachScan, ReadErrorAfterTheSeparator)
{
	const std::string lead = std::string(131000, 'x') + "\narea: a\n";
	const std::string dashes = "----------";
	fixture f(files{
	    {"t.rul", lead + dashes + "\n" + std::string(300000, 'x') + "\n"}});
	for (size_t n = lead.size(); n <= lead.size() + dashes.size() + 2;
	     n++) {
		bool read = n >= lead.size() + dashes.size();
		for (size_t size : {size_t{7}, lead.size() + 5, rulesbufmax}) {
			bool fired = false;
			captured c = failing(f, n, size, "", &fired);
			EXPECT_TRUE(fired || read) << n;
			EXPECT_EQ(c.err, read ? 0 : EIO)
			    << "failing at " << n << ", read size " << size;
			EXPECT_EQ(c.listing, "Area: a\nFile: t.rul\n")
			    << "failing at " << n << ", read size " << size;
		}
	}
	// A failure beyond the read that brought the separator never comes.
	for (size_t n : {rulesbufmax + 1, size_t{200000}}) {
		bool fired = true;
		EXPECT_EQ(failing(f, n, rulesbufmax, "", &fired).err, 0) << n;
		EXPECT_FALSE(fired)
		    << "read on to " << n << " after a separator";
	}
}

// A value longer than a quarter of the listing's buffer goes out on its
// own, from where it was read. A read that fails later in its line then
// finds part of it gone out, and the line ends where the data ended.
TEST_P(EachScan, ALongValueGoesOutOnItsOwn)
{
	fixture f(files{{"t.rul", "Topic: " + std::string(60000, 'V') + "\n"}});
	captured c = failing(f, 55000, 50000);
	EXPECT_EQ(c.err, EIO);
	EXPECT_TRUE(
	    same(c.listing, "Topic: " + std::string(54993, 'v') + "\n"));

	// A value of 32 KiB, read in one piece, is still copied into the
	// buffer, and taken back with its line; one a byte longer goes out.
	for (size_t v : {bufferedvalue, bufferedvalue + 1}) {
		fixture g(files{
		    {"t.rul", "Topic: " + std::string(v + 10, 'V') + "\n"}});
		captured d = failing(g, 7 + v, 7 + v);
		EXPECT_EQ(d.err, EIO);
		std::string want = v > bufferedvalue
		                       ? "Topic: " + std::string(v, 'v') + "\n"
		                       : "";
		EXPECT_TRUE(same(d.listing, want)) << v << " bytes of value";
	}
}

// A name short enough goes into an area line's tail, which is copied whole;
// a longer one is written on its own. The names here are of every length
// around the widths that such a tail may have.
TEST_P(EachScan, NamesAroundTheTailsWidth)
{
	for (size_t len = 16; len <= 64; len++) {
		std::string name = std::string(len - 4, 'n') + ".rul";
		std::string content;
		std::string want;
		for (size_t n : {1, 2, 100, 3}) {
			content += "Area: " + valueof(n) + "\n";
			want += "Area: " + valueof(n, true) +
			        "\nFile: " + name + "\n";
		}
		fixture f(files{{name, content}});
		EXPECT_TRUE(same(listed(f, name), want)) << len << " bytes";
	}
}

// Every write into the listing's buffer stays in the room reserved for it.
// Here each kind of write ends at every offset of the last few hundred
// bytes of the buffer, which other files' listing fills up to there: a
// write past its room lands in the guard behind the buffer, and shows.
TEST_P(EachScan, WritesStayInTheBuffer)
{
	const std::string shortname = "t.rul";
	// Too long for an area's frame.
	const std::string longname = std::string(60, 'n') + ".rul";
	const size_t all = rulesbufmax;
	const struct {
		const char *label;
		std::string name;
		std::string line;
		size_t times;
		size_t readsize; // 7 visits every line step by step
		size_t rooms;    // how many of the buffer's last bytes
	} cases[] = {
	    {"quick visits", shortname, "Area: x\nTopic: ab\n perm: c\n", 16,
	     all, 300},
	    {"quick visits, a long name", longname,
	     "Area: xy\nTopic: ab\n perm: c\n", 8, all, 300},
	    // The longest lines that a quick visit takes, 63 bytes and a line
	    // feed, and the longest names whose tails it copies in 32 bytes
	    // and in 64, 24 and 56 bytes: the first line of a file is visited
	    // step by step, the rest quickly, one or a few at a time.
	    {"quick visits of the longest lines", shortname,
	     "Topic: " + valueof(56) + "\n", 2, all, 300},
	    {"quick visits of the longest lines, the longest short name",
	     std::string(20, 'n') + ".rul", "Area: " + valueof(57) + "\n", 4,
	     all, 300},
	    {"quick visits of the longest lines, the longest name that fits",
	     std::string(52, 'n') + ".rul", "Area: " + valueof(57) + "\n", 2,
	     all, 300},
	    {"visits step by step", shortname, "Area: x\nTopic: ab\n perm: c\n",
	     16, 7, 300},
	    {"visits step by step, a long name", longname,
	     "Area: xy\nTopic: ab\n perm: c\n", 8, 7, 300},
	    {"values longer than a block", longname,
	     "Area: " + valueof(100) + "\nTopic: " + valueof(65) + "\n", 4, all,
	     300},
	    {"a value of 32 KiB", shortname,
	     "Topic: " + valueof(bufferedvalue) + "\n", 1, all, 80},
	    {"a value longer than 32 KiB", longname,
	     "Area: " + valueof(bufferedvalue + 7232) + "\n", 1, all, 80},
	};
	for (const auto &c : cases) {
		std::string content;
		for (size_t i = 0; i < c.times; i++)
			content += c.line;
		fixture f(files{{c.name, content}});
		std::string want = modellisting(content, c.name);
		for (size_t room = 0; room <= c.rooms; room++) {
			std::string before(outmax - room, 'b');
			captured got =
			    capture(f.dir, c.name, c.readsize, before);
			ASSERT_FALSE(got.overran)
			    << c.label << ": wrote past the listing's buffer "
			    << "with " << room << " bytes of it left";
			ASSERT_TRUE(same(got.listing, before + want))
			    << c.label << ", " << room << " bytes left";
		}
	}
}

// A file that changes while it is read lists what was read: each listing
// line whole, and nothing that was never in the file.
TEST(Reader, FileChangingUnderneath)
{
	for (bool truncate : {false, true}) {
		SCOPED_TRACE(truncate ? "truncated" : "growing");
		fixture f(files{{"t.rul", ""}});
		std::string line = "Area: Grow\nTopic: T\n";
		f.append("t.rul", line, 20000);
		std::atomic<bool> stop{false};
		std::thread changer([&] {
			std::string p = f.path("t.rul");
			// Bounded, so that the reader does reach the end.
			for (int i = 0; i < 200 && !stop; i++) {
				if (truncate)
					ASSERT_EQ(::truncate(p.c_str(), 1000),
					          0);
				else
					f.append("t.rul", line, 100);
			}
		});
		std::string got = listed(f, "t.rul", 61);
		stop = true;
		changer.join();
		// A line cut short by the change lists as far as it was read.
		auto prefixof = [](const std::string &s,
		                   const std::string &of) {
			return of.compare(0, s.size(), s) == 0;
		};
		std::istringstream in(got);
		std::string l;
		bool file = false;
		while (std::getline(in, l)) {
			if (file)
				EXPECT_EQ(l, "File: t.rul");
			else if (l.rfind("Area: ", 0) == 0)
				EXPECT_TRUE(prefixof(l.substr(6), "grow")) << l;
			else
				EXPECT_TRUE(l.rfind("Topic: ", 0) == 0 &&
				            prefixof(l.substr(7), "t"))
				    << l;
			file = !file && l.rfind("Area: ", 0) == 0;
		}
		EXPECT_FALSE(file) << "an Area: line without its File: line";
		EXPECT_TRUE(got.empty() || got.back() == '\n');
	}
}

} // namespace
