// The writer of .gnu_incremental_inputs, .gnu_incremental_symtab and
// .gnu_incremental_got_plt: numbers the logged inputs, lays their info
// blocks out, and, once the input sections are written, writes them in the
// output's byte order.
#include <cstring>
#include <vector>

#include "linker/base/changed-bytes.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/incremental/incremental.h"
#include "linker/incremental/reader.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

using namespace incremental_format;

// A symbol's .symtab index, or 0 when it has none (not written, or -1).
uint32_t output_symtab_index(const Global_symbol* symbol) {
  if (!symbol->has_symtab_index()) return 0;
  uint32_t index = symbol->symtab_index();
  return index == 0xffffffffu ? 0 : index;
}

// A forwarder has been replaced by another symbol. The records must describe the one it leads to,
// since that is the one the output's symbol table holds.
const Global_symbol* resolved(const Global_symbol_table* symtab, const Global_symbol* symbol) {
  return symbol->is_forwarder() ? symtab->resolve_forwards(symbol) : symbol;
}

// Whether the record of a shared library lists SYMBOL.
bool library_lists(const Global_symbol_table* symtab, const Global_symbol* symbol) {
  // Both block_size and write_dynobj_block count with this test. If they used different ones, the
  // block would not fill the room laid out for it.
  return symbol != nullptr && output_symtab_index(resolved(symtab, symbol)) != 0;
}

// Works in two passes: set_final_data_size gives each entry and info block its offset, and
// do_write later fills them in the same order. The two must agree to the byte, which the position
// assertions check. The class also sizes the relocation data and both sizes and writes the symbol
// chain and GOT/PLT tables.
template <int size, bool big_endian>
class Output_section_incremental_inputs : public Output_section_data {
 public:
  Output_section_incremental_inputs(Incremental_input_log* log, Global_symbol_table* symtab)
      : Output_section_data(size / 8), log_(log), symtab_(symtab) {}

  void set_final_data_size() override;
  void do_refresh_current_size() override { set_final_data_size(); }
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override {
    map_file->print_output_data_line(this, _("** incremental_inputs"));
  }

 private:
  using Cursor = Incremental_record_writer<size, big_endian>;

  uint64_t block_size(Incremental_input_entry* entry) const;
  // The number of chain words, one per global in the output's .symtab. It must not change between
  // sizing and writing; do_write asserts that.
  uint32_t global_count() const { return symtab_->output_global_count(); }
  void write_input_files(Cursor* out);
  void write_info_blocks(Cursor* out, std::vector<uint32_t>* heads);
  void write_object_block(Cursor* out, Incremental_object_entry* entry, std::vector<uint32_t>* heads);
  void write_dynobj_block(Cursor* out, Incremental_dynobj_entry* entry);
  void write_got_plt(unsigned char* view, uint64_t view_size);

  Incremental_input_log* log_;
  Global_symbol_table* symtab_;
  // Input section index to its 1-based position among the records, of the
  // object whose block is being written.
  std::vector<uint32_t> positions_;
};

template <int size, bool big_endian>
uint64_t Output_section_incremental_inputs<size, big_endian>::block_size(Incremental_input_entry* entry) const {
  switch (entry->kind()) {
    case INCREMENTAL_INPUT_OBJECT:
    case INCREMENTAL_INPUT_ARCHIVE_MEMBER: {
      Incremental_object_entry* object = entry->get_object_entry();
      const std::vector<Global_symbol*>* globals = object->object()->do_get_global_symbols();
      // An object without a global symbol list counts as having none; write_object_block makes the
      // same choice.
      uint64_t g = globals != nullptr ? globals->size() : 0;
      return object_block_size(size, object->sections().size(), g, object->comdat_groups().size());
    }
    case INCREMENTAL_INPUT_ARCHIVE: {
      // Only references to the members are counted here. Each member has an entry and an info
      // block of its own.
      Incremental_archive_entry* archive = entry->get_archive_entry();
      return archive_block_size(archive->members().size(), archive->unused_symbols().size());
    }
    case INCREMENTAL_INPUT_SHARED_LIBRARY: {
      const std::vector<Global_symbol*>* globals = entry->get_dynobj_entry()->object()->do_get_global_symbols();
      uint64_t k = 0;
      if (globals != nullptr)
        for (const Global_symbol* symbol : *globals) k += library_lists(symtab_, symbol);
      return library_block_size(k);
    }
    case INCREMENTAL_INPUT_SCRIPT:
      return script_block_size(entry->get_script_entry()->inputs().size());
  }
  // Reached only by a kind the switch does not know. Every case returns, so a new kind needs a
  // case here and in write_info_blocks.
  internal_unreachable();
}

