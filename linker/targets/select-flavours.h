// The selector layer of the back ends whose targets come in flavours: the
// x86 back ends (i386 and x86-64 with x32), where one selector per machine,
// class and byte order answers for the plain target, its FreeBSD form (the
// same target with OS ABI 9 in the output's header) and its NaCl variant, and
// the ARM and MIPS back ends, which have a NaCl variant too. A NaCl variant
// links inputs that carry the NaCl ABI note with another dynamic linker, page
// size, code fill and PLT. The generic lookup asks the selector about every
// output format name, since the selector itself knows several.
#ifndef LINKER_TARGETS_SELECT_FLAVOURS_H
#define LINKER_TARGETS_SELECT_FLAVOURS_H

#include <sys/types.h>

#include <cstring>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/target-select.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"

namespace quarry {

class Input_file;

// Whether some SHT_NOTE section of the ELF file at OFFSET in INPUT_FILE
// starts with the NaCl ABI note (name "NaCl", type 1) whose descriptor is
// ARCH_NAME. Only the first note of each section is looked at. Header sizes
// that are not the class's are reported as errors naming the file, and the
// probe goes on; anything it cannot read is simply not the note.
bool input_has_nacl_note(Input_file* input_file, off_t offset, int size, bool big_endian, const std::string& arch_name);

// The plain and FreeBSD names of one back end. The generic format name stays
// empty, so every name lookup reaches do_recognize_by_zuk_name.
class Target_selector_freebsd : public Target_selector {
 public:
  Target_selector_freebsd(int machine, int size, bool big_endian, const char* zuk_name, const char* freebsd_zuk_name,
                          const char* emulation)
      : Target_selector(machine, size, big_endian, nullptr, emulation),
        zuk_name_(zuk_name),
        freebsd_zuk_name_(freebsd_zuk_name) {}

  const char* zuk_name() const { return zuk_name_; }
  const char* freebsd_zuk_name() const { return freebsd_zuk_name_; }

  // What the NaCl template asks of its base: whether NAME is one of the
  // plain flavours' names, and what such a name, or an input's OS ABI,
  // sets on the target made.
  bool owns_zuk_name(const char* name) const {
    return std::strcmp(name, zuk_name_) == 0 || std::strcmp(name, freebsd_zuk_name_) == 0;
  }
  void note_zuk_name(Target* target, const char* name) const {
    if (std::strcmp(name, freebsd_zuk_name_) == 0) target->set_osabi(elf::ELFOSABI_FREEBSD);
  }
  void note_osabi(Target* target, int osabi) const {
    if (osabi == elf::ELFOSABI_FREEBSD) target->set_osabi(elf::ELFOSABI_FREEBSD);
  }

 protected:
  Target* do_match_elf_header(Input_file*, off_t, int, int osabi, int) override {
    Hold_lock hold(lock_);
    Target* target = obtain_target();
    note_osabi(target, osabi);
    return target;
  }
  Target* do_recognize_by_zuk_name(const char* name) override {
    if (!owns_zuk_name(name)) return nullptr;
    Hold_lock hold(lock_);
    Target* target = obtain_target();
    note_zuk_name(target, name);
    return target;
  }
  void do_supported_zuk_names(std::vector<const char*>* names) override {
    names->push_back(zuk_name_);
    names->push_back(freebsd_zuk_name_);
  }
  const char* do_target_zuk_name(const Target* target) const override {
    if (target != instantiated_target()) return nullptr;
    return target->osabi() == elf::ELFOSABI_FREEBSD ? freebsd_zuk_name_ : zuk_name_;
  }

  // Recognitions come from parallel read tasks: the one that creates the
  // target, and every write of its OS ABI, happen under this lock. A real
  // mutex: selectors outlive every link of the process.
  Lock_wrapper lock_{Lock_kind::mutex};

 private:
  const char* zuk_name_;
  const char* freebsd_zuk_name_;
};

// BASE is the machine's selector: it creates the plain target, holds the
// lock_ of recognitions and answers owns_zuk_name, note_zuk_name and
// note_osabi (as Target_selector_freebsd does); NACL_TARGET the NaCl variant, made with its defaults. The
// flavour is decided once, by the recognition that creates the target, and
// the name printed for the output is read off the target made, so later
// recognitions from other tasks change neither.
template <class Base, class Nacl_target>
class Target_selector_nacl : public Base {
 public:
  Target_selector_nacl(const char* nacl_arch_name, const char* nacl_zuk_name, const char* nacl_emulation)
      : nacl_arch_name_(nacl_arch_name), nacl_zuk_name_(nacl_zuk_name), nacl_emulation_(nacl_emulation) {}

  const std::string& nacl_arch_name() const { return nacl_arch_name_; }

 protected:
  Target* do_create_target() override { return create_nacl_ ? new Nacl_target : Base::do_create_target(); }

  Target* do_match_elf_header(Input_file* input_file, off_t offset, int, int osabi, int) override {
    // The OS ABI says nothing about a NaCl input: the note alone does.
    bool nacl = input_file != nullptr &&
                input_has_nacl_note(input_file, offset, this->get_size(), this->is_big_endian(), nacl_arch_name_);
    Hold_lock hold(this->lock_);
    Target* target = obtain_flavour(nacl);
    if (!nacl) this->note_osabi(target, osabi);
    return target;
  }

  Target* do_recognize_by_zuk_name(const char* name) override {
    if (std::strcmp(name, nacl_zuk_name_) == 0) {
      Hold_lock hold(this->lock_);
      return obtain_flavour(true);
    }
    if (!this->owns_zuk_name(name)) return nullptr;
    Hold_lock hold(this->lock_);
    Target* target = obtain_flavour(false);
    this->note_zuk_name(target, name);
    return target;
  }

  void do_supported_zuk_names(std::vector<const char*>* names) override {
    Base::do_supported_zuk_names(names);
    names->push_back(nacl_zuk_name_);
  }

  void do_supported_emulations(std::vector<const char*>* names) override {
    // -m compares with the base's emulations only: the NaCl one is listed
    // but does not select.
    Base::do_supported_emulations(names);
    names->push_back(nacl_emulation_);
  }

  const char* do_target_zuk_name(const Target* target) const override {
    if (target != this->instantiated_target()) return nullptr;
    if (dynamic_cast<const Nacl_target*>(target) != nullptr) return nacl_zuk_name_;
    return Base::do_target_zuk_name(target);
  }

 private:
  // Called with the lock held: the first call creates the flavour it asks
  // for; the target, once made, is every later call's answer.
  Target* obtain_flavour(bool nacl) {
    if (this->instantiated_target() == nullptr) create_nacl_ = nacl;
    return this->obtain_target();
  }

  std::string nacl_arch_name_;
  const char* nacl_zuk_name_;
  const char* nacl_emulation_;
  bool create_nacl_ = false;
};

}  // namespace quarry

#endif
