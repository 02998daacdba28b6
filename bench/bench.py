#!/usr/bin/env python3
"""Times rulelist against cat, an awk script (what a shell user would write
instead), a program that only reads the files (the floor), one that reads
them and writes as many bytes as rulelist lists into the same kind of pipe
(the pipe floor), rulelist as built from an earlier revision, and rulelist
built with its widest block scans capped at AVX2, at SSE2 and at the plain
unit, side by side, on corpora made in a temporary directory.

    python3 bench/bench.py [--bin build/rulelist] [--rounds 15] [--ref REV]
                           [--only a,b,d,e,f,g,h,c] [--pin TOOL,READER]

Every command's standard output is read through a pipe and thrown away by
this script; with --pin, each command runs on the core TOOL and this script
on the core READER. It prints the processor, and the unit of block scans
that each build runs on it. The runs of one round are interleaved, each
round in an order of its own, after a warm-up round, and each
figure is the median over the rounds of the ratio of two runs of the same
round. Each figure is printed as soon as it is
known. Each build is compared with the reference built with the same cap,
and with the same source built by clang++ with the same cap (/clang), where
clang++ is found: it prints the compilers.
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
MIB = 1 << 20
SINK = bytearray(128 * 1024)

# The reference: the last revision before the visits were brought near the
# limit of one thread, and the AVX-512 VBMI unit came.
REF = "be56a85"

# The floor: what it costs only to read the same files, in the same blocks.
READFLOOR = r"""
#include <fcntl.h>
#include <unistd.h>
static char buf[128 * 1024];
int main(int argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		int fd = open(argv[i], O_RDONLY);
		if (fd < 0)
			return 1;
		while (read(fd, buf, sizeof buf) > 0)
			;
		close(fd);
	}
	return 0;
}
"""

# A program that only starts and exits: what any command costs at the least,
# and what this script adds to each run that it times.
NOTHING = "int main(void) { return 0; }\n"

WORDS = """the a member members players board post posts thread threads reply
replies moderator moderators rule rules link links image images spam trade
offer offers event events meeting meetings help account accounts password
read write only all new old week month day night chat market support general
off topic please keep short long quote quoting kind friendly warning warnings
ban bans removed allowed not never always Only The Members Please Keep No""".split()

KEYWORDS = ["Area", "AREA", "area", "Topic", "Descr", "Description",
            "Permission", "Permissions", "PERMISSION", "topic"]


# The pipe floor: what it costs to read the same files in the same blocks
# and write a listing of the same size into the same kind of pipe, as it
# comes, in blocks of the same size: the limit of a tool that writes through
# a pipe. The first argument is the number of bytes to write.
PIPEFLOOR = r"""
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
static char buf[128 * 1024];
static char out[128 * 1024];
static long long written;
static void put(long long upto)
{
	while (written < upto) {
		long long n = upto - written;
		ssize_t w = write(1, out, n < (long long)sizeof out ? n : sizeof out);
		if (w <= 0)
			exit(1);
		written += w;
	}
}
int main(int argc, char **argv)
{
	long long want = atoll(argv[1]), total = 0, done = 0;
	struct stat st;
	for (int i = 2; i < argc; i++)
		if (stat(argv[i], &st) == 0)
			total += st.st_size;
	memset(out, 'x', sizeof out);
	fcntl(1, F_SETPIPE_SZ, 1 << 20);
	for (int i = 2; i < argc; i++) {
		int fd = open(argv[i], O_RDONLY);
		if (fd < 0)
			return 1;
		ssize_t n;
		while ((n = read(fd, buf, sizeof buf)) > 0) {
			done += n;
			long long due = want * done / total;
			if (due - written >= (long long)sizeof out)
				put(due - (due - written) % sizeof out);
		}
		close(fd);
	}
	put(want);
	return 0;
}
"""


def sentence(rng, lo, hi):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(lo, hi)))


def linepool(rng, n=20000):
    """Lines of realistic rules text: about one in five a keyword line, some
    of them indented by one or two spaces."""
    pool = []
    for _ in range(n):
        r = rng.random()
        if r < 0.2:
            indent = rng.choice(["", "", "", " ", "  "])
            pool.append(f"{indent}{rng.choice(KEYWORDS)}: {sentence(rng, 1, 8)}\n")
        elif r < 0.25:
            pool.append("\n")
        else:
            pool.append(sentence(rng, 3, 16).capitalize() + ".\n")
    return pool


def shortpool(rng, n=20000):
    """Short lines, about 40 bytes: one in five a keyword line, and a quarter
    of the others beginning with a word like a keyword but with no colon;
    some of either indented by one or two spaces."""
    lookalikes = ["area of", "Areas near", "topics", "Topic and", "descriptive",
                  "permissions are", "Permission to", "--------- nine"]
    pool = []
    for _ in range(n):
        r = rng.random()
        indent = rng.choice(["", "", "", "", " ", "  "])
        if r < 0.2:
            pool.append(f"{indent}{rng.choice(KEYWORDS)}: {sentence(rng, 1, 4)}\n")
        elif r < 0.4:
            pool.append(f"{indent}{rng.choice(lookalikes)} {sentence(rng, 1, 5)}\n")
        else:
            pool.append(sentence(rng, 2, 7).capitalize() + ".\n")
    return pool


def englishpool(rng, n=20000):
    """English-like lines, one in five a keyword line, and most of the others
    beginning like a keyword, in their first two letters, at once or behind
    one space: the lines that the reader must look at more closely."""
    starts = ["are", "around", "today", "to", "decide", "delete", "people",
              "per", "perhaps", "Are", "To", "Today", "Decide", "People",
              "Perhaps", "Per"]
    pool = []
    for _ in range(n):
        r = rng.random()
        indent = rng.choice(["", "", "", " "])
        if r < 0.2:
            pool.append(f"{indent}{rng.choice(KEYWORDS)}: {sentence(rng, 1, 8)}\n")
        elif r < 0.7:
            pool.append(f"{indent}{rng.choice(starts)} {sentence(rng, 3, 12)}.\n")
        else:
            pool.append(sentence(rng, 3, 14).capitalize() + ".\n")
    return pool


def filled(rng, line, size):
    """line filled up with words to size bytes, its line feed included."""
    while len(line) < size - 1:
        line += " " + rng.choice(WORDS)
    return line[:size - 1].rstrip() + "\n"


def linespool(rng, n=20000, share=0.2, keywords=KEYWORDS):
    """Lines of 20 to 60 bytes, share of them (one in five) keyword lines,
    of keywords."""
    pool = []
    for _ in range(n):
        size = rng.randint(20, 60)
        if rng.random() < share:
            line = f"{rng.choice(keywords)}: {sentence(rng, 1, 3)}"
        else:
            line = sentence(rng, 2, 4).capitalize()
        pool.append(filled(rng, line, size))
    return pool


# Words that begin as a keyword does in its first two letters, in any case,
# and are none: what a scan of two letters takes for a keyword line.
LOOKALIKES = ["Arena", "arrow", "Art", "Army", "Arch", "Tomato", "today",
              "Total", "tone", "Desk", "design", "Depth", "Deal", "Person",
              "perhaps", "Pet", "peace", "-- note", "--"]


def lookalikepool(rng, n=20000):
    """Lines of 20 to 60 bytes, four in five beginning like a keyword (now
    and then after one space) but none, one in twenty a keyword line."""
    pool = []
    for _ in range(n):
        size = rng.randint(20, 60)
        r = rng.random()
        if r < 0.05:
            line = f"{rng.choice(KEYWORDS)}: {sentence(rng, 1, 3)}"
        elif r < 0.85:
            line = rng.choice(LOOKALIKES) + " " + sentence(rng, 1, 3)
            if rng.random() < 0.1:
                line = " " + line
        else:
            line = sentence(rng, 2, 4).capitalize()
        pool.append(filled(rng, line, size))
    return pool


def longnamed(rng, root, folder, count, pool, size):
    """Makes folder in root with count files of size bytes of lines drawn
    from pool, each named with 41 to 57 bytes, as rules files often are;
    returns its path."""
    d = os.path.join(root, folder)
    os.mkdir(d)
    for i in range(count):
        stem = f"{i:03d}-" + "-".join(rng.choice(WORDS) for _ in range(12))
        name = stem[:rng.randint(41, 57) - len(".rules")] + ".rules"
        with open(os.path.join(d, name), "wb") as f:
            f.write(text(rng, pool, size))
    return d


def text(rng, pool, size):
    out, n = [], 0
    while n < size:
        line = rng.choice(pool)
        out.append(line)
        n += len(line)
    return "".join(out).encode()


def files(rng, root, folder, names, count, pool, size):
    """Makes folder in root with count files of size bytes of lines drawn
    from pool, named by names.format(i); returns its path."""
    d = os.path.join(root, folder)
    os.mkdir(d)
    for i in range(count):
        with open(os.path.join(d, names.format(i)), "wb") as f:
            f.write(text(rng, pool, size))
    return d


def make_corpora(root, rng):
    pool = linepool(rng)
    c = {}
    c["a"] = small = files(rng, root, "a-20000", "area{:05d}.rul", 20000,
                           pool, 2048)
    c["b"] = big = files(rng, root, "b-200MiB", "board{}.rules", 10, pool,
                         20 * MIB)
    c["d"] = files(rng, root, "d-200MiB", "short{}.rules", 10,
                   shortpool(rng), 20 * MIB)
    c["e"] = files(rng, root, "e-200MiB", "english{}.rules", 10,
                   englishpool(rng), 20 * MIB)
    # Made last, so that the corpora above stay as they were before they
    # came.
    c["f"] = files(rng, root, "f-200MiB", "lines{}.rules", 10,
                   linespool(rng), 20 * MIB)
    c["g"] = files(rng, root, "g-200MiB", "heads{}.rules", 10,
                   lookalikepool(rng), 20 * MIB)
    # One line in four an area line, each listed with its file's name.
    c["h"] = longnamed(rng, root, "h-200MiB", 200,
                       linespool(rng, share=0.25,
                                 keywords=["Area", "AREA", "area"]), MIB)

    for size in (16, 256):
        d = os.path.join(root, f"c-{size}MiB")
        os.mkdir(d)
        with open(os.path.join(d, "one.rul"), "wb") as f:
            f.write(b"Topic: ")
            chunk = (b"One Long Line Of Rules Text " * (MIB // 16))[:MIB]
            for _ in range(size):
                f.write(chunk)
        c[f"c{size}"] = d

    # The scaling corpora reuse the files above through hard links.
    names = sorted(os.listdir(small))
    for count in (2000, 200000):
        d = os.path.join(root, f"a-{count}")
        os.mkdir(d)
        for i in range(count):
            os.link(os.path.join(small, names[i % len(names)]),
                    os.path.join(d, f"area{i:06d}.rul"))
        c[f"a{count}"] = d
    # A user's directory: a few files of a few KiB.
    for count in (0, 10, 100):
        d = os.path.join(root, f"s-{count}")
        os.mkdir(d)
        for i in range(count):
            os.link(os.path.join(small, names[i]),
                    os.path.join(d, f"area{i:03d}.rul"))
        c[f"s{count}"] = d
    d = os.path.join(root, "b-20MiB")
    os.mkdir(d)
    os.link(os.path.join(big, "board0.rules"), os.path.join(d, "board0.rules"))
    c["b20"] = d
    d = os.path.join(root, "b-2GiB")
    os.mkdir(d)
    for i in range(100):
        os.link(os.path.join(big, f"board{i % 10}.rules"),
                os.path.join(d, f"board{i:03d}.rules"))
    c["b2g"] = d
    return c


def rulesfiles(d):
    """The files rulelist reads, in the order the directory yields them."""
    return [os.path.join(d, n) for n in os.listdir(d)
            if not n.startswith(".") and ".rul" in n]


# With --pin, the core that each command runs on, and the one that this
# script reads its pipe on; the two may be one.
TOOLCORE = None
READERCORE = None


def tocore(core):
    """Moves this script to core, where the two cores differ."""
    if TOOLCORE is not None and READERCORE != TOOLCORE:
        os.sched_setaffinity(0, {core})


def run(argv, keep=False):
    """Runs argv with its standard output read through a pipe. Returns the
    wall time and, if kept, the output; keep="digest" keeps its length and
    SHA-256 alone.

    posix_spawn does not copy this process, which holds tens of MiB: a fork
    would put that copy in every timed run. A child takes its parent's
    cores, so this script moves to TOOLCORE before the clock starts, spawns,
    and goes back to READERCORE; the move back, some 30 us, is in what the
    bench prints as its own cost."""
    r, w = os.pipe()
    tocore(TOOLCORE)
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
        (os.POSIX_SPAWN_DUP2, w, 1)])
    tocore(READERCORE)
    os.close(w)
    out = []
    if keep == "digest":
        h, n = hashlib.sha256(), 0
        while b := os.read(r, MIB):
            h.update(b)
            n += len(b)
        out = [f"{n} {h.hexdigest()}".encode()]
    elif keep:
        while b := os.read(r, MIB):
            out.append(b)
    else:
        # One reused buffer, so that the reader costs little and the same
        # for every command.
        sink = [SINK]
        while os.readv(r, sink) > 0:
            pass
    os.close(r)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{argv[0]} ended with status {code}")
    return elapsed, b"".join(out)


# A small script that times one run of the program it is given, started
# the same way, and prints the time: the bench's floor should take as long
# as this one, whatever the bench holds.
SMALLRUN = r"""
import os, sys, time
start = time.perf_counter()
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ)
_, status = os.waitpid(pid, 0)
took = time.perf_counter() - start
code = os.waitstatus_to_exitcode(status)
if code != 0:
    sys.exit(f"{sys.argv[1]} ended with status {code}")
