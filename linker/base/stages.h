// The three stages of a link as graphs of tasks: the initial stage reads the
// inputs and adds their symbols in command-line order, the middle stage
// prepares the layout once all symbols are known, the final stage writes the
// output. Each stage ends in a Task_function whose runner queues the next.
#ifndef LINKER_BASE_STAGES_H
#define LINKER_BASE_STAGES_H

#include <cstdint>

#include "linker/base/workqueue.h"

namespace quarry {

class General_options;
class Global_symbol_table;
class Map_file_writer;
class Object_registry;
class Output_image_file;
class Output_layout;
class Parsed_command_line;
class Search_path;

// The thread count of a stage: the user's count when given, else COMPUTED
// capped at the machine's hardware threads (a link with 20,000 inputs must
// not ask for 20,000 threads), and at least 1. HARDWARE 0 means unknown and
// caps nothing.
int stage_thread_count(uint32_t given, uint64_t computed, unsigned hardware);

void queue_initial_tasks(const General_options& options, Search_path* search_path,
                         const Parsed_command_line& command_line, Task_scheduler* workqueue,
                         Object_registry* registry, Global_symbol_table* symtab,
                         Output_layout* layout, Map_file_writer* map_file);

void queue_middle_gc_tasks(const General_options& options, const Task* task,
                           Object_registry* registry, Global_symbol_table* symtab,
                           Output_layout* layout, Task_scheduler* workqueue,
                           Map_file_writer* map_file);

void queue_middle_tasks(const General_options& options, const Task* task,
                        Object_registry* registry, Global_symbol_table* symtab,
                        Output_layout* layout, Task_scheduler* workqueue,
                        Map_file_writer* map_file);

void queue_write_tasks(const General_options& options, Object_registry* registry,
                       Global_symbol_table* symtab, Output_layout* layout,
                       Task_scheduler* workqueue, Output_image_file* output);

// Start the middle stage once all symbols are in (Middle_runner), or first
// read relocations for garbage collection and folding (Gc_runner). Both carry
// the same link-wide objects into the stage they start.
class Stage_start_runner : public Task_function_runner {
 public:
  Stage_start_runner(const General_options& options, Object_registry* registry,
                     Global_symbol_table* symtab, Output_layout* layout, Map_file_writer* map_file)
      : options_(options), registry_(registry), symtab_(symtab), layout_(layout),
        map_file_(map_file) {}

 protected:
  const General_options& options_;
  Object_registry* registry_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file_writer* map_file_;
};

class Gc_runner : public Stage_start_runner {
 public:
  using Stage_start_runner::Stage_start_runner;
  void invoke(Task_scheduler* workqueue, Task_function* task) override;
};

class Middle_runner : public Stage_start_runner {
 public:
  using Stage_start_runner::Stage_start_runner;
  void invoke(Task_scheduler* workqueue, Task_function* task) override;
};

}  // namespace quarry

#endif