template <int size, bool big_endian>
void Output_section_incremental_inputs<size, big_endian>::set_final_data_size() {
  // The layout may ask again through do_refresh_current_size; the places handed out the first time
  // then stand.
  if (size_is_final()) return;
  const auto& entries = log_->entries();
  // The blocks start after the header and the whole entry table, so the first block's offset
  // depends on the number of entries.
  uint64_t offset = header_size + uint64_t{entry_size} * entries.size();
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i]->set_place(static_cast<uint32_t>(i), entry_offset(static_cast<uint32_t>(i)));
  for (const auto& entry : entries) {
    // Offsets are stored as 32-bit words. The check comes before the narrowing, which would
    // otherwise wrap and point a block into the start of the section.
    if (offset > UINT32_MAX) report_fatal(_("incremental link information is too large"));
    entry->set_info_offset(static_cast<uint32_t>(offset));
    // Blocks start on multiples of 8. A script with two inputs takes a count and two words, 12
    // bytes: placed at 104 it ends at 116, and the next block starts at 120. pad_to_8 fills the
    // same gap when writing.
    offset = round8(offset + block_size(entry.get()));
  }
  set_data_size(offset);

  Target& target = link_params->target();
  // The other incremental sections are sized here as well, from the final counts: one word per
  // global, one fixed-size record per logged relocation, and a table for the target's GOT and PLT
  // entries.
  log_->symtab_data()->set_current_data_size(uint64_t{4} * global_count());
  log_->relocs_data()->set_current_data_size(uint64_t{incremental_reloc_entry_size()} * log_->reloc_count());
  log_->got_plt_data()->set_current_data_size(got_plt_size(target.got_entry_count(), target.plt_entry_count()));
}

template <int size, bool big_endian>
void Output_section_incremental_inputs<size, big_endian>::do_write(Output_image_file* file) {
  // The final offset and size are needed because the whole section is taken as one view and filled
  // from front to back.
  internal_assert(offset_is_set() && size_is_final());
  // An update's image holds the previous output's sections, whose entries
  // and blocks an unchanged input keeps as they were.
  const bool only_changes = image_holds_previous_output();
  Cursor out{file->get_output_view(offset(), static_cast<int64_t>(data_size())), data_size(), 0, only_changes};
  // One chain head per output global, 0 for an empty chain. write_info_blocks fills them as it
  // goes through the objects, so they can be stored only after it.
  std::vector<uint32_t> heads(global_count(), 0);
  // The header is four words: format version, number of entries, offset of the command line in the
  // string table, and a zero word. The reader refuses the update when the version is not its own.
  out.put32(version);
  out.put32(static_cast<uint32_t>(log_->entries().size()));
  out.put32(log_->string_offset(log_->command_line_key()));
  out.put32(0);
  write_input_files(&out);
  write_info_blocks(&out, &heads);
  // Catches any difference between what block_size promised and what the blocks wrote.
  internal_assert(out.pos == data_size());

  Output_data_space* symtab_data = log_->symtab_data();
  internal_assert(symtab_data->data_size() == uint64_t{4} * heads.size());
  // Without output globals the section is empty, and no view is asked for.
  if (!heads.empty()) {
    unsigned char* view = file->get_output_view(symtab_data->offset(), static_cast<int64_t>(symtab_data->data_size()));
    for (size_t i = 0; i < heads.size(); ++i) store_value<big_endian, uint32_t>(view + 4 * i, heads[i], only_changes);
  }

  Output_data_space* got_plt = log_->got_plt_data();
  unsigned char* view = file->get_output_view(got_plt->offset(), static_cast<int64_t>(got_plt->data_size()));
  if (!only_changes) {
    // A new image has no earlier entries to preserve, so the table can be built in place.
    write_got_plt(view, got_plt->data_size());
    return;
  }
  // The table is made whole (unclaimed entries and padding cleared) before
  // its claims are known: it is made aside.
  std::vector<unsigned char> table(got_plt->data_size());
  write_got_plt(table.data(), table.size());
  // Only now are old and new compared, so bytes cleared and then claimed again with the same value
  // do not count as changed.
  store_changed(view, table.data(), table.size());
}

