// Runs the reader in this process on one file of a directory and returns
// what it listed. Every knob it turns is put back, so that one call cannot
// change the next.
#ifndef RULELIST_CAPTURE_H
#define RULELIST_CAPTURE_H

#include "seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The copies of the block scans that can list a file: the build's units,
// then the emulated ones.
inline size_t ncopies()
{
	return nunits + nemulated;
}

inline const unit &copyof(size_t i)
{
	return i < nunits ? *units[i] : *emulated[i - nunits];
}

struct captured {
	std::string listing;
	int err = 0;              // what read_rule returned
	int outerr = 0;           // the error state of the output afterwards
	bool overran = false;     // whether it wrote past the listing's buffer
	const unit *by = nullptr; // the unit that listed it, by its own word
	unsigned long found = 0;  // the candidate lines that its scans found
};

// pending is put in the listing's buffer first, as if other files had
// been listed before. fault, where given, runs once the listing has been
// written out, as a fault of the listing would.
inline captured capture(const std::string &dir, const std::string &name,
                        size_t readsize = rulesbufmax,
                        const std::string &pending = "",
                        void (*fault)() = nullptr)
{
	captured c;
	int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	int mem = memfd_create("listing", MFD_CLOEXEC);
	fflush(stdout);
	int saved = dup(STDOUT_FILENO);
	if (d < 0 || mem < 0 || saved < 0 || dup2(mem, STDOUT_FILENO) < 0) {
		perror("capture");
		abort();
	}
	rulesdir = d;
	rulesbufsize = readsize;
	if (pending.size() > outmax)
		abort();
	restartlisting(pending.data(), pending.size());

	c.err = read_rule(name.c_str());
	flushlisting();
	if (fault != nullptr)
		fault();
	c.outerr = outerr;
	c.overran = overran();
	c.by = listedwith();
	c.found = candidatesfound();

	restartlisting("", 0);
	rulesbufsize = rulesbufmax;
	rulesdir = AT_FDCWD;
	dup2(saved, STDOUT_FILENO);
	close(saved);
	close(d);
	off_t size = lseek(mem, 0, SEEK_CUR);
	c.listing.resize(static_cast<size_t>(size > 0 ? size : 0));
	if (pread(mem, c.listing.data(), c.listing.size(), 0) != size) {
		perror("capture: read back");
		abort();
	}
	close(mem);
	return c;
}

#endif
