// The relocation tasks of one relocatable object: reading its relocations,
// the garbage-collection pass, the scan, and the final-stage relocation of
// its sections. The schedule (linker/schedule.cc) queues them and says
// which pass follows a read. The scans of all objects form a chain of
// blocker tokens, one object at a time in input order, because the target's
// scan fills the GOT, the PLT and the dynamic relocation sections without
// locks of its own; so do the gc passes of a back end whose pass writes
// into other objects. Reading, the other gc passes and relocating run in
// parallel, limited only by the input files' locks.
#include <thread>
#include <unordered_map>

#include "linker/base/errors.h"
#include "linker/base/threads.h"
#include "linker/base/worker-team.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/relocs/relocs.h"

namespace quarry {

namespace {

// The read data an object keeps between its gc pass and its scan. The
// tasks that fill the table run in parallel, so it is guarded.
Lock_wrapper& saved_data_lock = *new Lock_wrapper(Lock_kind::mutex);
// Never torn down: a link that ends early (a fatal error in a later read)
// leaves the data reachable instead of freed halfway by the exit.
auto& saved_data = *new std::unordered_map<Relobj*, Reloc_read_data*>;

void save_relocs_data(Relobj* object, Reloc_read_data* data) {
  Hold_lock hold(saved_data_lock);
  saved_data[object] = data;
}

void forget_relocs_data(Relobj* object) {
  Hold_lock hold(saved_data_lock);
  saved_data.erase(object);
}

Task_token* file_token(Relobj* object) {
  return object->has_input_file() ? object->input_file()->file().token() : nullptr;
}

// The object's file lock while another task holds it.
Task_token* busy_file_token(Relobj* object) {
  Task_token* token = file_token(object);
  return token != nullptr && !token->is_writable() ? token : nullptr;
}

void release_file(Relobj* object) {
  if (object->has_input_file()) object->input_file()->file().release();
}

// A turn token is the previous object's done token: waited on while it
// still has blockers. Only blocker tokens may be asked.
bool still_blocks(Task_token* token) { return token != nullptr && token->is_blocked(); }

void delete_turn_token(Task_token* token) {
  // The token's destructor checks that nothing still holds or waits on it.
  delete token;
}

}  // namespace

Reloc_read_data* relocs_data(Relobj* object) {
  Hold_lock hold(saved_data_lock);
  auto found = saved_data.find(object);
  return found == saved_data.end() ? nullptr : found->second;
}

namespace {

// Frees and forgets that data, for a scan that reads the relocations anew.
void discard_relocs_data(Relobj* object) {
  delete relocs_data(object);
  forget_relocs_data(object);
}

}  // namespace

// Read_relocs.

Read_relocs::Read_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Task_token* this_blocker,
                         Task_token* next_blocker, Follower follower)
    : symtab_(symtab),
      layout_(layout),
      object_(object),
      this_blocker_(this_blocker),
      next_blocker_(next_blocker),
      follower_(follower) {}

// Reading never waits for the previous object: only the scan must.
Task_token* Read_relocs::blocking_token() { return busy_file_token(object_); }

void Read_relocs::fill_lock_set(Task_lock_set* lock_set) {
  if (Task_token* token = file_token(object_)) lock_set->add(this, token);
}

std::string Read_relocs::task_name() const { return "Read_relocs " + object_->name(); }

void Read_relocs::run(Task_scheduler* workqueue) {
  // The views of the earlier reading go while the file is locked.
  if (follower_ == then_rescan) discard_relocs_data(object_);
  auto* data = new Reloc_read_data;
  read_relocs(object_, data);
  release_file(object_);
  // The follower waits at the front of the file lock this task still
  // holds, so it normally runs as soon as this task is done.
  if (follower_ == then_gc_pass) {
    // The scan of the middle stage picks the data up again.
    save_relocs_data(object_, data);
    workqueue->enqueue_task_next(new Gc_process_relocs(symtab_, layout_, object_, data, this_blocker_, next_blocker_));
  } else {
    workqueue->enqueue_task_next(new Scan_relocs(symtab_, layout_, object_, data, this_blocker_, next_blocker_));
  }
}

