// User, system and wall-clock times of the link, its three stages and single
// tasks; the --stats report; and the linker's version text.
#ifndef LINKER_BASE_TIMER_H
#define LINKER_BASE_TIMER_H

#include <cstdint>

namespace quarry {

// Milliseconds.
struct Time_record {
  int64_t user = 0;
  int64_t sys = 0;
  int64_t wall = 0;
};

// The three stages of a link, numbered as the timer's pass records are; the
// stages and the --stats report name a pass by its stage.
enum Link_stage : int { initial_stage = 0, middle_stage = 1, final_stage = 2 };

// The current times, each converted to milliseconds at CLOCK_RATE ticks per
// second (0 gives 0).
Time_record current_times();
int64_t ticks_to_milliseconds(int64_t ticks, int64_t clock_rate);

class Run_timer {
 public:
  Run_timer() {}
  // The link stamps the clock's times; a test gives its own, so that the
  // pass times it checks are differences it knows.
  void start(const Time_record& now = current_times());
  // Marks the end of a stage (a Link_stage); any other pass number is an
  // internal error.
  void stamp(int pass, const Time_record& now = current_times());
  Time_record get_elapsed_time() const;
  Time_record get_pass_time(int pass) const;

 private:
  Time_record start_;
  Time_record passes_[3];
};

const char* version_number_string();
// "Corvid quarry (PACKAGE) VERSION", and the legal notice unless SHORT.
void print_version(bool short_form);

// The --stats lines of the base, printed by the entry after the work queue
// has finished (the final pass is stamped first). The subsystems' lines follow
// them in the order of the report.
void print_base_statistics(Run_timer* timer);

}  // namespace quarry

#endif