print(took)
"""


class Small:
    """A command that a small script times itself: what compare() times
    with its own run()."""

    def __init__(self, argv):
        self.argv = [sys.executable, "-I", "-S", "-c", SMALLRUN] + argv

    def run(self):
        return float(run(self.argv, keep=True)[1])


def check_listing(corpus, name, argv, want):
    """Runs argv, which must list what want digests, as run() keeps it;
    returns how long it took."""
    took, got = run(argv, keep="digest")
    if got != want:
        sys.exit(f"corpus {corpus}: rulelist and {name} differ")
    return took


def check_same(name, rl, awk):
    """Checks that rulelist and awk list the same; returns how long awk
    took."""
    a = run(rl, keep=True)[1]
    took, b = run(awk, keep=True)
    if a == b:
        how = "the same"
    elif sorted(a.split(b"\n")) == sorted(b.split(b"\n")):
        how = "the same lines in another order"
    else:
        sys.exit(f"corpus {name}: rulelist and awk give different listings")
    lines = a.count(b"\n")
    print(f"corpus {name}: rulelist and awk listings are {how} ({lines} lines)")
    return took


def peakrss(argv):
    """The peak resident memory of argv in KiB, as /usr/bin/time tells it.
    The child of a fork of this process would count this process's memory
    as its own."""
    with tempfile.NamedTemporaryFile("r") as f:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", f.name] + argv,
                       stdout=subprocess.DEVNULL, check=True)
        return int(f.read().split()[-1])


def compare(commands, rounds):
    """Runs the commands interleaved, a warm-up round and then the rounds;
    returns the times of each. Each round runs them in an order of its own,
    the same from one run of the bench to the next, so that no command
    always follows the same one: a run costs more after some commands than
    after others. (Turning the order round would not do that: each command
    would follow the same one still.)"""
    times = {k: [] for k in commands}
    order = list(commands)
    shuffle = random.Random(len(order)).shuffle
    for rnd in range(rounds + 1):
        shuffle(order)
        for k in order:
            argv = commands[k]
            t = argv.run() if hasattr(argv, "run") else run(argv)[0]
            if rnd > 0:
                times[k].append(t)
    return times


def ratio(times, a, b):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))


def rss():
    """This process's resident memory in MiB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return 0


