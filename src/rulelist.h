// The scan driver and the rules file reader meet here.
#ifndef RULELIST_H
#define RULELIST_H

#include <climits>
#include <cstddef>

// The rules directory as given on the command line, always ending in "/".
extern char rulespath[PATH_MAX + 1];

// Writes the listing of the rules file rulespath + name. Returns 0, or the
// errno of a failure to open or read the file. A file that is gone by the
// time it is opened, or that is not a regular file, lists nothing and counts
// as done.
int read_rule(const char *name);

// Lowercases the ASCII letters of the n bytes at s in place; every other
// byte stays.
void strlwr(char *s, size_t n);

// Writes out what is buffered of the listing.
void flush_listing();

// The errno of the first failed write to standard output, or 0. After a
// failure the rest of the listing is dropped.
extern int outerr;

// How many bytes one read of a rules file asks for, from 1 to rulesbufmax.
// Only tests change it.
constexpr size_t rulesbufmax = size_t{128} << 10;
extern size_t rulesbufsize;

#endif
