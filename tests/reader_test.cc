// The reader on its own: every listing case through read sizes small enough
// to cut lines, keywords and line ends at every place.

#include "cases.h"
#include "harness.h"
#include "rulelist.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// Runs read_rule with standard output sent to a file, and returns what it
// wrote.
std::string capture(const fixture &f, const char *name)
{
	std::string dir = f.dir + "/";
	snprintf(rulespath, sizeof rulespath, "%s", dir.c_str());
	std::string outpath = f.path("listing.out");
	fflush(stdout);
	int saved = dup(1);
	int fd = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	dup2(fd, 1);
	close(fd);
	int err = read_rule(name);
	flush_listing();
	dup2(saved, 1);
	close(saved);
	EXPECT_EQ(err, 0) << strerror(err);
	EXPECT_EQ(outerr, 0);

	std::string s;
	FILE *in = fopen(outpath.c_str(), "rb");
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof buf, in)) > 0)
		s.append(buf, n);
	fclose(in);
	return s;
}

TEST(Reader, ListingDoesNotDependOnReadSize)
{
	for (size_t size : {size_t{1}, size_t{2}, size_t{3}, size_t{7},
	                    size_t{11}, size_t{12}, rulesbufmax}) {
		rulesbufsize = size;
		for (const auto &c : listcases()) {
			SCOPED_TRACE(std::string(c.label) + ", read size " +
			             std::to_string(size));
			fixture f(files{{"t.rul", c.content}});
			EXPECT_EQ(capture(f, "t.rul"), c.listing);
		}
	}
	rulesbufsize = rulesbufmax;
}

TEST(Reader, LowercasesOnlyAsciiLetters)
{
	char s[] = "AZaz@[`{\xc3\x89\x80\xff 09\0AB";
	strlwr(s, sizeof s - 2);
	EXPECT_EQ(std::string(s, sizeof s - 1),
	          std::string("azaz@[`{\xc3\x89\x80\xff 09\0aB", sizeof s - 1));
}

} // namespace
