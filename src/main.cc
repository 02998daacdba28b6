// rulelist: lists the area, topic and permission lines of the rules files in
// one directory. This is the program entry and the walk over the directory;
// every message goes out from here.

#include "rulelist.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>

namespace
{

// The rules directory as given on the command line, always ending in "/".
// It names files in messages; they are opened through rulesdir.
char rulespath[PATH_MAX + 1];

// The directory cursor: the open directory and its current entry.
DIR *dirp;
struct dirent *direntp;

// Every message goes out here, after what is buffered of the listing, so
// that both keep their order on a shared terminal. The directory's own
// messages name no path: "Error : ".
void error(const char *what, const char *name, int err)
{
	flushlisting();
	fprintf(stderr, "Error %s%s: %s\n", what, name,
	        err == inputisoutput ? "input file is output file"
	                             : strerror(err));
}

// The next entry, or null at the end of the directory, or with errno set
// when it could not be read.
struct dirent *findnext()
{
	errno = 0;
	direntp = readdir(dirp);
	return direntp;
}

// Opens the directory, makes it the one that the reader opens rules files
// in (rulesdir), and reads its first entry; dirp is null when it cannot be
// opened.
void findfile(const char *path)
{
	dirp = opendir(path);
	if (dirp == nullptr)
		return;
	rulesdir = dirfd(dirp);
	findnext();
}

void findclose()
{
	closedir(dirp);
}

} // namespace

int main(int argc, char *argv[])
{
	if (argc < 2 || argv[1][0] == '\0')
		return 2;

	// The directory is opened as given, and its files relative to it, so
	// that only the system's own limits apply to either; rulespath only
	// names files in messages. The system refuses a path of PATH_MAX bytes
	// or more, so this gives the same error it would.
	size_t len = strlen(argv[1]);
	if (len + 2 > sizeof rulespath) {
		error("", "", ENAMETOOLONG);
		return 2;
	}
	memcpy(rulespath, argv[1], len + 1);
	if (rulespath[len - 1] != '/')
		memcpy(rulespath + len, "/", 2);

	setoutput();
	findfile(argv[1]);
	if (dirp == nullptr) {
		error("", "", errno);
		return 2;
	}

	// A rules file that cannot be read is reported, and the scan goes on.
	// Output that cannot be written ends the scan, since nothing more of
	// the listing can get out; it is reported once, at the end.
	int status = 0;
	while (direntp != nullptr && outerr == 0) {
		const char *name = direntp->d_name;
		if (name[0] != '.' && strstr(name, ".rul") != nullptr) {
			int err = read_rule(name, direntp->d_type);
			if (err != 0) {
				error(rulespath, name, err);
				status = 1;
			}
		}
		findnext();
	}
	if (direntp == nullptr && errno != 0) {
		error("", "", errno);
		status = 1;
	}
	findclose();

	closelisting();
	if (outerr != 0) {
		// A reader that has gone away wants no more, and no message
		// either.
		if (outerr != EPIPE)
			error("writing standard output", "", outerr);
		return 2;
	}
	return status;
}
