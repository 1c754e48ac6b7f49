#!/usr/bin/env python3
"""Checks that a changed quarry writes the same bytes as a reference one.

Run by hand after a change to a shared path (never from CI):
  bench/check-identical.py --reference OLD/quarry --quarry NEW/quarry --dir DIR [--scale N]

Links the generated program of bench/bench.py (--generator big: the shape
of ../shared/bench/gen-big.py) for each shape that bench.py times --
AArch64 and x86-64 PIEs plain and with --gc-sections --icf=all, mips64el
at -O0 and -O1 -g and mipsel, plain and with --icf=all -- with both
linkers, single-threaded and with several thread counts, and compares the
outputs with cmp. Objects are compiled once into DIR and reused."""

import argparse
import filecmp
import importlib.util
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("bench", os.path.join(HERE, "bench.py"))
bench = importlib.util.module_from_spec(spec)
spec.loader.exec_module(bench)

THREADS = [[], ["--threads"], ["--threads", "--thread-count=2"], ["--threads", "--thread-count=7"]]


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--quarry", required=True)
    parser.add_argument("--dir", default=os.environ.get("QUARRY_BENCH_DIR", "/tmp/quarry-bench"))
    parser.add_argument("--scale", type=int, default=100)
    parser.add_argument("--shapes", default=",".join(bench.BIG_SHAPES))
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS") or os.cpu_count()))
    args = parser.parse_args()
    bench.JOBS = args.jobs
    failures = 0
    for shape in args.shapes.split(","):
        cmd, output = bench.big_link(args.dir, args.scale, shape)
        outputs = []
        for label, linker in (("reference", args.reference), ("new", args.quarry)):
            for extra in THREADS:
                out = f"{output}.{label}.{len(outputs)}"
                line = bench.with_linker(cmd, linker, extra)
                line[line.index(output)] = out
                r = subprocess.run(line, capture_output=True, text=True)
                if r.returncode != 0:
                    print(f"FAIL {shape} {label} {' '.join(extra)}: {r.stderr.strip()[-500:]}")
                    failures += 1
                    continue
                outputs.append((f"{label} {' '.join(extra)}", out))
        first = outputs[0][1] if outputs else None
        for text, out in outputs[1:]:
            same = filecmp.cmp(first, out, shallow=False)
            if not same:
                failures += 1
            print(f"{'ok  ' if same else 'FAIL'} {shape}: {text} vs {outputs[0][0]}")
        for _, out in outputs:
            os.unlink(out)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
