// What the driver (main.cc) and the reader share.
#ifndef RULELIST_H
#define RULELIST_H

#include <cstddef>
#include <dirent.h>
#include <sys/types.h>

// Telling two files apart takes the whole of their inode numbers, and
// reading a directory or a file of 2 GiB or more the whole of their
// offsets: on a 32-bit build without large-file support, readdir and fstat
// fail with EOVERFLOW on ext4.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8,
              "build with _FILE_OFFSET_BITS=64");

// The open rules directory, which every rules file is opened relative to.
extern int rulesdir;

// What read_rule returns for a rules file that is standard output itself.
constexpr int inputisoutput = -1;

// Writes the listing of the rules file name, in rulesdir. type is the
// entry's d_type where the directory gives one. Returns 0, the errno of a
// failure to look at, open or read the file, or inputisoutput: a failure is
// the caller's to report. A file that is gone by the time it is opened, or
// that is not a regular file, lists nothing and counts as done.
int read_rule(const char *name, unsigned char type = DT_UNKNOWN);

// The rules files are read, and the listing written, in blocks of this
// many bytes.
constexpr size_t ioblock = size_t{128} << 10;

// One read of a rules file asks for this many bytes.
constexpr size_t rulesbufmax = ioblock;

// The listing goes out on standard output in blocks of up to this many
// bytes.
constexpr size_t outmax = ioblock;

// Looks at standard output once, before the first read_rule.
void setoutput();

// Writes out what is buffered of the listing.
void flushlisting();

// Writes out the rest of the listing and closes standard output, since
// some file systems report a failed write only then.
void closelisting();

// The errno of the first failed write to standard output, or 0. After a
// failure the rest of the listing is dropped, and the caller reports it.
extern int outerr;

#endif
