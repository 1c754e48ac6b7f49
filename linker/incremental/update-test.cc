// The update engine on a real previous output: an x86-64 program linked
// with --incremental-full by the built quarry is read back, its kept
// sections are remade at their old places, an unchanged object's ranges
// leave their sections' free space, the GOT and PLT come back at their
// sizes, and the recorded call of a function that moved is patched in
// place. Damaged records give reasons before anything is changed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/options/test-environment.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/output/output-test-support.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86-64/target-x86-64.h"
#include "tests/support/test-support.h"
#include "utility/align.h"

namespace quarry {
namespace {

using test_support::Command_result;
using test_support::Elf_file;
using test_support::Elf_section;

constexpr const char* triple = "x86_64-linux-gnu";

uint32_t word_at(const std::string& bytes, uint64_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}
uint64_t quad_at(const std::string& bytes, uint64_t at) {
  uint64_t v;
  std::memcpy(&v, bytes.data() + at, 8);
  return v;
}

class UpdateEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto compile = [&](const char* source, const char* name) {
      return test_support::compile_fixture(dir_, triple, test_support::Lang::c, source, name,
                                           {"-O1", "-fno-pic", "-fno-asynchronous-unwind-tables"});
    };
    main_o_ = compile(
        "extern int f(void); extern int t(void); extern int counter;\n"
        "__attribute__((visibility(\"hidden\"))) int hid(void);\n"
        "int g(void) { return f() + t() + counter + hid(); }\n",
        "main");
    std::string b_o = compile(
        "int f(void) { return 7; }\n"
        "__attribute__((visibility(\"hidden\"))) int hid(void) { return 1; }\n"
        "int v = 1;\n",
        "b");
    // Position-independent code loads v's address from the GOT; the link
    // rewrites that load into a lea of v itself.
    std::string pv_o = test_support::compile_fixture(dir_, triple, test_support::Lang::c,
                                                     "extern int v; int* pv(void) { return &v; }\n", "pv",
                                                     {"-O1", "-fPIC", "-fno-asynchronous-unwind-tables"});
    std::string t_o = test_support::compile_fixture(dir_, triple, test_support::Lang::c,
                                                    "int counter = 5; int t(void) { return 3; }\n", "t",
                                                    {"-O1", "-fPIC", "-fno-asynchronous-unwind-tables"});
    std::string libt = dir_.file("libt.so");
    Command_result shared = test_support::quarry({"-shared", "-o", libt, t_o});
    ASSERT_EQ(shared.status, 0) << shared.err;
    output_ = dir_.file("prog");
    words_ = {"-z", "norelro", "-nostdlib", "-e", "g", "-o", output_, main_o_, b_o, pv_o, libt};
    std::vector<std::string> first = words_;
    first.push_back("--incremental-full");
    Command_result linked = test_support::quarry(first);
    ASSERT_EQ(linked.status, 0) << linked.err;
    before_ = test_support::read_file(output_);
  }

  // The in-process link of an update of the output: its options, its
  // layout with the log of this command line, the previous output mapped
  // for writing and its reader.
  struct Update {
    explicit Update(const std::vector<std::string>& words, bool debug = false)
        : strings(words), env(options_of(strings, debug)) {
      std::vector<const char*> line = argv_of(strings);
      layout = testing::kept_for_the_link(new Output_layout(1, nullptr));
      record_incremental_command_line(layout->incremental_inputs(), static_cast<int>(line.size()), line.data());
      output = testing::kept_for_the_link(new Output_image_file(strings[6].c_str()));
    }
    static std::vector<const char*> options_of(const std::vector<std::string>& words, bool debug) {
      std::vector<const char*> v = argv_of(words);
      v.erase(v.begin());
      if (debug) v.push_back("--debug=incremental");
      return v;
    }
    static std::vector<const char*> argv_of(const std::vector<std::string>& words) {
      std::vector<const char*> v{"quarry"};
      for (const std::string& w : words) v.push_back(w.c_str());
      v.push_back("--incremental");
      return v;
    }
    // Whether the checks let the update go ahead.
    // FRESH_TARGET: a target of its own, since its GOT and PLT are made
    // once per target; else the one that reads x86-64 objects.
    bool open(bool fresh_target = true) {
      if (!output->load_incremental_base_file(nullptr, true)) return false;
      Target* target = nullptr;
      previous = open_incremental_binary(output, &target);
      if (previous == nullptr) return false;
      testing::kept_for_the_link(previous);
      install_target(fresh_target ? testing::kept_for_the_link(new Target_x86_64<64>) : target);
      set_doing_static_link(false);
      return previous->inputs_allow_update(&env.command_line(), layout->incremental_inputs()) &&
             previous->records_allow_update();
    }
    std::vector<std::string> strings;
    testing::Link_environment env;
    Output_layout* layout = nullptr;
    Output_image_file* output = nullptr;
    Incremental_binary* previous = nullptr;
    Global_symbol_table* symtab = testing::kept_for_the_link(new Global_symbol_table(64, nullptr));
  };

