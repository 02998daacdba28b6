#!/usr/bin/env python3
"""The bench's own parts, with no timing in them: what a figure rests on.

    python3 bench/test_bench.py UNITS.TXT

UNITS.TXT is the units.txt of a build, which the bench reads beside the
program it times."""

import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# bench.py is a script, not a module on the path: it is loaded from its file.
where = importlib.util.spec_from_file_location(
    "bench", os.path.join(HERE, "bench.py"))
bench = importlib.util.module_from_spec(where)
where.loader.exec_module(bench)

UNITSTXT = None

# The instruction sets of some processors, as /proc/cpuinfo spells them,
# and the units that each runs.
HASWELL = ("fpu sse sse2 ssse3 sse4_1 sse4_2 popcnt xsave avx avx2 fma "
           "bmi1 bmi2 abm")
PROCESSORS = {
    "Ice Lake": (HASWELL + " avx512f avx512dq avx512cd avx512bw avx512vl "
                 "avx512vbmi avx512_vbmi2", {"avx512vbmi", "avx2", "sse2"}),
    "Skylake-SP": (HASWELL + " avx512f avx512dq avx512cd avx512bw avx512vl",
                   {"avx2", "sse2"}),
    "Haswell": (HASWELL, {"avx2", "sse2"}),
    "Haswell without BMI2": (HASWELL.replace(" bmi2", ""), {"sse2"}),
    "Haswell without POPCNT": (HASWELL.replace(" popcnt", ""), {"sse2"}),
    "Nehalem": ("fpu sse sse2 ssse3 sse4_1 sse4_2 popcnt", {"sse2"}),
    "Neoverse N1": ("fp asimd evtstrm aes pmull sha1 sha2 crc32 atomics",
                    {"neon"}),
}


class Commands:
    """Commands that compare() runs, which say when they run."""

    def __init__(self, names, first=100.0):
        self.calls = []
        self.first = first
        self.commands = {n: self.command(n) for n in names}

    def command(self, name):
        outer = self

        class Command:
            def run(self):
                outer.calls.append(name)
                n = outer.calls.count(name)
                return outer.first if n == 1 else float(n - 1)
        return Command()


class Listings(unittest.TestCase):
    def test_digests_tell_listings_of_one_length_apart(self):
        ab = bench.run(["printf", "ab"], keep="digest")[1]
        self.assertEqual(ab, bench.run(["printf", "ab"], keep="digest")[1])
        self.assertNotEqual(ab, bench.run(["printf", "ba"], keep="digest")[1])
        self.assertNotEqual(ab, bench.run(["true"], keep="digest")[1])
        self.assertTrue(ab.startswith(b"2 "), ab)

    def test_a_listing_that_differs_ends_the_bench(self):
        want = bench.run(["printf", "ab"], keep="digest")[1]
        bench.check_listing("x", "same", ["printf", "ab"], want)
        with self.assertRaises(SystemExit) as e:
            bench.check_listing("x", "other", ["printf", "ba"], want)
        self.assertIn("rulelist and other differ", str(e.exception))


class Failures(unittest.TestCase):
    def test_a_command_that_fails_ends_the_bench(self):
        # A failed run is no time of the command: it did not do the work.
        # The small script says the status itself, on standard error.
        sh = shutil.which("sh")
        for script, says in (("exit 1", "status 1"), ("exit 2", "status 2"),
                             ("kill -KILL $$", "status -9")):
            argv = [sh, "-c", script]
            for how, timed, said in (
                    ("run", lambda: bench.run(argv), says),
                    ("kept", lambda: bench.run(argv, keep=True), says),
                    ("small", lambda: bench.Small(argv).run(), "status")):
                with self.subTest(script=script, how=how):
                    with self.assertRaises(SystemExit) as e:
                        timed()
                    self.assertIn(said, str(e.exception))

    def test_a_command_that_succeeds_is_timed(self):
        true = shutil.which("true")
        self.assertGreater(bench.run([true])[0], 0)
        self.assertGreater(bench.Small([true]).run(), 0)


class Statistics(unittest.TestCase):
    def test_the_warm_up_round_is_not_counted(self):
        c = Commands(["a", "b"])
        times = bench.compare(c.commands, 3)
        self.assertEqual(times, {"a": [1.0, 2.0, 3.0], "b": [1.0, 2.0, 3.0]})
        self.assertEqual(len(c.calls), 8)

    def test_no_command_always_follows_the_same_one(self):
        names = ["a", "b", "c", "d", "e"]
        c = Commands(names)
        bench.compare(c.commands, 11)
        n = len(names)
        rounds = [c.calls[i:i + n] for i in range(0, len(c.calls), n)]
        self.assertEqual(len(rounds), 12)
        for r in rounds:
            self.assertEqual(sorted(r), names)
        # Within the rounds, and from one round to the next.
        for name in names:
            before = {c.calls[i - 1] for i in range(1, len(c.calls))
                      if c.calls[i] == name}
            self.assertGreater(len(before), 1, f"{name} after {before}")

    def test_a_ratio_is_the_median_of_each_rounds_ratio(self):
        times = {"a": [1.0, 10.0, 100.0], "b": [1.0, 1.0, 1000.0]}
        # The ratio of the medians would be 10.
        self.assertEqual(bench.ratio(times, "a", "b"), 1.0)


class Units(unittest.TestCase):
    def test_every_unit_is_run_by_some_processor(self):
        with open(UNITSTXT) as f:
            listed = [line.split()[0] for line in f if line.strip()]
        named = set().union(*(runs for _, runs in PROCESSORS.values()))
        for unit in listed:
            if unit != "plain":
                self.assertIn(
                    unit, named,
                    f"{UNITSTXT} has the unit {unit}, which no processor "
                    "of PROCESSORS in bench/test_bench.py runs: add it to "
                    "the units of those that have all it needs, and a "
                    "processor that has it and no wider one")

    def test_each_processor_runs_its_widest_unit(self):
        tmp = tempfile.mkdtemp()
        try:
            shutil.copy(UNITSTXT, os.path.join(tmp, "units.txt"))
            exe = os.path.join(tmp, "rulelist")
            with open(UNITSTXT) as f:
                listed = [line.split()[0] for line in f if line.strip()]
            for name, (flags, runs) in PROCESSORS.items():
                runs = runs | {"plain"}
                want = next(u for u in listed if u in runs)
                with self.subTest(name):
                    self.assertEqual(
                        bench.unitfor(exe, set(flags.split())), want)
        finally:
            shutil.rmtree(tmp)


class Placement(unittest.TestCase):
    def test_each_command_runs_on_the_tools_core(self):
        cores = sorted(os.sched_getaffinity(0))
        if len(cores) < 2:
            self.skipTest("one core to run on")
        tool, reader = cores[0], cores[1]
        before = os.sched_getaffinity(0)
        bench.TOOLCORE, bench.READERCORE = tool, reader
        try:
            out = bench.run(["grep", "^Cpus_allowed_list", "/proc/self/status"],
                            keep=True)[1].decode()
            self.assertEqual(out.split()[-1], str(tool))
            self.assertEqual(os.sched_getaffinity(0), {reader})
        finally:
            bench.TOOLCORE = bench.READERCORE = None
            os.sched_setaffinity(0, before)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    UNITSTXT = sys.argv.pop(1)
    unittest.main()