template <int size, bool big_endian>
void Output_section_incremental_inputs<size, big_endian>::write_input_files(Cursor* out) {
  for (const auto& entry : log_->entries()) {
    // Members and script inputs are referred to by this offset, so an entry written anywhere else
    // would break those references.
    internal_assert(entry->entry_offset() == out->pos);
    // The kind and the two flags share one 16-bit word.
    uint16_t flags = static_cast<uint16_t>(entry->kind());
    if (entry->is_in_system_directory()) flags |= system_directory_flag;
    if (entry->as_needed()) flags |= as_needed_flag;
    out->put_entry(log_->string_offset(entry->name_key()), entry->info_offset(), entry->mtime_seconds(),
                   entry->mtime_nanoseconds(), flags, static_cast<uint16_t>(entry->arg_serial()));
  }
}

template <int size, bool big_endian>
void Output_section_incremental_inputs<size, big_endian>::write_info_blocks(Cursor* out, std::vector<uint32_t>* heads) {
  // The order must be that of set_final_data_size, since the blocks' offsets were handed out in
  // it. It also fixes the direction of the symbol chains: each object is linked in front of the
  // earlier ones.
  for (const auto& entry : log_->entries()) {
    internal_assert(entry->info_offset() == out->pos);
    switch (entry->kind()) {
      case INCREMENTAL_INPUT_OBJECT:
      case INCREMENTAL_INPUT_ARCHIVE_MEMBER:
        write_object_block(out, entry->get_object_entry(), heads);
        break;
      case INCREMENTAL_INPUT_ARCHIVE: {
        Incremental_archive_entry* archive = entry->get_archive_entry();
        out->put32(static_cast<uint32_t>(archive->members().size()));
        out->put32(static_cast<uint32_t>(archive->unused_symbols().size()));
        // Members are named by the offset of their entry in this section, not by index. The
        // offsets are already known, whatever the order of the entries.
        for (const Incremental_object_entry* member : archive->members()) out->put32(member->entry_offset());
        for (Strtab_key key : archive->unused_symbols()) out->put32(log_->string_offset(key));
        break;
      }
      case INCREMENTAL_INPUT_SHARED_LIBRARY:
        write_dynobj_block(out, entry->get_dynobj_entry());
        break;
      case INCREMENTAL_INPUT_SCRIPT: {
        Incremental_script_entry* script = entry->get_script_entry();
        out->put32(static_cast<uint32_t>(script->inputs().size()));
        for (const Incremental_input_entry* input : script->inputs()) out->put32(input->entry_offset());
        break;
      }
    }
    // Brings the position to the rounded offset that set_final_data_size gave the next block.
    out->pad_to_8();
  }
}