  test_support::Temp_dir dir_;
  std::string main_o_, output_, before_;
  std::vector<std::string> words_;
};

// Whether the previous output's recorded pc-relative field in .text that
// reached OLD_VALUE now reaches NEW_VALUE in the file.
bool patched_from_to(const std::string& before, const std::string& after, uint64_t old_value, uint64_t new_value) {
  Elf_file elf(before);
  const Elf_section* relocs = nullptr;
  for (const Elf_section& s : elf.sections())
    if (s.type == elf::SHT_GNU_INCREMENTAL_RELOCS) relocs = &s;
  if (relocs == nullptr) return false;
  std::string records = elf.section_data(*relocs);
  bool found = false;
  for (size_t at = 0; at + 24 <= records.size(); at += 24) {
    const Elf_section& section = elf.sections().at(word_at(records, at + 4));
    const uint64_t offset = quad_at(records, at + 8);
    const int64_t addend = static_cast<int64_t>(quad_at(records, at + 16));
    if (section.name != ".text") continue;
    const uint64_t place = section.addr + offset;
    if (word_at(before, section.offset + offset) != static_cast<uint32_t>(old_value + addend - place)) continue;
    if (word_at(after, section.offset + offset) != static_cast<uint32_t>(new_value + addend - place)) return false;
    found = true;
  }
  return found;
}

TEST_F(UpdateEngine, KeepsSectionsAndPatchesTheCallOfAMovedFunction) {
  Elf_file elf(before_);
  const Elf_section* text = elf.section(".text");
  ASSERT_NE(text, nullptr);
  std::vector<test_support::Elf_symbol> symbols = elf.symbols();
  const Elf_section* symtab_section = elf.section(".symtab");
  ASSERT_NE(symtab_section, nullptr);
  const uint32_t first_global = symtab_section->info;
  uint32_t f_index = 0;
  for (uint32_t i = 0; i < symbols.size(); ++i)
    if (symbols[i].name == "f") f_index = i;
  ASSERT_GE(f_index, first_global);

  Update u(words_);
  ASSERT_TRUE(u.open());
  u.previous->adopt_layout(u.layout);
  // .text comes back where it was; .symtab is built again elsewhere.
  Output_section* kept = u.layout->lookup_output_section_by_name(".text");
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->has_fixed_layout());
  EXPECT_EQ(kept->address(), text->addr);
  EXPECT_EQ(static_cast<uint64_t>(kept->offset()), text->offset);
  EXPECT_EQ(kept->current_data_size(), text->size);
  EXPECT_EQ(u.layout->lookup_output_section_by_name(".symtab"), nullptr);
  ASSERT_NE(kept->free_list(), nullptr);
  EXPECT_EQ(kept->free_list()->ranges().size(), 1u);

  // main.o is entry 0: its code leaves .text's free space.
  ASSERT_EQ(u.previous->input_reader(0)->entry_kind(), 1u);
  u.previous->keep_input_layout(0);
  std::vector<std::pair<int64_t, int64_t>> left = kept->free_list()->ranges();
  ASSERT_FALSE(left.empty());
  EXPECT_NE(left.front().first, 0) << "main.o's code starts .text";

  // The GOT and PLT are made at the previous output's sizes.
  u.previous->record_got_plt_entries(u.symtab, u.layout);
  Target& target = link_params->target();
  EXPECT_GE(target.plt_entry_count(), 1u);
  Output_section* plt = u.layout->lookup_output_section_by_name(".plt");
  ASSERT_NE(plt, nullptr);
  EXPECT_TRUE(plt->has_fixed_layout());

  // f moves 0x40 bytes on: its recorded call from g is patched.
  const uint64_t old_f = symbols[f_index].value;
  const uint64_t new_f = old_f + 0x40;
  Global_symbol* moved = u.symtab->define_as_constant("f", nullptr, origin_script, new_f, 0, elf::STT_FUNC,
                                                      elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
  u.previous->bind_global_symbol(f_index - first_global, moved);
  u.previous->apply_incremental_relocs(u.symtab, u.layout, u.output);

  EXPECT_TRUE(patched_from_to(before_, test_support::read_file(output_), old_f, new_f));
}