def smalldirs(c, builds, refbuilds, refof, nothing, rounds):
    """Times the whole run of each build on small directories, mostly the
    start of the process, against cat of the same files and a program that
    only starts and exits. Their output is small, so this script stays on
    the core of the command (with --pin), and adds no move to the runs."""
    global READERCORE
    reader = READERCORE
    READERCORE = TOOLCORE
    if TOOLCORE is not None:
        os.sched_setaffinity(0, {TOOLCORE})
    print()
    print(f"small directories, whole runs ({rounds} rounds after a "
          f"warm-up): the median in us, and each build's figure as a "
          f"multiple of the program that does nothing, of cat and of the "
          f"reference")
    for key, name in (("s0", "an empty directory"),
                      ("s10", "10 files of 2 KiB"),
                      ("s100", "100 files of 2 KiB")):
        d = c[key]
        cmds = {b: [exe, d] for b, exe in builds.items()}
        cmds.update({k: [exe, d] for k, exe in refbuilds.items()})
        cmds["nothing"] = [nothing]
        if rulesfiles(d):
            cmds["cat"] = ["cat"] + rulesfiles(d)
        t = compare(cmds, rounds)
        print(f"  {name}: " + ", ".join(
            f"{k} {1e6 * statistics.median(v):.0f}" for k, v in t.items()))
        for b in builds:
            cols = [f"/ nothing {ratio(t, b, 'nothing'):.3f}"]
            if "cat" in t:
                cols.append(f"/ cat {ratio(t, b, 'cat'):.3f}")
            if refof[b] in t:
                cols.append(f"/ ref {ratio(t, b, refof[b]):.3f}")
            print(f"    {b:18} " + ", ".join(cols))
    READERCORE = reader
    tocore(READERCORE)


