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
Task_token* queue_incremental_inputs(Incremental_binary* previous, Task_scheduler* workqueue, Object_registry* registry,
                                     Global_symbol_table* symtab, Output_layout* layout, Search_path* search_path,
                                     Map_file_writer* map_file);

// Once the link's own symbols are defined: a name that an input read again
// leaves undefined may be one that an unchanged shared library defines but
// gave the previous output no use for; the update knows such a library
// only by the symbols it gave before, so only a full link can tell.
void check_update_undefined_symbols(Incremental_binary* previous, const Global_symbol_table* symtab);

}  // namespace quarry

#endif