template <int size, bool big_endian>
void Output_section_incremental_inputs<size, big_endian>::write_object_block(Cursor* out,
                                                                             Incremental_object_entry* entry,
                                                                             std::vector<uint32_t>* heads) {
  Relobj* object = entry->object();
  const std::vector<Global_symbol*>* globals = object->do_get_global_symbols();
  const size_t global_symbols = globals != nullptr ? globals->size() : 0;
  // Eight words open the block: section and global counts, offset and number of the local symbols,
  // first index and number of the dynamic relocations, the comdat count and a zero. The reader
  // takes them by byte offset (the dynamic relocation count at 20, for example), so the order is
  // part of the format.
  out->put32(static_cast<uint32_t>(entry->sections().size()));
  out->put32(static_cast<uint32_t>(global_symbols));
  out->put32(static_cast<uint32_t>(object->do_local_symbol_offset()));
  out->put32(object->output_local_symbol_count());
  out->put32(object->first_dynamic_reloc_index());
  out->put32(object->dynamic_reloc_count());
  out->put32(static_cast<uint32_t>(entry->comdat_groups().size()));
  out->put32(0);

  // One map serves every object: a block costs no allocation of its own.
  std::vector<uint32_t>& positions = positions_;
  // The map is reset for each object, and 0 means the section has no record. A section count of
  // all ones is taken as none.
  positions.assign(object->shnum() == 0xffffffffu ? 0 : object->shnum(), 0);
  uint32_t position = 0;
  for (const Incremental_object_entry::Section_record& record : entry->sections()) {
    ++position;
    // If sections 1 and 4 were reported, in that order, positions[1] is 1 and positions[4] is 2.
    // An index past the map is left out, and symbols in that section then get 0.
    if (record.shndx < positions.size()) positions[record.shndx] = position;
    out->put32(log_->string_offset(record.name_key));
    Output_section* os = object->is_section_included(record.shndx) ? object->do_output_section(record.shndx) : nullptr;
    // A section left out of the output still gets a record, all zero after its name, so the
    // positions of those after it hold. The reader skips records whose output section is 0.
    if (os == nullptr) {
      out->put32(0);
      out->put_address(0);
      out->put_address(0);
      continue;
    }
    uint32_t out_shndx = os->out_shndx();
    internal_assert(out_shndx != 0 && out_shndx != 0xffffffffu);
    out->put32(out_shndx);
    // An all-ones offset marks a section whose place its output section decides, as with merged
    // data; the reader reserves no range for it.
    out->put_address(object->do_output_section_offset(record.shndx));
    out->put_address(record.size);
  }

  const uint32_t first_global = symtab_->first_output_global_index();
  const unsigned int reloc_size = incremental_reloc_entry_size();
  std::vector<uint32_t>& counts = object->incremental_reloc_counts();
  std::vector<uint32_t>& bases = object->incremental_reloc_bases();
  for (size_t k = 0; k < global_symbols; ++k) {
    // Taken before the record's words go out: this is the value that chain heads and next words
    // use to find the record.
    const uint32_t record_offset = static_cast<uint32_t>(out->pos);
    const Global_symbol* symbol = (*globals)[k];
    // An empty slot still takes its five words. The update pairs record k with the object's global
    // k, so leaving one out would shift the rest.
    if (symbol == nullptr) {
      for (int w = 0; w < 5; ++w) out->put32(0);
      continue;
    }
    symbol = resolved(symtab_, symbol);
    // Tells where the definition lies: 0 when this object does not define the symbol or it is
    // common, otherwise the 1-based position of its section record. An absolute symbol gets 1,
    // which the reader does not look up. A symbol that comes from no input gets not_in_object, and
    // the reader expects such a definition to move.
    uint32_t section = 0;
    if (symbol->source() == Global_symbol::FROM_OBJECT && symbol->object() == object) {
      bool is_ordinary = false;
      unsigned int shndx = symbol->shndx(&is_ordinary);
      if (is_ordinary)
        section = shndx < positions.size() ? positions[shndx] : 0;
      else if (!is_common_section_index(shndx))
        section = 1;
    } else if (symbol->source() != Global_symbol::FROM_OBJECT && !symbol->is_predefined() &&
               !symbol->is_copied_from_dynobj()) {
      section = not_in_object;
    }
    const uint32_t index = output_symtab_index(symbol);
    // The count array may be shorter than the list of globals; a symbol past its end has no
    // recorded relocations.
    const uint32_t count = k < counts.size() ? counts[k] : 0;
    uint32_t next = 0;
    uint32_t first_reloc = 0;
    // Without relocations, next and the relocation offset must both stay 0: the reader takes
    // anything else for a damaged chain.
    if (count != 0) {
      internal_assert(k < bases.size());
      // Bases count records while the stored value is in bytes: base 10 in a 64-bit output gives
      // 10 * 24 = 240.
      first_reloc = bases[k] * reloc_size;
      // Only a symbol in the global part of .symtab has a chain word; one
      // the link made local keeps its count and relocations for the update
      // to replay by record.
      if (index >= first_global && index - first_global < heads->size()) {
        // Links the record in front of the chain. If one object's record for a symbol is at 200
        // and a later object's at 900, the second stores next = 200 and the head becomes 900,
        // while the first keeps next = 0. Offset 0 is the section's header, so it can end the
        // chain. The reader rebuilds the chains this way and compares them.
        next = (*heads)[index - first_global];
        (*heads)[index - first_global] = record_offset;
      }
    }
    // The reader picks fields straight from these five words: next at byte 8, count at 12 and the
    // relocation offset at 16.
    out->put32(index);
    out->put32(section);
    out->put32(next);
    out->put32(count);
    out->put32(first_reloc);
  }
  // The comdat signatures close the block, so their number does not shift the section and symbol
  // records.
  for (Strtab_key key : entry->comdat_groups()) out->put32(log_->string_offset(key));
}