def build_ref(rev, root, caps):
    """Builds rulelist as of rev in root, once for each of caps (None for no
    cap); returns their paths by cap, or None with the reason printed."""
    git = ["git", "-C", TOP]
    if subprocess.run(git + ["rev-parse", "--verify", "-q", rev + "^{commit}"],
                      stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        print(f"no git history with {rev} here: no columns against the reference")
        return None
    src = os.path.join(root, "ref-src")
    os.mkdir(src)
    archive = subprocess.run(git + ["archive", rev], check=True,
                             stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    refs = {}
    for cap in caps:
        out = os.path.join(root, f"ref-build-{cap}")
        quiet = {"stdout": subprocess.DEVNULL, "check": True}
        flags = [f"-DRULELIST_WIDEST={cap}"] if cap else []
        subprocess.run(["cmake", "-S", src, "-B", out,
                        "-DCMAKE_BUILD_TYPE=Release", "-DRULELIST_TESTS=OFF"]
                       + flags, **quiet)
        subprocess.run(["cmake", "--build", out, "--parallel", "--target",
                        "rulelist"], **quiet)
        refs[cap] = os.path.join(out, "rulelist")
    return refs


def build_capped(widest, root, cxx=None):
    """Builds rulelist from this source tree with its block scans capped at
    the instruction set widest (None for no cap), with the compiler cxx (None
    for CMake's choice); returns its path."""
    out = os.path.join(root, f"build-{widest or 'all'}-{cxx or 'cxx'}")
    quiet = {"stdout": subprocess.DEVNULL, "check": True}
    flags = [f"-DRULELIST_WIDEST={widest}"] if widest else []
    if cxx:
        flags.append(f"-DCMAKE_CXX_COMPILER={cxx}")
    subprocess.run(["cmake", "-S", TOP, "-B", out, "-DCMAKE_BUILD_TYPE=Release",
                    "-DRULELIST_TESTS=OFF"] + flags, **quiet)
    subprocess.run(["cmake", "--build", out, "--parallel", "--target", "rulelist"],
                   **quiet)
    return os.path.join(out, "rulelist")


def compilers(exes):
    """The first line of what each build's C++ compiler says of itself, by
    the build's path, as its CMake cache names the compiler."""
    said = {}
    for exe in exes:
        cache = os.path.join(os.path.dirname(exe), "CMakeCache.txt")
        cxx = None
        if os.path.exists(cache):
            with open(cache) as f:
                for line in f:
                    if line.startswith("CMAKE_CXX_COMPILER:"):
                        cxx = line.split("=", 1)[1].strip()
        said[exe] = subprocess.run(
            [cxx, "--version"], stdout=subprocess.PIPE, text=True,
            check=True).stdout.splitlines()[0] if cxx else "unknown"
    return said


def build_c(root, name, source):
    src = os.path.join(root, name + ".c")
    with open(src, "w") as f:
        f.write(source)
    exe = os.path.join(root, name)
    subprocess.run(["cc", "-O2", "-o", exe, src], check=True)
    return exe


def processor():
    """The processor's name, family and model, and the flags of the units'
    instruction sets that it has."""
    info = {}
    with open("/proc/cpuinfo") as f:
        for line in f:
            k, _, v = line.partition(":")
            info.setdefault(k.strip(), v.strip())
    flags = set(info.get("flags", info.get("Features", "")).split())
    name = info.get("model name", info.get("CPU part", "unknown"))
    fam = f"family {info['cpu family']}, model {info['model']}" \
        if "cpu family" in info else ""
    return name, fam, flags


def unitfor(exe, flags):
    """The unit that the build exe runs here: the first of its units, widest first, whose needs the processor
    has, as the build lists them in units.txt beside it."""
    listed = os.path.join(os.path.dirname(exe), "units.txt")
    if not os.path.exists(listed):
        return "unknown (no units.txt beside it: configure it again)"
    with open(listed) as f:
        units = [line.split() for line in f if line.strip()]
    for name, *needs in units:
        if set(needs) <= flags:
            return name
    return "none"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bin", default=os.path.join(TOP, "build", "rulelist"))
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--ref", default=REF,
                    help=f"the git revision to compare with (default {REF})")
    ap.add_argument("--only", default="a,b,d,e,f,g,h,c,s",
                    help="the corpora to time, of a, b, d, e, f, g, h, c and "
                    "s (small directories)")
    ap.add_argument("--pin", default=None,
                    help="TOOL,READER: the core for each command, and the "
                    "one for the reader of its pipe")
    args = ap.parse_args()
    only = args.only.split(",")
    global TOOLCORE, READERCORE
    if args.pin:
        TOOLCORE, READERCORE = (int(x) for x in args.pin.split(","))
        os.sched_setaffinity(0, {READERCORE})
    # Each figure shows as it comes, also into a file or a pipe.
    sys.stdout.reconfigure(line_buffering=True)
    rulelist = os.path.abspath(args.bin)
    if not os.access(rulelist, os.X_OK):
        sys.exit(f"no {rulelist}: build it first")
    awk = ["mawk", "-f", os.path.join(HERE, "listing.awk")]

    print("building the reference and the capped builds, then making corpora "
          "of about 1.5 GB: a minute or two; then the timed rounds, about "
          f"{args.rounds // 4 + 1} minutes on an 8-core machine, "
          "said more closely once the first runs are timed")
    started = time.perf_counter()
    root = tempfile.mkdtemp(prefix="rulelist-bench-")
    try:
        floor = build_c(root, "readfloor", READFLOOR)
        pipefloor = build_c(root, "pipefloor", PIPEFLOOR)
        nothing = build_c(root, "nothing", NOTHING)
        # The same source with the widest block scans capped, and the
        # reference with the same cap, which each is compared with. Each
        # build is named by its cap: which instruction set it then runs is
        # the program's choice, for the processor it runs on.
        builds = {"rulelist (no cap)": rulelist}
        caps = {"rulelist (no cap)": None}
        for cap in ("avx2", "sse2", "plain"):
            builds[f"capped ({cap})"] = build_capped(cap, root)
            caps[f"capped ({cap})"] = cap
        refs = build_ref(args.ref, root, caps.values())
        refof = {b: f"ref {caps[b] or 'no cap'}" for b in builds}
        refbuilds = {refof[b]: refs[caps[b]] for b in builds} if refs else {}
        # The same source, built by clang with each cap, which each build
        # is compared with too: Debian builds its packages with gcc.
        clangof = {b: f"clang {caps[b] or 'no cap'}" for b in builds}
        if shutil.which("clang++"):
            refbuilds.update({clangof[b]: build_capped(caps[b], root,
                                                       "clang++")
                              for b in builds})
        else:
            print("no clang++ here: no column against clang")
        print(f"making corpora in {root} ...", flush=True)
        c = make_corpora(root, random.Random(args.seed))
        name, fam, flags = processor()
        print(f"processor: {name}" + (f" ({fam})" if fam else ""))
        print("units: " + "; ".join(
            f"{b} runs {unitfor(builds[b], flags)}" for b in builds))
        said = compilers([builds[b] for b in builds] +
                         [refbuilds[k] for k in refbuilds if k.startswith("clang")])
        print("compilers: " + "; ".join(sorted(set(said.values()))) +
              f" (rulelist (no cap): {said[rulelist]})")
        if args.pin:
            print(f"pinned: each command on core {TOOLCORE}, the reader of "
                  f"its pipe on core {READERCORE}; {args.rounds} rounds "
                  "after a warm-up")
        else:
            print(f"{len(os.sched_getaffinity(0))} cores to run on, not "
                  f"pinned; {args.rounds} rounds after a warm-up")

        listed = {}
        alone = {}
        once = 0.0
        for k in ("a", "b", "d", "e", "f", "g", "h", "c256"):
            if k[0] not in only:
                continue
            if k != "c256":
                once += check_same(k, [rulelist, c[k]], awk + rulesfiles(c[k]))
            t, want = run([rulelist, c[k]], keep="digest")
            listed[k] = int(want.split()[0])
            alone[k] = t
            others = dict(builds, **refbuilds)
            for name, exe in others.items():
                once += check_listing(k, name, [exe, c[k]], want)
            # cat and the floors take about as long as rulelist, or less.
            once += 2 * t
        grows = "a" in only and "b" in only
        growth = (args.rounds + 1) * (23 * alone.get("a", 0) +
                                      111 * alone.get("b", 0)) if grows else 0
        print(f"the timed rounds take about "
              f"{(once * (args.rounds + 1) + growth) / 60:.0f} minutes more "
              f"({(time.perf_counter() - started) / 60:.1f} so far)")

        # What this script costs: the time to start a program that does
        # nothing and wait for it, timed as every command is.
        t = compare({"nothing": [nothing]}, 20 * args.rounds)["nothing"]
        print(f"the bench's own cost: {1e6 * statistics.median(t):.0f} us to "
              f"start and wait for a program that does nothing (median of "
              f"{len(t)} runs); this script holds {rss()} MiB")

        def commands(d, catargv, key, with_awk=True):
            cmds = {name: [exe, d] for name, exe in builds.items()}
            cmds.update({"cat": catargv, "floor": [floor] + rulesfiles(d),
                         "pipe": [pipefloor, str(listed[key])] + rulesfiles(d)})
            if with_awk:
                cmds["awk"] = awk + rulesfiles(d)
            cmds.update({k: [exe, d] for k, exe in refbuilds.items()})
            if key == "b":
                cmds["small"] = Small([floor] + rulesfiles(d))
            return cmds

        cols = ("ref", "clang", "floor", "pipe", "cat", "awk")
        print()
        print(f"{'corpus':27} {'build':18} " +
              " ".join(f"{'/' + k:>7}" for k in cols))
        res = []
        for key, name, cat, how, with_awk in (
                ("a", "(a) 20,000 files of 2 KiB",
                 ["sh", "-c", 'cat "$0"/* > /dev/null', c["a"]],
                 "cat FILES > /dev/null, from sh", True),
                ("b", "(b) 10 files of 20 MiB", ["cat"] + rulesfiles(c["b"]),
                 "cat FILES", True),
                ("d", "(d) 10 files, short lines", ["cat"] + rulesfiles(c["d"]),
                 "cat FILES", True),
                ("e", "(e) 10 files, English-like", ["cat"] + rulesfiles(c["e"]),
                 "cat FILES", True),
                ("f", "(f) 10 files, lines 20-60 B", ["cat"] + rulesfiles(c["f"]),
                 "cat FILES", True),
                ("g", "(g) 10 files, look-alike heads",
                 ["cat"] + rulesfiles(c["g"]), "cat FILES", True),
                ("h", "(h) 200 files, long names",
                 ["cat"] + rulesfiles(c["h"]), "cat FILES", True),
                ("c256", "(c) one line of 256 MiB",
                 ["cat"] + rulesfiles(c["c256"]), "cat FILE", False)):
            if key[0] not in only:
                continue
            t = compare(commands(c[key], cat, key, with_awk), args.rounds)
            res.append((name, t, how, c[key]))
            label = name
            for b in builds:
                def col(k):
                    k = {"ref": refof[b], "clang": clangof[b]}.get(k, k)
                    return f"{ratio(t, b, k):7.3f}" if k in t else f"{'-':>7}"
                print(f"{label:27} {b:18} " + " ".join(col(k) for k in cols))
                label = ""
            if "small" in t:
                ours = statistics.median(t["floor"])
                theirs = statistics.median(t["small"])
                print(f"the read floor of (b): {1000 * ours:.1f} ms here, "
                      f"{1000 * theirs:.1f} ms from a small script: "
                      f"{ours / theirs:.3f} times" +
                      ("" if ours < 1.1 * theirs else
                       "; WARNING: this script's own cost shows in its "
                       "figures"))
        print("cat is: " + "; ".join(f"{n[:3]} {how}" for n, _, how, _ in res))
        for name, _, _, d in res:
            print(f"peak RSS of rulelist, {name}: {peakrss([rulelist, d])} KiB")
        if "c" in only:
            print(f"peak RSS of rulelist on one line of 16 MiB: "
                  f"{peakrss([rulelist, c['c16']])} KiB")
        print("medians in ms: " + "; ".join(
            f"{name[:3]} " + ", ".join(f"{k} {1000 * statistics.median(v):.1f}"
                                       for k, v in t.items())
            for name, t, *_ in res))

        if "s" in only:
            smalldirs(c, builds, refbuilds, refof, nothing, 20 * args.rounds)
        if not grows:
            return
        print()
        print("growth (median time of rulelist):")
        for what, small, large, factor in (
                ("files", "a2000", "a", 10), ("files", "a", "a200000", 10),
                ("MiB", "b20", "b", 10), ("MiB", "b20", "b2g", 100)):
            t = compare({"small": [rulelist, c[small]],
                         "large": [rulelist, c[large]]}, args.rounds)
            grow = statistics.median(t["large"]) / statistics.median(t["small"])
            print(f"  {small:>8} -> {large:<8} {factor:3d}x the {what}: "
                  f"{grow:6.2f}x the time")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