// A GOT load the link turned into a lea of the variable itself is patched
// as the lea it is now.
TEST_F(UpdateEngine, PatchesARewrittenGotLoadOfAMovedVariable) {
  Elf_file elf(before_);
  std::vector<test_support::Elf_symbol> symbols = elf.symbols();
  const uint32_t first_global = elf.section(".symtab")->info;
  uint32_t v_index = 0;
  for (uint32_t i = 0; i < symbols.size(); ++i)
    if (symbols[i].name == "v") v_index = i;
  ASSERT_GE(v_index, first_global);
  const uint64_t old_v = symbols[v_index].value;
  Update u(words_);
  ASSERT_TRUE(u.open());
  u.previous->adopt_layout(u.layout);
  u.previous->record_got_plt_entries(u.symtab, u.layout);
  Global_symbol* moved = u.symtab->define_as_constant("v", nullptr, origin_script, old_v + 0x100, 4, elf::STT_OBJECT,
                                                      elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
  u.previous->bind_global_symbol(v_index - first_global, moved);
  u.previous->apply_incremental_relocs(u.symtab, u.layout, u.output);
  EXPECT_TRUE(patched_from_to(before_, test_support::read_file(output_), old_v, old_v + 0x100));
}

// A function the link made local (hidden) has no global slot: the record
// of the unchanged caller still patches its call, against the caller's own
// symbol.
TEST_F(UpdateEngine, PatchesTheCallOfAMovedFunctionTheLinkMadeLocal) {
  std::vector<test_support::Elf_symbol> symbols = Elf_file(before_).symbols();
  uint64_t old_hid = 0;
  for (const test_support::Elf_symbol& sym : symbols)
    if (sym.name == "hid") old_hid = sym.value;
  ASSERT_NE(old_hid, 0u);
  Update u(words_);
  ASSERT_TRUE(u.open(false));
  u.previous->adopt_layout(u.layout);
  // main.o stands for itself as an unchanged input; its symbols enter
  // the table, hid among them as its reference.
  // It is laid out on its own: only its symbol vector matters here.
  testing::Test_task task;
  testing::Read_object main_object(main_o_, &task);
  ASSERT_NE(main_object.object, nullptr);
  Output_layout* own = testing::kept_for_the_link(new Output_layout(1, nullptr));
  Global_symbol_table* own_symbols = testing::kept_for_the_link(new Global_symbol_table(64, nullptr));
  report_object(own, main_object.object, 1, nullptr, nullptr);
  main_object.object->do_layout(own_symbols, own, &main_object.data);
  main_object.object->do_add_symbols(own_symbols, &main_object.data, own);
  u.previous->bind_input_object(0, main_object.relobj());
  Global_symbol* hid = own_symbols->define_as_constant("hid", nullptr, origin_script, old_hid + 0x80, 0, elf::STT_FUNC,
                                                       elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, false);
  ASSERT_NE(hid, nullptr);
  u.previous->apply_incremental_relocs(u.symtab, u.layout, u.output);
  EXPECT_TRUE(patched_from_to(before_, test_support::read_file(output_), old_hid, old_hid + 0x80));
}

// An unchanged shared library comes back without reading its file: its
// soname, its symbols bound to their old slots, and the copy of its
// variable made again where the previous output had it.
TEST_F(UpdateEngine, AnUnchangedSharedLibraryComesBackWithItsSymbolsAndItsCopy) {
  Update u(words_);
  ASSERT_TRUE(u.open());
  Target_x86_64<64>* target = static_cast<Target_x86_64<64>*>(&link_params->target());
  u.previous->adopt_layout(u.layout);
  unsigned int library = 0;
  for (unsigned int i = 0; i < u.previous->input_file_count(); ++i)
    if (u.previous->input_reader(i)->entry_kind() == 4) library = i;
  ASSERT_NE(library, 0u);
  const Input_reader* reader = u.previous->input_reader(library);
  u.previous->keep_input_layout(library);
  Object* object = testing::kept_for_the_link(make_sized_incremental_object(u.previous, library, 4, reader));
  ASSERT_NE(object->as_dynobj(), nullptr);
  EXPECT_TRUE(object->is_incremental_object());
  EXPECT_EQ(object->name(), reader->file_name());
  EXPECT_FALSE(object->as_dynobj()->soname().empty());
  int64_t seconds = 0;
  int32_t nanoseconds = 0;
  reader->do_input_mtime(&seconds, &nanoseconds);
  EXPECT_EQ(object->input_modification_time(), std::make_pair(seconds, int64_t{nanoseconds}));
  object->do_layout(u.symtab, u.layout, nullptr);
  object->do_add_symbols(u.symtab, nullptr, u.layout);

  Global_symbol* counter = u.symtab->find_symbol_by_name("counter", nullptr);
  Global_symbol* t = u.symtab->find_symbol_by_name("t", nullptr);
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(counter->is_from_dynobj());
  EXPECT_TRUE(t->is_defined());
  bool counter_bound = false;
  for (unsigned int slot = 0; slot < u.previous->global_slot_count(); ++slot)
    counter_bound = counter_bound || u.previous->global_symbol(slot) == counter;
  EXPECT_TRUE(counter_bound);

  u.previous->record_got_plt_entries(u.symtab, u.layout);
  u.previous->emit_copy_relocations(u.symtab);
  EXPECT_TRUE(counter->is_copied_from_dynobj());
  EXPECT_EQ(target->rela_dyn_section(u.layout)->current_data_size(), 24u);
}

// Unchanged objects come back from their records: sections in the kept
// output sections at their old offsets, global symbols relative to them and
// bound to their slots, local symbols named again, recorded relocations
// counted for the new record.
TEST_F(UpdateEngine, UnchangedObjectsComeBackFromTheirRecords) {
  std::vector<test_support::Elf_symbol> symbols = Elf_file(before_).symbols();
  uint64_t old_f = 0;
  for (const test_support::Elf_symbol& sym : symbols)
    if (sym.name == "f") old_f = sym.value;
  Update u(words_, true);
  ASSERT_TRUE(u.open());
  u.previous->adopt_layout(u.layout);
  Output_section* text = u.layout->lookup_output_section_by_name(".text");
  ASSERT_NE(text, nullptr);
  std::vector<Relobj*> objects;
  for (unsigned int i = 0; i < 2; ++i) {
    const Input_reader* reader = u.previous->input_reader(i);
    ASSERT_EQ(reader->entry_kind(), 1u);
    u.previous->keep_input_layout(i);
    Object* object =
        testing::kept_for_the_link(make_sized_incremental_object(u.previous, i, reader->entry_kind(), reader));
    EXPECT_TRUE(object->is_incremental_object());
    EXPECT_EQ(u.previous->input_object(i), object);
    report_object(u.layout, object, i + 1, nullptr, nullptr);
    object->do_layout(u.symtab, u.layout, nullptr);
    object->do_add_symbols(u.symtab, nullptr, u.layout);
    objects.push_back(static_cast<Relobj*>(object));
  }
  // b.o's .text, section 1, lies in the kept .text where f is.
  Relobj* b = objects[1];
  EXPECT_EQ(b->do_output_section(1), text);
  EXPECT_EQ(text->address() + b->do_output_section_offset(1), old_f);
  Global_symbol* f = u.symtab->find_symbol_by_name("f", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->object(), b);
  bool f_bound = false;
  for (unsigned int slot = 0; slot < u.previous->global_slot_count(); ++slot)
    f_bound = f_bound || u.previous->global_symbol(slot) == f;
  EXPECT_TRUE(f_bound);
  // g is main.o's, and main.o still refers to f.
  Global_symbol* g = u.symtab->find_symbol_by_name("g", nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->object(), objects[0]);
  size_t defined = 0, used = 0;
  objects[0]->do_get_global_symbol_counts(u.symtab, &defined, &used);
  EXPECT_EQ(defined, 1u);
  EXPECT_EQ(used, 1u);

  // The local symbols (the file symbols at least) are named again.
  ::testing::internal::CaptureStderr();
  objects[1]->do_count_local_symbols(u.layout->sympool(), u.layout->dynpool());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_GE(objects[1]->local_symbol_count(), 1u);
  EXPECT_NE(err.find("quarry: Local symbol 0: "), std::string::npos) << err;
}

// A record that lists a group another unchanged object already holds.
TEST_F(UpdateEngine, AGroupInTwoRecordsIsAnError) {
  test_support::Temp_dir dir;
  std::string grouped =
      test_support::compile_fixture(dir, triple, test_support::Lang::assembler,
                                    "  .section .text.inl,\"axG\",@progbits,inl,comdat\n  .globl inl\ninl: ret\n"
                                    "  .text\n  .globl _start\n_start: call inl\n",
                                    "grouped");
  std::string output = dir.file("grouped-prog");
  std::vector<std::string> words = {"-z", "norelro", "-nostdlib", "-e", "_start", "-o", output, grouped};
  std::vector<std::string> first = words;
  first.push_back("--incremental-full");
  ASSERT_EQ(test_support::quarry(first).status, 0);
  Update u(words);
  ASSERT_TRUE(u.open());
  u.previous->adopt_layout(u.layout);
  const Input_reader* reader = u.previous->input_reader(0);
  for (int copy = 0; copy < 2; ++copy) {
    Object* object = testing::kept_for_the_link(make_sized_incremental_object(u.previous, 0, 1, reader));
    report_object(u.layout, object, 1, nullptr, nullptr);
    ::testing::internal::CaptureStderr();
    object->do_layout(u.symtab, u.layout, nullptr);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (copy == 0)
      EXPECT_EQ(err, "");
    else
      EXPECT_NE(err.find("COMDAT group inl included twice in incremental link"), std::string::npos) << err;
  }
  EXPECT_EQ(link_params->errors()->error_count(), 1);
}

// With the incremental debug bit: each section of the previous output as
// it is looked at, and the data a shared library's variable was copied to,
// which stays where it is.
TEST_F(UpdateEngine, DebugLinesNameSectionsAndKeptCopies) {
  Elf_file elf(before_);
  const Elf_section* bss = elf.section(".bss");
  ASSERT_NE(bss, nullptr);
  Update u(words_, true);
  ASSERT_TRUE(u.open());
  ::testing::internal::CaptureStderr();
  u.previous->adopt_layout(u.layout);
  unsigned int library = 0;
  for (unsigned int i = 0; i < u.previous->input_file_count(); ++i)
    if (u.previous->input_reader(i)->entry_kind() == 4) library = i;
  ASSERT_NE(library, 0u);
  u.previous->keep_input_layout(library);
  std::string err = ::testing::internal::GetCapturedStderr();
  char text_line[128];
  const Elf_section* text = elf.section(".text");
  unsigned int text_index = 0;
  while (&elf.sections()[text_index] != text) ++text_index;
  snprintf(text_line, sizeof text_line, "quarry: Output section: %2u %08lx %08lx %08lx %3d .text\n", text_index,
           static_cast<unsigned long>(text->addr), static_cast<unsigned long>(text->offset),
           static_cast<unsigned long>(text->size), 1);
  EXPECT_NE(err.find(text_line), std::string::npos) << err;
  EXPECT_NE(err.find("quarry: Reserve for COPY reloc: .bss, off 0, size 4\n"), std::string::npos) << err;
  Output_section* kept = u.layout->lookup_output_section_by_name(".bss");
  ASSERT_NE(kept, nullptr);
  std::vector<std::pair<int64_t, int64_t>> free = kept->free_list()->ranges();
  EXPECT_TRUE(free.empty() || free.front().first >= 4);
}

// Records that name sections the update would not keep, or symbols past
// the table, give a reason; nothing is remade.
TEST_F(UpdateEngine, RecordsOutOfRangeAreReasons) {
  Elf_file elf(before_);
  const Elf_section* inputs = nullptr;
  const Elf_section* got_plt = nullptr;
  for (const Elf_section& s : elf.sections()) {
    if (s.type == elf::SHT_GNU_INCREMENTAL_INPUTS) inputs = &s;
    if (s.type == elf::SHT_GNU_INCREMENTAL_GOT_PLT) got_plt = &s;
  }
  ASSERT_NE(inputs, nullptr);
  ASSERT_NE(got_plt, nullptr);
  std::string data = elf.section_data(*inputs);
  const uint32_t main_info = word_at(data, 16 + 4);
  const uint32_t plt_count = word_at(elf.section_data(*got_plt), 4);
  const uint32_t got_count = word_at(elf.section_data(*got_plt), 0);
  ASSERT_GE(plt_count, 1u);
  const uint64_t plt_word = got_plt->offset + 8 + trove::align_to(got_count, 4) + 8 * got_count;
  struct Case {
    const char* what;
    uint64_t at;
    uint32_t value;
    const char* reason;
  } cases[] = {
      // main.o's first section record names the symbol table.
      {"section index", inputs->offset + main_info + 32 + 4, static_cast<uint32_t>(elf.sections().size() - 1),
       "not in a kept section of the previous output"},
      {"section range", inputs->offset + main_info + 32 + 16, 0x7fffffffu,
       "not in a kept section of the previous output"},
      {"global symbol", inputs->offset + main_info + 32 + 24 * word_at(data, main_info), 0x7fffffffu,
       "bad global symbol record"},
      {"local symbols", inputs->offset + main_info + 12, 0x7fffffffu, "local symbols outside the symbol table"},
      {"PLT owner", plt_word, 0x7fffffffu, "bad PLT entry 0"},
  };
  for (const Case& c : cases) {
    std::string bytes = before_;
    std::memcpy(bytes.data() + c.at, &c.value, 4);
    test_support::write_file(output_, bytes);
    Update u(words_);
    ::testing::internal::CaptureStderr();
    bool allowed = u.open();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(allowed) << c.what;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(u.layout->lookup_output_section_by_name(".text"), nullptr) << c.what;
  }
}

// Byte flips in the incremental sections and the symbol table of an output
// the checks accept: every step of the update either goes through, or
// stops with a reason or the fallback status, never with an internal
// error or a signal.
TEST_F(UpdateEngine, DamagedRecordsNeverCrashTheUpdate) {
  Elf_file elf(before_);
  std::vector<const Elf_section*> targets;
  for (const Elf_section& s : elf.sections())
    if (((s.type >= elf::SHT_GNU_INCREMENTAL_INPUTS && s.type <= elf::SHT_GNU_INCREMENTAL_GOT_PLT) ||
         s.type == elf::SHT_SYMTAB || s.name == ".gnu_incremental_strtab") &&
        s.size != 0)
      targets.push_back(&s);
  ASSERT_EQ(targets.size(), 6u);
  for (unsigned seed = 0; seed < 200; ++seed) {
    std::mt19937 random(seed);
    std::string bytes = before_;
    for (int flip = 0; flip < 4; ++flip) {
      const Elf_section* s = targets[random() % targets.size()];
      uint64_t at = s->offset + random() % s->size;
      bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8)));
    }
    test_support::write_file(output_, bytes);
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(err_pipe[1], 2);
      close(err_pipe[0]);
      Update u(words_);
      if (!u.open()) _exit(3);
      u.previous->adopt_layout(u.layout);
      for (unsigned int i = 0; i < u.previous->input_file_count(); ++i) {
        const Input_reader* reader = u.previous->input_reader(i);
        unsigned int kind = reader->entry_kind();
        if (kind != 1 && kind != 4) continue;
        u.previous->keep_input_layout(i);
        Object* object = make_sized_incremental_object(u.previous, i, kind, reader);
        report_object(u.layout, object, i + 1, nullptr, nullptr);
        object->do_layout(u.symtab, u.layout, nullptr);
        object->do_add_symbols(u.symtab, nullptr, u.layout);
      }
      u.previous->record_got_plt_entries(u.symtab, u.layout);
      u.previous->emit_copy_relocations(u.symtab);
      // Every slot is bound, so every chain is walked.
      for (unsigned int slot = 0; slot < u.previous->global_slot_count(); ++slot) {
        if (u.previous->global_symbol(slot) != nullptr) continue;
        std::string name = "s" + std::to_string(slot);
        u.previous->bind_global_symbol(
            slot, u.symtab->define_as_constant(name.c_str(), nullptr, origin_script, 0x1000, 0, elf::STT_FUNC,
                                               elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false));
      }
      u.previous->apply_incremental_relocs(u.symtab, u.layout, u.output);
      _exit(0);
    }
    close(err_pipe[1]);
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
      err.append(buffer, static_cast<size_t>(got));
    close(err_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "seed " << seed << ": " << err;
    ASSERT_EQ(err.find("internal error"), std::string::npos) << "seed " << seed << ": " << err;
    const int code = WEXITSTATUS(status);
    ASSERT_TRUE(code == 0 || code == 1 || code == 2 || code == 3) << "seed " << seed << ": " << err;
    // The records are checked against each other before anything is made
    // of them, and the runs the replay applies against the bytes they
    // patched before it writes: what the checks refuse, they refuse with
    // the reason (or the fallback status).
    if (code == 3) EXPECT_NE(err.find("cannot perform incremental link: "), std::string::npos) << "seed " << seed;
  }
}

}  // namespace
}  // namespace quarry