// Gc_process_relocs.

Gc_process_relocs::Gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                                     Reloc_read_data* data, Task_token* this_blocker, Task_token* next_blocker)
    : symtab_(symtab),
      layout_(layout),
      object_(object),
      data_(data),
      this_blocker_(this_blocker),
      next_blocker_(next_blocker) {}

Gc_process_relocs::~Gc_process_relocs() { delete_turn_token(this_blocker_); }

Task_token* Gc_process_relocs::blocking_token() {
  if (still_blocks(this_blocker_)) return this_blocker_;
  return busy_file_token(object_);
}

void Gc_process_relocs::fill_lock_set(Task_lock_set* lock_set) {
  if (Task_token* token = file_token(object_)) lock_set->add(this, token);
  lock_set->add(this, next_blocker_);
}

std::string Gc_process_relocs::task_name() const { return "Gc_process_relocs " + object_->name(); }

void Gc_process_relocs::run(Task_scheduler*) {
  gc_process_relocs(symtab_, layout_, object_, data_);
  release_file(object_);
}

// Scan_relocs.

Scan_relocs::Scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object, Reloc_read_data* data,
                         Task_token* this_blocker, Task_token* next_blocker)
    : symtab_(symtab),
      layout_(layout),
      object_(object),
      data_(data),
      this_blocker_(this_blocker),
      next_blocker_(next_blocker) {}

Scan_relocs::~Scan_relocs() {
  delete data_;
  delete_turn_token(this_blocker_);
}

Task_token* Scan_relocs::blocking_token() {
  if (still_blocks(this_blocker_)) return this_blocker_;
  return busy_file_token(object_);
}

void Scan_relocs::fill_lock_set(Task_lock_set* lock_set) {
  if (Task_token* token = file_token(object_)) lock_set->add(this, token);
  lock_set->add(this, next_blocker_);
}

std::string Scan_relocs::task_name() const { return "Scan_relocs " + object_->name(); }

void Scan_relocs::run(Task_scheduler*) {
  if (data_ == nullptr) internal_unreachable();
  scan_relocs(symtab_, layout_, object_, data_);
  // The views the scan dropped are gone; whatever is left (sections that
  // garbage collection removed) goes with the record.
  forget_relocs_data(object_);
  delete data_;
  data_ = nullptr;
  release_file(object_);
}

// Relocate_task.

Relocate_task::Relocate_task(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                             Output_image_file* output, Task_token* input_sections_blocker,
                             Task_token* output_sections_blocker, Task_token* final_blocker)
    : symtab_(symtab),
      layout_(layout),
      object_(object),
      output_(output),
      input_sections_blocker_(input_sections_blocker),
      output_sections_blocker_(output_sections_blocker),
      final_blocker_(final_blocker) {}

// An object with sections at no fixed output offset patches bytes that
// their output section writes itself, so it waits for those writes.
Task_token* Relocate_task::blocking_token() {
  if (object_->relocs_must_follow_section_writes() && still_blocks(output_sections_blocker_))
    return output_sections_blocker_;
  return busy_file_token(object_);
}

void Relocate_task::fill_lock_set(Task_lock_set* lock_set) {
  if (input_sections_blocker_ != nullptr) lock_set->add(this, input_sections_blocker_);
  lock_set->add(this, final_blocker_);
  if (Task_token* token = file_token(object_)) lock_set->add(this, token);
}

std::string Relocate_task::task_name() const { return "Relocate_task " + object_->name(); }

