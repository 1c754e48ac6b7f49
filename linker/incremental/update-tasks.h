// The tasks that read an incremental update's inputs in the initial stage,
// in place of a full link's reading of its command line.
#ifndef LINKER_INCREMENTAL_UPDATE_TASKS_H
#define LINKER_INCREMENTAL_UPDATE_TASKS_H

#include <cstddef>
#include <cstdint>

namespace quarry {

class Global_symbol_table;
class Incremental_binary;
class Map_file_writer;
class Object_registry;
class Output_image_file;
class Output_layout;
class Search_path;
class Task;
class Task_scheduler;
class Task_token;

// The tasks of an update's inputs, in the previous output's order, chained
// as the inputs of a full link are: a read of each input that changed, and
// one task for each run of the others. Returns the last token; *TASKS
// receives the number of tasks queued.
Task_token* queue_incremental_inputs(Incremental_binary* previous, Task_scheduler* workqueue, Object_registry* registry,
                                     Global_symbol_table* symtab, Output_layout* layout, Search_path* search_path,
                                     Map_file_writer* map_file, uint32_t* tasks);

// The scan of the run of unchanged objects [FIRST, END) of the registry, in
// its order, as one turn of the chain of scans: waits on THIS_BLOCKER (and
// deletes it), releases NEXT_BLOCKER.
Task* new_recorded_scan_task(Output_layout* layout, const Object_registry* registry, size_t first, size_t end,
                             Task_token* this_blocker, Task_token* next_blocker);

// The final-stage writes of every unchanged object of the registry: one
// task that holds the blockers a Relocate_task holds.
Task* new_recorded_relocate_task(Global_symbol_table* symtab, Output_layout* layout, const Object_registry* registry,
                                 Output_image_file* output, Task_token* input_sections_blocker,
                                 Task_token* output_sections_blocker, Task_token* final_blocker);

// Once the link's own symbols are defined: a name that an input read again
// leaves undefined may be one that an unchanged shared library defines but
// gave the previous output no use for; the update knows such a library
// only by the symbols it gave before, so only a full link can tell.
void check_update_undefined_symbols(Incremental_binary* previous, const Global_symbol_table* symtab);

}  // namespace quarry

#endif
