#!/usr/bin/env python3
"""Times quarry against ld.lld and mold on large AArch64 and x86-64 links.

Run by hand (never from CI): bench/bench.py [--dir DIR] [--scales 100,1000,5000]
[--runs 5] [--inputs self,gen,genso,gengc,genar,self64,gen64,genar64] [--jobs N]
[--quarry PATH]; or bench/bench.py --inputs upd64 --scales 300,1000 [--quarry PATH];
or bench/bench.py --inputs ccomp [--scales 200] [--orx PATH]. Inputs are built once into DIR (with N compile jobs) and
reused; PATH times a quarry already built instead of building one. Each link line is taken from the clang driver (-###) and run with
each linker directly, so the time and memory are the linker's own. Each input
also times a cp of the output: the floor that writing those bytes sets.

Inputs:
  self   this project's sources, clang++ -O2 -g for AArch64, linked as a PIE
         with the cross libstdc++ (a real C++ program that grows with us)
  gen    a generated C++ program at each scale: templates, inline functions
         shared across units (COMDAT groups), string literals, -g
  genso  the same units linked as a shared library
  gengc  the same units linked as a PIE with --gc-sections --icf=all
  genar  the same units in one static archive, linked as a PIE against the
         main object (the shape of a test program against a large library:
         every member is chosen from the archive's index)
  self64 this project's sources built natively for x86-64, linked as a PIE
  gen64  the generated program compiled for x86-64, linked as a PIE
  genar64 the x86-64 units in one static archive, linked as genar is
  ccomp  not a link: a generated C project (each unit with the C library's
         headers, macros, structures and loops) compiled to objects one file
         at a time by orx and by clang at -O0 and -O2, the whole project's
         wall time and the ratio orx/clang (orx from --orx, or the quarry
         build's bin/)
  inc64  the x86-64 units linked by quarry alone as the edit loop does
         (-no-pie -z norelro --incremental): the full link against an update
         in place after one unit changed
  upd64  updates against plain links of the same objects, quarry alone: a
         generated x86-64 C++ program (each unit twenty functions over
         templates, a COMDAT inline function, string literals and a virtual
         class; -O1, -no-pie -z norelro, --build-id) at each of --scales
         (300,1000 are the figures the edit loop is judged by), one unit's
         one function or all twenty edited, one thread and --threads; the
         median of --runs updates and plain links, each update's program
         run and compared with the plain one's, and both outputs' sizes
  big    the bigger generated program (virtual classes, std::map and
         std::unique_ptr in every function), clang++ -O1 -g, in the shapes
         of --big-shapes (default all): AArch64 and x86-64 PIEs plain and
         with --gc-sections --icf=all, mips64el at -O0 (a debug build's
         GOT-heavy objects) and at -O1 -g, and mipsel, -no-pie, plain and
         with --icf=all
"""

import argparse
import concurrent.futures
import hashlib
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRIPLE = "aarch64-linux-gnu"
X86_64_TRIPLE = "x86_64-linux-gnu"
SYSROOT = "/usr/aarch64-linux-gnu"
JOBS = os.cpu_count()


def update_unit(n, edited):
    """Unit N of the upd64 program; EDITED[k] is the edit count of function k."""
    out = ["#include <string>", f"namespace upd{n} {{",
           "template <typename T> struct Acc { T v{}; void add(T x) { v += x; } T get() const { return v; } };",
           "inline int shared_inline(int x) { return x * 3 + 1; }",
           "struct Shape { virtual ~Shape() {} virtual long area(int) const = 0; };",
           f"struct Square : Shape {{ long area(int s) const override {{ return static_cast<long>(s) * s + {n}; }} }};",
           f'static const char* const words[] = {{"unit {n} one", "a literal every unit has", "unit {n} three"}};']
    for k in range(20):
        c = k + 1 + 1000 * edited[k]
        out.append(f"long f{k}(int s) {{ Acc<long> a; for (int i = 0; i < s + {k % 5 + 2}; ++i) "
                   f"a.add(shared_inline(i) + {c}); Square q; const Shape& r = q; "
                   f"return a.get() + r.area(s) + static_cast<long>(std::string(words[(s + {k}) % 3]).size()); }}")
    out.append(f"}}  // namespace upd{n}")
    out.append(f"long unit_{n}(int s) {{ long t = 0; " + " ".join(f"t += upd{n}::f{k}(s);" for k in range(20)) +
               " return t; }")
    return "\n".join(out) + "\n"