void Relocate_task::run(Task_scheduler*) {
  relocate_object(symtab_, layout_, object_, output_);
  // An update's hash follows the objects as they are written.
  if (Build_id_follower* follower = layout_->build_id_follower()) follower->object_relocated(object_->registry_index());
  // This is the last use of the object's input: its views need not stay
  // cached.
  if (object_->has_input_file()) {
    object_->input_file()->file().drop_view_cache_marks();
    release_file(object_);
  }
}

// Relocate_band_task.

Relocate_band_task::Relocate_band_task(Global_symbol_table* symtab, Output_layout* layout,
                                       const Object_registry* registry, Output_image_file* output,
                                       const Streamed_sections* streamed, Build_id_follower* follower, uint32_t band,
                                       Task_token* after, Task_token* output_sections_blocker,
                                       Task_token* input_sections_blocker, Task_token* final_blocker, Task_token* done)
    : symtab_(symtab),
      layout_(layout),
      registry_(registry),
      output_(output),
      streamed_(streamed),
      follower_(follower),
      band_(band),
      after_(after),
      output_sections_blocker_(output_sections_blocker),
      input_sections_blocker_(input_sections_blocker),
      final_blocker_(final_blocker),
      done_(done) {}

// The rest patches bytes that output sections write themselves where an
// object says so; the bands follow the rest.
Task_token* Relocate_band_task::blocking_token() {
  if (still_blocks(after_)) return after_;
  if (band_ == Relocation_part::rest && still_blocks(output_sections_blocker_))
    for (size_t i = 0; i < registry_->number_of_relobjs(); ++i)
      if (registry_->relobj(i)->relocs_must_follow_section_writes()) return output_sections_blocker_;
  return nullptr;
}

void Relocate_band_task::fill_lock_set(Task_lock_set* lock_set) {
  if (input_sections_blocker_ != nullptr) lock_set->add(this, input_sections_blocker_);
  lock_set->add(this, final_blocker_);
  if (done_ != nullptr) lock_set->add(this, done_);
}

std::string Relocate_band_task::task_name() const {
  return band_ == Relocation_part::rest ? "Relocate_band_task rest" : "Relocate_band_task " + std::to_string(band_);
}

void Relocate_band_task::relocate(size_t index, const Relocation_part& part) const {
  Relobj* object = registry_->relobj(index);
  // No other task of the stage holds the object's file, and its parts run
  // one after another: the file is this task's while it relocates one.
  Task_token* token = file_token(object);
  if (token != nullptr) token->add_writer(this);
  const bool last_use = part.last_use();
  relocate_object(symtab_, layout_, object, output_, part, last_use);
  if (last_use && object->has_input_file()) {
    object->input_file()->file().drop_view_cache_marks();
    release_file(object);
  }
  if (token != nullptr) token->remove_writer(this);
  part.done();
}

void Relocate_band_task::run(Task_scheduler*) {
  Relocation_part part;
  part.streamed = streamed_;
  part.follower = follower_;
  part.band = band_;
  // The hash, which the stage waits for at its end, keeps a processor of
  // its own.
  unsigned threads = helper_threads(Helper_stage::final);
  if (threads > 2 && threads >= std::thread::hardware_concurrency()) --threads;
  Worker_team team(threads);
  if (band_ == Relocation_part::rest) {
    team.for_each_index(registry_->number_of_relobjs(), [&](size_t n) {
      Relocation_part own = part;
      own.object_index = static_cast<uint32_t>(n);
      relocate(n, own);
    });
    return;
  }
  // The band's pieces lie together, in object order.
  const std::vector<Streamed_sections::Piece>& pieces = streamed_->pieces;
  size_t first = 0;
  while (first < pieces.size() && pieces[first].band != band_) ++first;
  size_t end = first;
  while (end < pieces.size() && pieces[end].band == band_) ++end;
  team.for_each_index(end - first, [&](size_t k) {
    Relocation_part own = part;
    own.piece = first + k;
    own.object_index = pieces[first + k].object;
    relocate(own.object_index, own);
  });
}

}  // namespace quarry
