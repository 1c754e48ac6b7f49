// The tasks that read an incremental update's inputs in the initial stage,
// in place of a full link's reading of its command line.
#ifndef LINKER_INCREMENTAL_UPDATE_TASKS_H
#define LINKER_INCREMENTAL_UPDATE_TASKS_H

namespace quarry {

class Global_symbol_table;
class Incremental_binary;
class Map_file_writer;
class Object_registry;
class Output_layout;
class Search_path;
class Task_scheduler;
class Task_token;

// The tasks of an update's inputs, one per input of the previous output in
// its order, chained as the inputs of a full link are; returns the last
// token.
Task_token* queue_incremental_inputs(Incremental_binary* previous, Task_scheduler* workqueue,
                                     Object_registry* registry, Global_symbol_table* symtab,
                                     Output_layout* layout, Search_path* search_path,
                                     Map_file_writer* map_file);

}  // namespace quarry

#endif