def build_update_program(work, scale):
    src = os.path.join(work, f"upd-x86_64-{scale}")
    os.makedirs(src, exist_ok=True)
    jobs, objects = [], []
    def compile_job(name, text):
        path = os.path.join(src, name + ".cc")
        with open(path, "w") as f:
            f.write(text)
        return ["clang++", f"--target={X86_64_TRIPLE}", "-fintegrated-as", "-O1", "-fno-pic", "-c", path,
                "-o", os.path.join(src, name + ".o")]
    for n in range(scale):
        objects.append(os.path.join(src, f"u{n}.o"))
        jobs.append(compile_job(f"u{n}", update_unit(n, [0] * 20)))
    main = "#include <cstdio>\n" + "".join(f"long unit_{n}(int);\n" for n in range(scale))
    main += "int main(int argc, char**) {\n  long s = 0;\n"
    main += "".join(f"  s += unit_{n}(argc);\n" for n in range(scale))
    main += '  std::printf("%ld\\n", s);\n  return 0;\n}\n'
    jobs.append(compile_job("main", main))
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for r in pool.map(lambda c: subprocess.run(c, capture_output=True), jobs):
            if r.returncode != 0:
                sys.exit(r.stderr.decode())
    return src, [os.path.join(src, "main.o")] + objects


