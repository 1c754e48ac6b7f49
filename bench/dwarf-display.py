#!/usr/bin/env python3
"""Times hexlens's DWARF displays against llvm-dwarfdump on one large program.

Run by hand (never from CI): bench/dwarf-display.py [--input PROGRAM] [--dir DIR] [--runs 5]
[--hexlens PATH]. Without --input the program is this project's quarry, built with -O2 -g
for AArch64 as bench/bench.py's self input (a program of some 20 MB, most of it DWARF) and
linked with ld.lld into DIR.

Each display is run RUNS times with its output sent to /dev/null; the table gives the
median wall time of each tool and their ratio (below 1: hexlens is ahead). The displays
compared are those whose work is alike:

  rawline   hexlens --debug-dump=rawline   llvm-dwarfdump --debug-line --verbose
  line      hexlens --debug-dump=decodedline   llvm-dwarfdump --debug-line
  loc       hexlens --debug-dump=loc       llvm-dwarfdump --debug-loclists --debug-loc
  info      hexlens --debug-dump=info      llvm-dwarfdump --debug-info
  frames    hexlens --debug-dump=frames    llvm-dwarfdump --debug-frame --eh-frame
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "bench"))

DISPLAYS = [
    ("rawline", ["--debug-dump=rawline"], ["--debug-line", "--verbose"]),
    ("line", ["--debug-dump=decodedline"], ["--debug-line"]),
    ("loc", ["--debug-dump=loc"], ["--debug-loclists", "--debug-loc"]),
    ("info", ["--debug-dump=info"], ["--debug-info"]),
    ("frames", ["--debug-dump=frames"], ["--debug-frame", "--eh-frame"]),
]


def build_input(work):
    """bench.py's self input, linked once into WORK/self-quarry."""
    import bench
    program = os.path.join(work, "self-quarry")
    if os.path.exists(program):
        return program
    _, driver = bench.build_self_objects(work)
    cmd = bench.with_linker(bench.link_command(driver, program), shutil.which("ld.lld"), [])
    bench.run(cmd)
    return program


def timed(cmd):
    start = time.perf_counter()
    with open(os.devnull, "wb") as sink:
        subprocess.run(cmd, stdout=sink, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--input", help="the program to display (default: the self input)")
    parser.add_argument("--dir", default=os.environ.get("QUARRY_BENCH_DIR", "/tmp/quarry-bench"),
                        help="where inputs are built (shared with bench/bench.py)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--hexlens", default=os.path.join(TOP, "build", "bin", "hexlens"))
    parser.add_argument("--displays", default=",".join(d[0] for d in DISPLAYS))
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    program = args.input or build_input(args.dir)
    peer = shutil.which("llvm-dwarfdump")
    if not peer:
        sys.exit("llvm-dwarfdump is not on PATH")
    wanted = args.displays.split(",")
    print(f"{program}: {os.path.getsize(program) / 1e6:.1f} MB, median of {args.runs} runs")
    print(f"{'display':10} {'hexlens':>10} {'llvm-dwarfdump':>15} {'ratio':>7}")
    for name, ours, theirs in DISPLAYS:
        if name not in wanted:
            continue
        mine = statistics.median(timed([args.hexlens] + ours + [program]) for _ in range(args.runs))
        other = statistics.median(timed([peer] + theirs + [program]) for _ in range(args.runs))
        print(f"{name:10} {mine:9.3f}s {other:14.3f}s {mine / other:7.2f}")


if __name__ == "__main__":
    main()
