// The order of a link's stages, as the entry starts it and as the layout
// tests run its last part; the order itself is in schedule.cc.
#ifndef LINKER_SCHEDULE_H
#define LINKER_SCHEDULE_H

#include <cstdint>

#include "linker/base/workqueue.h"

namespace quarry {

class General_options;
class Global_symbol_table;
class Map_file_writer;
class Object_registry;
class Output_layout;
class Parsed_command_line;
class Search_path;
class Target;

// The thread count of a stage: the user's count when given, else COMPUTED
// capped at the machine's hardware threads (a link with 20,000 inputs must
// not ask for 20,000 threads), and at least 1. HARDWARE 0 means unknown and
// caps nothing.
int stage_thread_count(uint32_t given, uint64_t computed, unsigned hardware);

// Queues the initial stage, which in turn starts every later one; the work
// queue then runs the whole link. Ends the process itself when there is no
// input file.
void queue_initial_tasks(const General_options& options, Search_path* search_path,
                         const Parsed_command_line& command_line, Task_scheduler* workqueue, Object_registry* registry,
                         Global_symbol_table* symtab, Output_layout* layout, Map_file_writer* map_file);

// The end of the middle stage: finishes the layout, opens the output file
// and starts the final stage.
class Layout_task_runner : public Task_function_runner {
 public:
  Layout_task_runner(const General_options* options, const Object_registry* registry, Global_symbol_table* symtab,
                     Target* target, Output_layout* layout, Map_file_writer* map_file)
      : options_(options),
        registry_(registry),
        symtab_(symtab),
        target_(target),
        layout_(layout),
        map_file_(map_file) {}
  void invoke(Task_scheduler* workqueue, Task_function* task) override;

 private:
  const General_options* options_;
  const Object_registry* registry_;
  Global_symbol_table* symtab_;
  Target* target_;
  Output_layout* layout_;
  Map_file_writer* map_file_;
};

}  // namespace quarry

#endif