template <int size, bool big_endian>
void Output_section_incremental_inputs<size, big_endian>::write_dynobj_block(Cursor* out,
                                                                             Incremental_dynobj_entry* entry) {
  Dynobj* dynobj = entry->object();
  internal_assert(dynobj != nullptr);
  out->put32(log_->string_offset(entry->soname_key()));
  const std::vector<Global_symbol*>* globals = dynobj->do_get_global_symbols();
  // The count comes first, and each word is stored once: an update's
  // image keeps the words that did not change untouched.
  uint32_t count = 0;
  if (globals != nullptr)
    for (const Global_symbol* symbol : *globals) count += library_lists(symtab_, symbol);
  out->put32(count);
  uint32_t written = 0;
  if (globals != nullptr) {
    for (const Global_symbol* symbol : *globals) {
      // The same test as in the counting loop; the assertion at the end depends on it.
      if (!library_lists(symtab_, symbol)) continue;
      symbol = resolved(symtab_, symbol);
      // The index takes the low 30 bits and the flags sit above them; the reader masks with
      // 0x3fffffff to get the index back.
      uint32_t word = output_symtab_index(symbol);
      bool is_ordinary = false;
      unsigned int shndx =
          symbol->source() == Global_symbol::FROM_OBJECT ? symbol->shndx(&is_ordinary) : elf::SHN_UNDEF;
      // A symbol counts as defined here only if this very library supplied it with a real section
      // or a special index that is not common, such as an absolute one. An undefined reference
      // does not count.
      bool defined_here = symbol->source() == Global_symbol::FROM_OBJECT && symbol->object() == dynobj &&
                          (is_ordinary ? shndx != elf::SHN_UNDEF : !is_common_section_index(shndx));
      if (symbol->visibility() == elf::STV_INTERNAL || symbol->visibility() == elf::STV_HIDDEN || defined_here)
        word |= defined_in_library;
      else if (symbol->is_copied_from_dynobj() && symtab_->get_copy_source(symbol) == dynobj)
        word |= defined_in_library | copied_from_library;
      // A word with both flags tells the next update to reserve the space of the copied data, at
      // the symbol's old address.
      out->put32(word);
      ++written;
    }
  }
  internal_assert(written == count);
}

