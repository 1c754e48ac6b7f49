// The registry of back ends: each registers selectors before the entry runs,
// saying which machine, class and byte order they serve and which format and
// emulation names they answer to. Only the selector a link picks creates its
// target, once, however many threads ask at the same time.
#ifndef LINKER_BASE_TARGET_SELECT_H
#define LINKER_BASE_TARGET_SELECT_H

#include <sys/types.h>

#include <vector>

#include "linker/base/threads.h"

namespace quarry {

class Input_file;
class Target;
class Target_selector;

class Set_target_once : public Once {
 public:
  explicit Set_target_once(Target_selector* selector) : selector_(selector) {}

 protected:
  void perform_once(void*) override;

 private:
  Target_selector* selector_;
};

class Target_selector {
 public:
  // Puts the selector at the front of the global list: a variant registered
  // after its family's generic selector is asked first.
  // EMULATION_ALIAS, when given, is a second -m name for the same target:
  // the spelling that compiler drivers pass.
  Target_selector(int machine, int size, bool big_endian, const char* format_name, const char* emulation_name,
                  const char* emulation_alias = nullptr);
  virtual ~Target_selector() {}
  Target_selector(const Target_selector&) = delete;
  Target_selector& operator=(const Target_selector&) = delete;

  int machine() const { return machine_; }
  int get_size() const { return size_; }
  bool is_big_endian() const { return big_endian_; }
  const char* format_name() const { return format_name_; }
  const char* emulation_name() const { return emulation_name_; }
  const char* emulation_alias() const { return emulation_alias_; }
  Target_selector* next() const { return next_; }
  Target* instantiated_target() const { return instantiated_target_; }

  Target* recognize(Input_file* input_file, off_t offset, int machine, int osabi, int abiversion) {
    return do_match_elf_header(input_file, offset, machine, osabi, abiversion);
  }
  Target* recognize_by_format_name(const char* name) { return do_recognize_by_zuk_name(name); }
  Target* recognize_by_emulation(const char* name) { return do_match_emulation(name); }
  void supported_format_names(std::vector<const char*>* names) { do_supported_zuk_names(names); }
  void supported_emulations(std::vector<const char*>* names) { do_supported_emulations(names); }
  const char* target_format_name(const Target* target) const { return do_target_zuk_name(target); }

  // Creates the target on first use and returns it.
  Target* obtain_target();
  void set_target();

 protected:
  virtual Target* do_create_target() = 0;
  virtual Target* do_match_elf_header(Input_file*, off_t, int, int, int) { return obtain_target(); }
  virtual Target* do_recognize_by_zuk_name(const char*) { return obtain_target(); }
  virtual void do_supported_zuk_names(std::vector<const char*>* names);
  virtual Target* do_match_emulation(const char*) { return obtain_target(); }
  virtual void do_supported_emulations(std::vector<const char*>* names);
  virtual const char* do_target_zuk_name(const Target* target) const;

 private:
  int machine_;
  int size_;
  bool big_endian_;
  const char* format_name_;
  const char* emulation_name_;
  const char* emulation_alias_;
  Target_selector* next_;
  Target* instantiated_target_ = nullptr;
  Set_target_once set_target_once_;
};

// The selector of a back end that needs nothing beyond the base's choice by
// machine, class and byte order, and by its format and emulation names.
template <class Target_class, int machine_number, int size, bool big_endian>
class Plain_target_selector : public Target_selector {
 public:
  Plain_target_selector(const char* format_name, const char* emulation_name, const char* emulation_alias = nullptr)
      : Target_selector(machine_number, size, big_endian, format_name, emulation_name, emulation_alias) {}

 protected:
  Target* do_create_target() override { return new Target_class; }
};

// The head of the global list, null until the first selector registers.
extern Target_selector* target_selector_list;

// The machine a link is for when no input, --oformat or -m chose a target:
// the back end of the linker's native machine names it once, beside its
// selectors. 0 while none has.
extern int native_machine;
struct Native_machine_registration {
  explicit Native_machine_registration(int machine) { native_machine = machine; }
};

Target* find_target(Input_file* input_file, off_t offset, int machine, int size, bool big_endian, int osabi,
                    int abiversion);
Target* find_target_by_format_name(const char* name);
Target* find_target_by_emulation(const char* name);
void list_supported_format_names(std::vector<const char*>* names);
void list_supported_emulations(std::vector<const char*>* names);

// The --print-output-format query.
void print_output_format();

}  // namespace quarry

#endif
