// Process times through times(), the --stats lines and the version banner.
#include "linker/base/timer.h"

#include <malloc.h>
#include <sys/times.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"

namespace quarry {

namespace {

// Turns the process's clock ticks into milliseconds, keeps them as stamps and prints their
// differences. Run_timer holds the start and one stamp per stage, so start and the earlier stamps
// must come before a pass time is read. print_base_statistics adds the last stamp itself, then
// sends each difference through print_stats_line to stderr. The version banner is separate and
// goes to stdout.
const int64_t clock_rate = sysconf(_SC_CLK_TCK);

const char version_number[] = "1.0";
const char package_version[] = "(Corvid Tools) 1.0.0";
const char legal_notice_1[] = "Copyright (C) 2026 The Corvid Tools developers.\n";
const char legal_notice_2[] =
    "This program is free software; you may redistribute it under the terms of\n"
    "its licence. This program has absolutely no warranty.\n";

Time_record difference(const Time_record& a, const Time_record& b) {
  return Time_record{a.user - b.user, a.sys - b.sys, a.wall - b.wall};
}

// The format must take one string and then six longs, a seconds and a microseconds part for each
// time. 2345 ms gives 2 and 345000, printed by %ld.%06ld as 2.345000; the padding keeps 5 ms at
// 0.005000.
void print_stats_line(const char* format, const Time_record& t) {
  fprintf(stderr, format, linker_program_name, static_cast<long>(t.user / 1000),
          static_cast<long>((t.user % 1000) * 1000), static_cast<long>(t.sys / 1000),
          static_cast<long>((t.sys % 1000) * 1000), static_cast<long>(t.wall / 1000),
          static_cast<long>((t.wall % 1000) * 1000));
}

}  // namespace

// Multiplies before dividing to keep fractions of a second: 7 ticks at 100 give 7000 / 100 = 70,
// where dividing first would give 0. The result is truncated.
int64_t ticks_to_milliseconds(int64_t ticks, int64_t rate) { return rate == 0 ? 0 : ticks * 1000 / rate; }

// The wall value counts from an arbitrary point, so only differences between two calls mean
// anything.
Time_record current_times() {
  struct tms t;
  clock_t wall = times(&t);
  return Time_record{ticks_to_milliseconds(t.tms_utime, clock_rate), ticks_to_milliseconds(t.tms_stime, clock_rate),
                     ticks_to_milliseconds(wall, clock_rate)};
}

void Run_timer::start(const Time_record& now) { start_ = now; }

void Run_timer::stamp(int pass, const Time_record& now) {
  // The cast turns -1 into a huge unsigned value, so one comparison rejects both ends of the
  // range.
  internal_assert(static_cast<unsigned>(pass) <= 2);
  passes_[pass] = now;
}

Time_record Run_timer::get_elapsed_time() const { return difference(current_times(), start_); }

// With a start at 5000 and stamps at 5400 and 6400, pass 0 took 400 and pass 1 took 1000.
Time_record Run_timer::get_pass_time(int pass) const {
  internal_assert(static_cast<unsigned>(pass) <= 2);
  return difference(passes_[pass], pass == 0 ? start_ : passes_[pass - 1]);
}

const char* version_number_string() { return version_number; }

void print_version(bool short_form) {
  std::string package = package_version;
  // The banner adds its own parentheses, so a leading "(" and the first ")" after it are removed;
  // other text is kept as it is.
  if (!package.empty() && package[0] == '(') {
    package.erase(0, 1);
    size_t close = package.find(')');
    if (close != std::string::npos) package.erase(close, 1);
  }
  printf("Corvid quarry (%s) %s\n", package.c_str(), version_number_string());
  if (!short_form) {
    printf("%s", _(legal_notice_1));
    printf("%s", _(legal_notice_2));
  }
}

void print_base_statistics(Run_timer* timer) {
  timer->stamp(final_stage);
  print_stats_line(_("%s: initial tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: "
                     "%ld.%06ld)\n"),
                   timer->get_pass_time(initial_stage));
  print_stats_line(_("%s: middle tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: "
                     "%ld.%06ld)\n"),
                   timer->get_pass_time(middle_stage));
  print_stats_line(_("%s: final tasks run time: (user: %ld.%06ld sys: %ld.%06ld wall: "
                     "%ld.%06ld)\n"),
                   timer->get_pass_time(final_stage));
  // Reads the clock again, so the total can slightly exceed the sum of the three passes.
  print_stats_line(_("%s: total run time: (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)\n"),
                   timer->get_elapsed_time());
  // The 64-bit form: the old 32-bit field wraps once the heap passes 2 GiB.
  struct mallinfo2 info = mallinfo2();
  fprintf(stderr, _("%s: total space allocated by malloc: %zu bytes\n"), linker_program_name, info.arena);
}

}  // namespace quarry