template <int size, bool big_endian>
void Output_section_incremental_inputs<size, big_endian>::write_got_plt(unsigned char* view, uint64_t view_size) {
  Sized_target<size, big_endian>* target = link_params->sized_target<size, big_endian>();
  const uint32_t got_count = target->got_entry_count();
  const uint32_t plt_count = target->plt_entry_count();
  const uint64_t first_plt = target->first_plt_entry_offset();
  const uint64_t plt_entry = target->plt_entry_size();
  const uint64_t got_entry = target->do_got_entry_bytes();
  // The table was sized from the same counts in set_final_data_size, so the target must not gain
  // GOT or PLT entries after that.
  internal_assert(view_size == got_plt_size(got_count, plt_count));
  Got_plt_writer<big_endian> table(view, got_count, plt_count);
  // Turns a byte offset in the GOT into an entry number: with 8-byte entries, offset 24 is entry
  // 3. A target with no entry size gives all ones instead of a division by zero. The last two
  // values name the owner: symbol and input index for a local entry, .symtab index and 0 for a
  // global one.
  auto claim = [&](uint32_t got_type, uint64_t got_offset, bool local, uint32_t first, uint32_t second) {
    table.claim_got(got_entry == 0 ? ~uint64_t{0} : got_offset / got_entry, got_type, local, first, second);
  };

  for (const auto& entry : log_->entries()) {
    if (entry->kind() != INCREMENTAL_INPUT_OBJECT && entry->kind() != INCREMENTAL_INPUT_ARCHIVE_MEMBER) continue;
    Incremental_object_entry* object_entry = entry->get_object_entry();
    internal_assert(object_entry != nullptr && object_entry->object() != nullptr);
    // The index set_place gave the entry. It lets an update find the object a local GOT entry
    // belongs to and pass over those whose input is read again.
    const uint32_t input_index = entry->input_index();
    object_entry->object()->do_for_all_local_got_entries(
        [&](unsigned int symndx, unsigned int got_type, unsigned int got_offset) {
          claim(got_type, got_offset, true, symndx, input_index);
        });
  }

  symtab_->for_all_entries([&](Global_symbol* symbol) {
    const Got_offset_list* list = symbol->got_entries();
    // The list's first element is part of the symbol, and an all-ones type marks it as unused. One
    // symbol may hold several entries of different types, and each is claimed.
    if (list->got_type != 0xffffffffu) {
      uint32_t index = output_symtab_index(symbol);
      // A global's GOT entry is recorded by its .symtab index alone, so a symbol without one could
      // not be found again.
      internal_assert(index != 0);
      for (; list != nullptr; list = list->next)
        if (list->got_type != 0xffffffffu) claim(list->got_type, list->got_offset, false, index, 0);
    }
    if (symbol->has_plt_offset()) {
      // IFUNC entries of some targets count from an area of their own; the
      // target gives the offset from the start of the PLT.
      uint64_t offset = target->do_absolute_plt_offset(symbol, symbol->plt_offset());
      // Entries are numbered after the PLT's reserved start: with the first at 16 and 16 bytes
      // each, offset 48 is entry (48 - 16) / 16 = 2. The test keeps the unsigned subtraction from
      // wrapping and the divisor from being zero.
      uint64_t position = offset >= first_plt && plt_entry != 0 ? (offset - first_plt) / plt_entry : ~uint64_t{0};
      table.claim_plt(position, output_symtab_index(symbol));
    }
  });
}

}  // namespace

Output_section_data* make_incremental_inputs_data(Incremental_input_log* log, Global_symbol_table* symtab) {
  // Chooses the instance for the output: 0 and 1 are 32-bit, 2 and 3 are 64-bit, and the odd
  // values are big-endian. The caller gets the base class and needs neither parameter.
  switch (link_params->size_and_endianness()) {
    case 0:
      return new Output_section_incremental_inputs<32, false>(log, symtab);
    case 1:
      return new Output_section_incremental_inputs<32, true>(log, symtab);
    case 2:
      return new Output_section_incremental_inputs<64, false>(log, symtab);
    case 3:
      return new Output_section_incremental_inputs<64, true>(log, symtab);
  }
  internal_unreachable();
}

}  // namespace quarry