def bench_updates(work, quarry, scale, runs, rows, checks):
    """Update / plain link of the same objects, per edit shape and threading."""
    src, objects = build_update_program(work, scale)
    program = os.path.join(src, "prog")
    plain = os.path.join(src, "plain")
    cmd = link_command(["clang++", f"--target={X86_64_TRIPLE}", "-fuse-ld=lld", "-no-pie", "-Wl,-z,norelro",
                        "-Wl,--build-id"] + objects, program)
    at = cmd.index("-o")
    plain_cmd = cmd[:at + 1] + [plain] + cmd[at + 2:]
    edited = [0] * 20
    stamp = int(time.time())
    for threads in ([], ["--threads"]):
        for shape in ("one function", "one file"):
            subprocess.run(with_linker(cmd, quarry, threads + ["--incremental-full"]), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            plain_times, update_times, same, in_place = [], [], True, True
            for _ in range(runs):
                for k in range(1 if shape == "one function" else 20):
                    edited[k] += 1
                cc = ["clang++", f"--target={X86_64_TRIPLE}", "-fintegrated-as", "-O1", "-fno-pic", "-c",
                      os.path.join(src, "u0.cc"), "-o", objects[1]]
                with open(os.path.join(src, "u0.cc"), "w") as f:
                    f.write(update_unit(0, edited))
                subprocess.run(cc, check=True)
                stamp += 10
                os.utime(objects[1], (stamp, stamp))
                t, _, err = time_link(with_linker(plain_cmd, quarry, threads), 1)
                if err is not None:
                    sys.exit(f"plain link failed: {err}")
                plain_times.append(t)
                t, _, err = time_link(with_linker(cmd, quarry, threads + ["--incremental-update"]), 1)
                if err is not None:
                    in_place = False
                    subprocess.run(with_linker(cmd, quarry, threads + ["--incremental-full"]), check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                else:
                    update_times.append(t)
                ran = [subprocess.run([p], capture_output=True).stdout for p in (program, plain)]
                same = same and ran[0] == ran[1] and ran[0] != b""
            label = f"upd x86-64 {scale}, {shape}, {'--threads' if threads else 'one thread'}"
            checks.append((f"{label}: every update went ahead in place", in_place))
            checks.append((f"{label}: every updated program prints what the plain one prints", same))
            p = statistics.median(plain_times)
            u = statistics.median(update_times) if update_times else None
            rows.append((label, p, u, os.path.getsize(plain), os.path.getsize(program)))


def print_update_report(rows):
    print()
    print("| program, edit, threads | plain (ms) | update (ms) | update / plain | plain size (MB) | "
          "incremental size (MB) |")
    print("|---|---|---|---|---|---|")
    for label, p, u, plain_size, size in rows:
        ratio = f"{u / p:.2f}" if u is not None else "no update"
        update = f"{u * 1000:.0f}" if u is not None else "failed"
        print(f"| {label} | {p * 1000:.0f} | {update} | {ratio} | {plain_size / 1e6:.1f} | {size / 1e6:.1f} |")
    with open("/proc/loadavg") as f:
        print(f"load average: {f.read().strip()}")


def run(cmd, **kw):
    print("+", " ".join(shlex.quote(c) for c in cmd), file=sys.stderr)
    subprocess.run(cmd, check=True, **kw)


def as_root(cmd):
    if os.geteuid() != 0:
        cmd = ["sudo"] + cmd
    run(cmd)


def ensure_packages(inputs):
    """mold (the peer), and the AArch64 zlib the AArch64 self-link needs."""
    if shutil.which("mold") is None:
        as_root(["apt-get", "update"])
        as_root(["env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y",
                 "--no-install-recommends", "mold"])
    if "self" in inputs:
        # The set-up script unpacks the arm64 zlib beside the cross C library
        # (never as an arm64 package, whose C library qemu would pick up).
        run([os.path.join(TOP, "scripts", "install-deps.sh")])


def build_quarry():
    # Built inside the checkout, so that several checkouts can share one input directory.
    build = os.path.join(TOP, "build-release")
    run([os.path.join(TOP, "scripts", "build.sh"), build, "-DCMAKE_BUILD_TYPE=Release",
         "-DTOOLCHAIN_TESTS=OFF"], env=dict(os.environ, JOBS=str(JOBS)))
    return os.path.join(build, "bin", "quarry")


def link_command(driver_args, output):
    """The linker's own command line that the clang driver would run."""
    out = subprocess.run(driver_args + ["-o", output, "-###"], capture_output=True, text=True,
                         check=True)
    lines = [l for l in out.stderr.splitlines() if l.startswith(' "')]
    return shlex.split(lines[-1])


def with_linker(cmd, linker, extra):
    return [linker] + extra + cmd[1:]


# The self input: this tree cross-built for AArch64.

def build_self_objects(work, native=False):
    build = os.path.join(work, "self-x86_64" if native else "self-aarch64")
    toolchain = os.path.join(TOP, "cmake", "aarch64-linux-gnu.cmake")
    # The host build needs no toolchain file: the host is x86-64.
    config = [] if native else [f"-DCMAKE_TOOLCHAIN_FILE={toolchain}"]
    # The link-order check puts ld.lld's own --warn-backrefs on the link line;
    # every peer here is handed that line, and the others refuse the option.
    run(["cmake", "-S", TOP, "-B", build, "-G", "Ninja"] + config +
        ["-DCMAKE_C_COMPILER=clang", "-DCMAKE_CXX_COMPILER=clang++",
         "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -g",
         "-DTOOLCHAIN_TESTS=OFF", "-DTOOLCHAIN_LINK_ORDER_CHECK=OFF"])
    run(["ninja", "-C", build, f"-j{JOBS}", "bin/quarry"])
    # The final link of bin/quarry, as ninja would run it, turned into a
    # driver line for -###.
    cmds = subprocess.run(["ninja", "-C", build, "-t", "commands", "bin/quarry"],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    parts = [p.strip() for p in cmds[-1].split("&&")]
    link = shlex.split(next(p for p in parts if " -o " in p))
    o = link.index("-o")
    # Object paths are relative to the build directory.
    args = [a if a.startswith("-") or os.path.isabs(a) or not os.path.exists(os.path.join(build, a))
            else os.path.join(build, a) for a in link[:o] + link[o + 2:]]
    return build, args


# The generated input.

UNIT = r"""
#include <map>
#include <string>
#include <vector>
#include <algorithm>

namespace gen{n} {{
template <typename T, int K>
struct Box {{
  T values[K];
  T sum() const {{ T s{{}}; for (int i = 0; i < K; ++i) s += values[i]; return s; }}
}};

inline std::string shared_name(int i) {{ return "shared-name-" + std::to_string(i); }}

template <typename T>
T fold(const std::vector<T>& v) {{
  T s{{}};
  for (const T& x : v) s += x;
  return s;
}}

static const char* const messages[] = {{
  "unit {n} says hello", "a string literal shared by every unit", "unit {n} message two",
  "another literal in .rodata.str1.1", "unit {n} message four",
}};

long work(int seed) {{
  std::map<std::string, long> table;
  std::vector<long> v;
  for (int i = 0; i < 64; ++i) {{
    table[shared_name(i + seed)] = i * {n};
    v.push_back(i ^ seed);
  }}
  Box<long, 8> b{{}};
  for (int i = 0; i < 8; ++i) b.values[i] = table[shared_name(i)];
  std::sort(v.begin(), v.end());
  return fold(v) + b.sum() + static_cast<long>(std::string(messages[seed % 5]).size());
}}
}}  // namespace gen{n}

long unit_{n}(int seed) {{ return gen{n}::work(seed); }}
"""


def build_generated(work, scale, triple=TRIPLE):
    src = os.path.join(work, f"gen-{scale}" if triple == TRIPLE else f"gen-{triple}-{scale}")
    os.makedirs(src, exist_ok=True)
    objects = []
    jobs = []
    for n in range(scale):
        obj = os.path.join(src, f"u{n}.o")
        objects.append(obj)
        if os.path.exists(obj):
            continue
        path = os.path.join(src, f"u{n}.cc")
        with open(path, "w") as f:
            f.write(UNIT.format(n=n))
        jobs.append(["clang++", f"--target={triple}", "-fintegrated-as", "-O2", "-g", "-fPIC",
                     "-c", path, "-o", obj])
    main = os.path.join(src, "main.o")
    if not os.path.exists(main):
        path = os.path.join(src, "main.cc")
        with open(path, "w") as f:
            for n in range(scale):
                f.write(f"long unit_{n}(int);\n")
            f.write("int main(int argc, char**) {\n  long s = 0;\n")
            for n in range(scale):
                f.write(f"  s += unit_{n}(argc);\n")
            f.write("  return static_cast<int>(s & 1);\n}\n")
        jobs.append(["clang++", f"--target={triple}", "-fintegrated-as", "-O2", "-g", "-fPIC",
                     "-c", path, "-o", main])
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for r in pool.map(lambda c: subprocess.run(c, capture_output=True), jobs):
            if r.returncode != 0:
                sys.exit(r.stderr.decode())
    size = sum(os.path.getsize(o) for o in objects + [main])
    return objects, main, size


C_UNIT = r"""
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stdint.h>
#define COUNT_{n} ({n} % 7 + 3)
#define SQUARE(x) ((x) * (x))
struct item_{n} {{ const char* name; int weight; double ratio; }};
static struct item_{n} items_{n}[COUNT_{n}];
static int compare_{n}(const void* a, const void* b) {{
  const struct item_{n}* x = a;
  const struct item_{n}* y = b;
  return x->weight - y->weight;
}}
long unit_{n}(int seed) {{
  char buffer[64];
  long total = 0;
  for (int i = 0; i < COUNT_{n}; ++i) {{
    snprintf(buffer, sizeof buffer, "item-%d-%d", {n}, i * seed);
    items_{n}[i].name = strdup(buffer);
    items_{n}[i].weight = SQUARE(i - seed) % 97;
    items_{n}[i].ratio = (double)i / (seed + 1);
  }}
  qsort(items_{n}, COUNT_{n}, sizeof items_{n}[0], compare_{n});
  for (int i = 0; i < COUNT_{n}; ++i) {{
    total += items_{n}[i].weight + (long)strlen(items_{n}[i].name);
    free((void*)items_{n}[i].name);
  }}
  return total ^ (int64_t)UINT32_MAX;
}}
"""


# The README's figure for a compile through orx: every compile starts
# clang's compiler proper and then its assembler, where clang starts once.
CCOMP_BOUND = 3.0


def bench_compiles(work, orx, scale, runs, rows, checks):
    """The C project compiled one file at a time by each compiler, at each level."""
    src = os.path.join(work, f"ccomp-{scale}")
    os.makedirs(src, exist_ok=True)
    sources = []
    for n in range(scale):
        path = os.path.join(src, f"u{n}.c")
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write(C_UNIT.format(n=n))
        sources.append(path)
    compilers = {"orx": [orx], "clang": ["clang", f"--target={TRIPLE}", "-fintegrated-as"]}
    for level in ("-O0", "-O2"):
        times = {}
        for name, cc in compilers.items():
            samples = []
            for _ in range(runs):
                start = time.monotonic()
                for path in sources:
                    r = subprocess.run(cc + [level, "-c", path, "-o", path[:-2] + f"-{name}.o"],
                                       capture_output=True)
                    if r.returncode != 0:
                        sys.exit(r.stderr.decode())
                samples.append(time.monotonic() - start)
            times[name] = (statistics.median(samples),)
        rows.append((f"ccomp {scale} files {level}", times))
        ratio = times["orx"][0] / times["clang"][0]
        print(f"ccomp {scale} {level}: orx {times['orx'][0]:.2f} s, clang {times['clang'][0]:.2f} s, "
              f"ratio {ratio:.3f}", file=sys.stderr)
        checks.append((f"ccomp {level}: orx within {CCOMP_BOUND}x of clang ({ratio:.3f}x)", ratio <= CCOMP_BOUND))
# The big generated program: N units of templates, inline functions shared
# across units (COMDAT groups), string literals and virtual classes, compiled
# for several targets and optimisation levels (the debug build of the MIPS
# rows has far more GOT references per unit).

BIG_COMMON = r"""#pragma once
#include <string>
#include <vector>
#include <map>
#include <memory>
#include <algorithm>
template <typename T, int K> struct Acc { std::vector<T> v; T sum() const { T s{}; for (auto &x : v) s += x * K; return s; }
  void add(T x) { v.push_back(x); std::sort(v.begin(), v.end()); } };
inline int shared_counter() { static int c = 0; return ++c; }
inline std::string shared_name(int i) { return "shared-name-" + std::to_string(i); }
struct Node { virtual ~Node() = default; virtual long eval() const = 0; };
"""


def write_big_sources(src, n):
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "common.h"), "w") as f:
        f.write(BIG_COMMON)
    for i in range(n):
        s = ['#include "common.h"', f'namespace u{i} {{']
        for j in range(12):
            s.append(f'struct N{j} : Node {{ long k; explicit N{j}(long k) : k(k) {{}} long eval() const override {{ return k * {j + 1} + shared_counter(); }} }};')
        s.append('static const char *names[] = {' + ','.join(f'"unit {i} literal {j} with a longish common tail"' for j in range(16)) + '};')
        for j in range(20):
            s.append(f'long f{j}(long x) {{ Acc<long, {j % 5 + 1}> a; Acc<double, {j % 3 + 1}> b; a.add(x); a.add({j}); b.add(x * 0.5);'
                     f' std::map<std::string, long> m; m[shared_name({j})] = x; m[names[{j % 16}]] = {j};'
                     f' std::unique_ptr<Node> p = std::make_unique<N{j % 12}>(x); return a.sum() + (long)b.sum() + p->eval() + (long)m.size(); }}')
        s.append('}')
        s.append(f'long unit{i}(long x) {{ long t = 0; ' + ' '.join(f't += u{i}::f{j}(x + {j});' for j in range(20)) + ' return t; }')
        with open(os.path.join(src, f"u{i}.cc"), "w") as f:
            f.write("\n".join(s) + "\n")
    m = ['#include <cstdio>'] + [f'long unit{i}(long);' for i in range(n)]
    m.append('int main(int argc, char **) { long t = 0; ' + ' '.join(f't += unit{i}(argc);' for i in range(n)) + ' std::printf("%ld\\n", t); return 0; }')
    with open(os.path.join(src, "main.cc"), "w") as f:
        f.write("\n".join(m) + "\n")


# shape -> (triple, compile flags, link flags)
BIG_SHAPES = {
    "big-a64": (TRIPLE, ["-O1", "-g"], ["-pie"]),
    "big-a64-gc": (TRIPLE, ["-O1", "-g"], ["-pie", "-Wl,--gc-sections", "-Wl,--icf=all"]),
    "big-x64": (X86_64_TRIPLE, ["-O1", "-g"], ["-pie"]),
    "big-x64-gc": (X86_64_TRIPLE, ["-O1", "-g"], ["-pie", "-Wl,--gc-sections", "-Wl,--icf=all"]),
    "big-mips64-O0": ("mips64el-linux-gnuabi64", ["-O0"], ["-no-pie"]),
    "big-mips64-O0-icf": ("mips64el-linux-gnuabi64", ["-O0"], ["-no-pie", "-Wl,--icf=all"]),
    "big-mips64": ("mips64el-linux-gnuabi64", ["-O1", "-g"], ["-no-pie"]),
    "big-mips64-icf": ("mips64el-linux-gnuabi64", ["-O1", "-g"], ["-no-pie", "-Wl,--icf=all"]),
    "big-mipsel": ("mipsel-linux-gnu", ["-O1", "-g"], ["-no-pie"]),
    "big-mipsel-icf": ("mipsel-linux-gnu", ["-O1", "-g"], ["-no-pie", "-Wl,--icf=all"]),
}


def build_big(work, scale, triple, flags):
    src = os.path.join(work, f"src-{scale}")
    if not os.path.exists(os.path.join(src, "main.cc")):
        write_big_sources(src, scale)
    out = os.path.join(work, f"{triple}-{''.join(flags).replace('-', '')}-{scale}")
    os.makedirs(out, exist_ok=True)
    names = ["main"] + [f"u{i}" for i in range(scale)]
    jobs = []
    for name in names:
        obj = os.path.join(out, f"{name}.o")
        if not os.path.exists(obj):
            jobs.append(["sh", "-c", 'clang++ "$@" -c -o "$0.tmp" && mv "$0.tmp" "$0"', obj,
                         f"--target={triple}", "-fintegrated-as"] + flags +
                        [os.path.join(src, f"{name}.cc")])
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for r in pool.map(lambda c: subprocess.run(c, capture_output=True), jobs):
            if r.returncode != 0:
                sys.exit(r.stderr.decode())
    return [os.path.join(out, f"{name}.o") for name in names]


def big_link(work, scale, shape):
    """The linker's command line for SHAPE at SCALE, and its output path."""
    triple, flags, link = BIG_SHAPES[shape]
    objects = build_big(work, scale, triple, flags)
    output = os.path.join(work, f"{shape}-{scale}.out")
    cmd = link_command(["clang++", f"--target={triple}", "-fuse-ld=lld"] + link + objects, output)
    return cmd, output


def build_archive(objects):
    """The units in one archive with an index, beside them; built once."""
    path = os.path.join(os.path.dirname(objects[0]), "libunits.a")
    if not os.path.exists(path):
        partial = path + ".part"
        if os.path.exists(partial):
            os.remove(partial)
        run(["llvm-ar", "rcs", partial] + objects)
        os.rename(partial, path)
    return path


# Timing.

def time_link(cmd, runs):
    times, rss = [], []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.monotonic() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        if status != 0:
            return None, None, err.strip().splitlines()[-1:] or ["failed"]
        times.append(elapsed)
        rss.append(usage.ru_maxrss / 1024.0)
    return statistics.median(times), max(rss), None


def digest(path):
    # In pieces: the peak memory of a child started later counts what this
    # process held when it forked.
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def bench_input(name, base_cmd, output, quarry, runs, rows, checks):
    peers = [
        ("quarry --threads", quarry, ["--threads"]),
        ("quarry", quarry, []),
        ("ld.lld", shutil.which("ld.lld"), []),
        ("ld.lld --threads=1", shutil.which("ld.lld"), ["--threads=1"]),
        ("mold", shutil.which("mold"), ["--no-fork"]),
    ]
    results = {}
    for label, linker, extra in peers:
        # The peer has no MIPS back end.
        if linker is None or (label == "mold" and "mips" in name):
            continue
        cmd = with_linker(base_cmd, linker, extra)
        t, m, err = time_link(cmd, runs)
        results[label] = (t, m, err)
        if label.startswith("quarry") and err is None:
            first = digest(output)
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            checks.append((f"{name}: {label}: identical bytes across runs",
                           digest(output) == first))
    # The floor no linker goes below: writing the same bytes anew. The copy
    # replaces an older one, as a link replaces its output.
    if os.path.exists(output):
        copy = output + ".copy"
        results["cp of the output"] = time_link(["cp", output, copy], runs)
        os.unlink(copy)
    rows.append((name, results))


def print_report(rows, scaling):
    print()
    print("| input | linker | time (s) | peak RSS (MiB) | quarry --threads / peer |")
    print("|---|---|---|---|---|")
    for name, results in rows:
        q = results.get("quarry --threads", (None, None, None))
        for label, (t, m, err) in results.items():
            if err is not None:
                print(f"| {name} | {label} | failed: {' '.join(err)} | | |")
                continue
            ratio = f"{q[0] / t:.2f}" if q[0] is not None and label != "quarry --threads" else ""
            print(f"| {name} | {label} | {t:.3f} | {m:.0f} | {ratio} |")
    if len(scaling) > 1:
        print()
        print("quarry --threads time by generated input size:")
        for size, t in scaling:
            print(f"  {size / 1e6:10.1f} MB  {t if t is None else f'{t:.3f} s'}")


def bench_incremental(name, base_cmd, output, changed, quarry, runs, rows, checks):
    full = with_linker(base_cmd, quarry, ["--incremental-full"])
    update = with_linker(base_cmd, quarry, ["--incremental-update"])
    results = {"quarry --incremental-full": time_link(full, runs)}
    times, rss, err = [], [], None
    stamp = int(time.time())
    for _ in range(runs):
        # Each update sees the unit newer than the output's record of it.
        stamp += 10
        os.utime(changed, (stamp, stamp))
        t, m, err = time_link(update, 1)
        if err is not None:
            break
        times.append(t)
        rss.append(m)
    if err is None:
        results["quarry --incremental-update"] = (statistics.median(times), max(rss), None)
    else:
        results["quarry --incremental-update"] = (None, None, err)
    checks.append((f"{name}: the update went ahead in place", err is None))
    rows.append((name, results))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", default=os.environ.get("QUARRY_BENCH_DIR", "/tmp/quarry-bench"))
    parser.add_argument("--scales", default="100,1000,5000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--inputs", default="self,gen,genso,gengc,genar")
    parser.add_argument("--quarry", help="time this quarry binary instead of building one")
    parser.add_argument("--orx", help="the orx driver the ccomp input times")
    parser.add_argument("--big-shapes", default=",".join(BIG_SHAPES),
                        help="the shapes of the big input to time")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS") or os.cpu_count()),
                        help="compile jobs while building the inputs (default: JOBS, else the processor count)")
    args = parser.parse_args()
    global JOBS
    JOBS = args.jobs
    inputs = args.inputs.split(",")
    os.makedirs(args.dir, exist_ok=True)
    rows, checks, scaling = [], [], []
    if inputs == ["ccomp"]:
        # Compiles only: no linker to build or peers to install.
        orx = args.orx or os.path.join(TOP, "build-release", "bin", "orx")
        for scale in [int(s) for s in args.scales.split(",")]:
            bench_compiles(args.dir, orx, scale, args.runs, rows, checks)
        print()
        print("| input | orx (s) | clang (s) | orx / clang |")
        print("|---|---|---|---|")
        for name, times in rows:
            print(f"| {name} | {times['orx'][0]:.2f} | {times['clang'][0]:.2f} | "
                  f"{times['orx'][0] / times['clang'][0]:.3f} |")
        for text, ok in checks:
            print(f"{'ok  ' if ok else 'FAIL'} {text}")
        return
    if inputs == ["upd64"]:
        # quarry against itself: no peers to install.
        quarry = args.quarry or build_quarry()
        for scale in [int(s) for s in args.scales.split(",")]:
            bench_updates(args.dir, quarry, scale, args.runs, rows, checks)
        print_update_report(rows)
        for text, ok in checks:
            print(f"{'ok  ' if ok else 'FAIL'} {text}")
        return
    ensure_packages(inputs)
    quarry = args.quarry or build_quarry()

    if "self" in inputs:
        build, driver = build_self_objects(args.dir)
        output = os.path.join(args.dir, "self-quarry")
        cmd = link_command(driver, output)
        bench_input("self (PIE)", cmd, output, quarry, args.runs, rows, checks)
        # The self-linked quarry must run.
        r = subprocess.run(with_linker(cmd, quarry, ["--threads"]), capture_output=True)
        ok = r.returncode == 0 and subprocess.run(
            ["qemu-aarch64", "-L", SYSROOT, "-E", f"LD_LIBRARY_PATH={SYSROOT}/lib", output, "--version"],
            capture_output=True).returncode == 0
        checks.append(("self: the self-linked quarry runs --version under qemu", ok))

    for scale in [int(s) for s in args.scales.split(",")]:
        if not {"gen", "genso", "gengc", "genar"} & set(inputs):
            break
        objects, main_object, size = build_generated(args.dir, scale)
        base = ["clang++", f"--target={TRIPLE}", "-fuse-ld=lld"]
        if "gen" in inputs:
            output = os.path.join(args.dir, f"gen-{scale}.out")
            cmd = link_command(base + ["-pie"] + [main_object] + objects, output)
            bench_input(f"gen {scale} ({size / 1e6:.0f} MB)", cmd, output, quarry, args.runs,
                        rows, checks)
            scaling.append((size, rows[-1][1].get("quarry --threads", (None,))[0]))
        if "genso" in inputs:
            output = os.path.join(args.dir, f"gen-{scale}.so")
            cmd = link_command(base + ["-shared"] + objects, output)
            bench_input(f"genso {scale} ({size / 1e6:.0f} MB)", cmd, output, quarry, args.runs,
                        rows, checks)
        if "gengc" in inputs:
            # Every linker collects and folds on the same line.
            output = os.path.join(args.dir, f"gen-{scale}-gc.out")
            cmd = link_command(base + ["-pie", "-Wl,--gc-sections", "-Wl,--icf=all",
                                       main_object] + objects, output)
            bench_input(f"gengc {scale} ({size / 1e6:.0f} MB)", cmd, output, quarry, args.runs,
                        rows, checks)
        if "genar" in inputs:
            archive = build_archive(objects)
            output = os.path.join(args.dir, f"gen-{scale}-ar.out")
            cmd = link_command(base + ["-pie", main_object, archive], output)
            bench_input(f"genar {scale} ({size / 1e6:.0f} MB)", cmd, output, quarry, args.runs,
                        rows, checks)

    if "self64" in inputs:
        build, driver = build_self_objects(args.dir, native=True)
        output = os.path.join(args.dir, "self-quarry-x86_64")
        cmd = link_command(driver, output)
        bench_input("self x86-64 (PIE)", cmd, output, quarry, args.runs, rows, checks)
        r = subprocess.run(with_linker(cmd, quarry, ["--threads"]), capture_output=True)
        ok = r.returncode == 0 and subprocess.run([output, "--version"],
                                                  capture_output=True).returncode == 0
        checks.append(("self x86-64: the self-linked quarry runs --version", ok))

    if {"gen64", "genar64"} & set(inputs):
        for scale in [int(s) for s in args.scales.split(",")]:
            objects, main_object, size = build_generated(args.dir, scale, X86_64_TRIPLE)
            base = ["clang++", f"--target={X86_64_TRIPLE}", "-fuse-ld=lld"]
            if "gen64" in inputs:
                output = os.path.join(args.dir, f"gen-x86_64-{scale}.out")
                cmd = link_command(base + ["-pie"] + [main_object] + objects, output)
                bench_input(f"gen x86-64 {scale} ({size / 1e6:.0f} MB)", cmd, output, quarry,
                            args.runs, rows, checks)
            if "genar64" in inputs:
                archive = build_archive(objects)
                output = os.path.join(args.dir, f"gen-x86_64-{scale}-ar.out")
                cmd = link_command(base + ["-pie", main_object, archive], output)
                bench_input(f"genar x86-64 {scale} ({size / 1e6:.0f} MB)", cmd, output, quarry,
                            args.runs, rows, checks)

    if "inc64" in inputs:
        for scale in [int(s) for s in args.scales.split(",")]:
            objects, main_object, size = build_generated(args.dir, scale, X86_64_TRIPLE)
            output = os.path.join(args.dir, f"inc-x86_64-{scale}.out")
            base = ["clang++", f"--target={X86_64_TRIPLE}", "-fuse-ld=lld", "-no-pie",
                    "-Wl,-z,norelro"]
            cmd = link_command(base + [main_object] + objects, output)
            bench_incremental(f"inc x86-64 {scale} ({size / 1e6:.0f} MB)", cmd, output,
                              objects[0], quarry, args.runs, rows, checks)
    if "big" in inputs:
        for scale in [int(s) for s in args.scales.split(",")]:
            for shape in args.big_shapes.split(","):
                cmd, output = big_link(args.dir, scale, shape)
                bench_input(f"{shape} {scale}", cmd, output, quarry, args.runs, rows, checks)

    print_report(rows, scaling)
    if checks:
        print()
        for text, ok in checks:
            print(f"{'ok  ' if ok else 'FAIL'} {text}")


if __name__ == "__main__":
    main()
