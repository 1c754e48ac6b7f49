// The smaller operations of the object-file library: the architecture and
// address-size questions about an open file, address printing, the private
// header printer, demangling and stab names, the COFF entries (which read
// the native view that only COFF symbols carry) and the string hash table
// that the debugging-format readers build on.
#include <cstdlib>
#include <cstring>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "platform/object-files/object-file-internal.h"
#include "utility/demangle/demangle.h"

namespace {

const Zuk_arch_info* file_arch(const Zuk_file* file) {
  if (!file->impl) return nullptr;
  if (file->impl->arch_override) return file->impl->arch_override;
  if (!file->impl->elf) return nullptr;
  return zuk::arch_for_elf(file->impl->e_machine, file->impl->is64 ? 64 : 32, file->impl->e_flags);
}

}  // namespace

zuk_architecture zuk_get_arch(const Zuk_file* file) {
  const Zuk_arch_info* a = file_arch(file);
  if (a) return a->arch;
  return file->target ? file->target->arch : zuk_arch_unknown;
}

unsigned long zuk_get_mach(const Zuk_file* file) {
  const Zuk_arch_info* a = file_arch(file);
  return a ? a->mach : 0;
}

int zuk_get_arch_size(const Zuk_file* file) {
  if (file->impl && file->impl->elf) return file->impl->is64 ? 64 : 32;
  if (file->target && file->target->elf_class) return int(file->target->elf_class);
  return -1;
}

unsigned zuk_arch_bits_per_address(const Zuk_file* file) {
  const Zuk_arch_info* a = file_arch(file);
  if (a) return a->bits_per_address;
  int size = zuk_get_arch_size(file);
  return size > 0 ? unsigned(size) : 64;
}

unsigned zuk_octets_per_byte(const Zuk_file* file) { return 1; }

bool zuk_big_endian(const Zuk_file* file) {
  if (file->impl && file->impl->elf) return file->impl->view.big;
  return file->target && file->target->data_byte_order == zuk_endian_big;
}

bool zuk_little_endian(const Zuk_file* file) {
  if (file->impl && file->impl->elf) return !file->impl->view.big;
  return file->target && file->target->data_byte_order == zuk_endian_little;
}

void zuk_sprintf_vma(const Zuk_file* file, char* buffer, zuk_vma value) {
  if (zuk_get_arch_size(file) == 32)
    snprintf(buffer, 9, "%08lx", static_cast<unsigned long>(value & 0xffffffff));
  else
    snprintf(buffer, 17, "%016llx", static_cast<unsigned long long>(value));
}

void zuk_fprintf_vma(const Zuk_file* file, FILE* stream, zuk_vma value) {
  char buffer[20];
  zuk_sprintf_vma(file, buffer, value);
  fputs(buffer, stream);
}

bool zuk_print_private_header(Zuk_file* file, FILE* stream) {
  Zuk_file_impl* impl = file->impl;
  if (!impl || !impl->elf) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  // The program headers as hexlens lists them, and the header flags.
  static const struct {
    uint32_t type;
    const char* name;
  } names[] = {{0, "NULL"},
               {1, "LOAD"},
               {2, "DYNAMIC"},
               {3, "INTERP"},
               {4, "NOTE"},
               {5, "SHLIB"},
               {6, "PHDR"},
               {7, "TLS"},
               {0x6474e550, "EH_FRAME"},
               {0x6474e551, "STACK"},
               {0x6474e552, "RELRO"},
               {0x6474e553, "PROPERTY"}};
  if (!impl->phdrs.empty()) {
    fprintf(stream, "\nProgram Header:\n");
    for (const zuk::Elf_phdr& p : impl->phdrs) {
      const char* name = nullptr;
      for (const auto& n : names)
        if (n.type == p.type) name = n.name;
      char unknown[16];
      if (!name) {
        snprintf(unknown, sizeof unknown, "0x%lx", static_cast<unsigned long>(p.type));
        name = unknown;
      }
      fprintf(stream, "%8s off    0x%016llx vaddr 0x%016llx paddr 0x%016llx align 2**%u\n", name,
              static_cast<unsigned long long>(p.offset), static_cast<unsigned long long>(p.vaddr),
              static_cast<unsigned long long>(p.paddr), p.align ? unsigned(__builtin_ctzll(p.align)) : 0);
      fprintf(stream, "         filesz 0x%016llx memsz 0x%016llx flags %c%c%c\n",
              static_cast<unsigned long long>(p.filesz), static_cast<unsigned long long>(p.memsz),
              (p.flags & 4) ? 'r' : '-', (p.flags & 2) ? 'w' : '-', (p.flags & 1) ? 'x' : '-');
    }
  }
  zuk::print_dynamic_information(impl, stream);
  fprintf(stream, "\nprivate flags = 0x%lx\n", static_cast<unsigned long>(impl->e_flags));
  return true;
}

bool zuk_set_arch_mach(Zuk_file* file, zuk_architecture arch, unsigned long mach) {
  const Zuk_target* t = file->target;
  if (!t || t->family != zuk_family_elf) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  // A target of one machine serves its own architecture; the generic ELF
  // targets serve none in particular.
  if (t->arch == zuk_arch_unknown || t->arch != arch) return false;
  const Zuk_arch_info* info = zuk_lookup_arch(arch, mach);
  if (!info) return false;
  if (file->impl) file->impl->arch_override = info;
  return true;
}

uint64_t zuk_get_16(const Zuk_file* file, const void* bytes) {
  auto* p = static_cast<const unsigned char*>(bytes);
  return zuk_big_endian(file) ? load_be_value(p, 2) : load_le_value(p, 2);
}

uint64_t zuk_get_32(const Zuk_file* file, const void* bytes) {
  auto* p = static_cast<const unsigned char*>(bytes);
  return zuk_big_endian(file) ? load_be_value(p, 4) : load_le_value(p, 4);
}

char* zuk_demangle(Zuk_file* file, const char* name, int options) {
  if (!name) return nullptr;
  // The target's leading character is not part of the mangled name; it is
  // put back in front of the result.
  char lead = file && file->target ? file->target->leading_char : 0;
  const char* mangled = name;
  if (lead && *mangled == lead) ++mangled;
  // A suffix such as "@plt" or "@@VERSION" follows the mangled name.
  const char* at = strchr(mangled, '@');
  std::string core = at ? std::string(mangled, at) : std::string(mangled);
  char* result = cplus_demangle(core.c_str(), options);
  if (!result) return nullptr;
  std::string text = (lead && mangled != name ? std::string(1, lead) : std::string()) + result + (at ? at : "");
  free(result);
  return strdup(text.c_str());
}

const char* zuk_get_stab_name(int type) {
  static const struct {
    int type;
    const char* name;
  } stabs[] = {
      {0x20, "GSYM"},  {0x22, "FNAME"},  {0x24, "FUN"},   {0x26, "STSYM"},  {0x28, "LCSYM"},  {0x2a, "MAIN"},
      {0x2c, "ROSYM"}, {0x30, "PC"},     {0x32, "NSYMS"}, {0x34, "NOMAP"},  {0x38, "OBJ"},    {0x3c, "OPT"},
      {0x40, "RSYM"},  {0x42, "M2C"},    {0x44, "SLINE"}, {0x46, "DSLINE"}, {0x48, "BSLINE"}, {0x4a, "DEFD"},
      {0x4c, "FLINE"}, {0x50, "EHDECL"}, {0x54, "CATCH"}, {0x60, "SSYM"},   {0x62, "ENDM"},   {0x64, "SO"},
      {0x6c, "ALIAS"}, {0x80, "LSYM"},   {0x82, "BINCL"}, {0x84, "SOL"},    {0xa0, "PSYM"},   {0xa2, "EINCL"},
      {0xa4, "ENTRY"}, {0xc0, "LBRAC"},  {0xc2, "EXCL"},  {0xc4, "SCOPE"},  {0xe0, "RBRAC"},  {0xe2, "BCOMM"},
      {0xe4, "ECOMM"}, {0xe8, "ECOML"},  {0xea, "WITH"},  {0xf0, "NBTEXT"}, {0xf2, "NBDATA"}, {0xf4, "NBBSS"},
      {0xf6, "NBSTS"}, {0xf8, "NBLCS"},  {0xfe, "LENG"},
  };
  for (const auto& s : stabs)
    if (s.type == type) return s.name;
  return nullptr;
}

bool zuk_coff_get_syment(Zuk_file* file, const Zuk_symbol* symbol, Zuk_coff_native* result) {
  if (!symbol || !symbol->coff) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  *result = *symbol->coff;
  return true;
}

bool zuk_coff_get_auxent(Zuk_file* file, const Zuk_symbol* symbol, int index, Zuk_coff_auxent* result) {
  if (!symbol || !symbol->coff || index < 0 || index >= symbol->coff->aux_count || !symbol->coff->aux) {
    zuk::set_error(zuk_error_invalid_operation);
    return false;
  }
  *result = symbol->coff->aux[index];
  return true;
}

const Zuk_lineno* zuk_get_lineno(Zuk_file* file, const Zuk_symbol* symbol) {
  if (!symbol || !symbol->coff) return nullptr;
  return symbol->coff->lines;
}

Zuk_coff_type_layout zuk_coff_type_layout(const Zuk_file* file) {
  // The common COFF type word: a 4-bit base type and 2-bit derived types.
  return {0xf, 0x30, 2, 4};
}

// ---- Hash tables ----------------------------------------------------------

namespace {

unsigned long string_hash(const char* s) {
  unsigned long h = 5381;
  for (; *s; ++s) h = h * 33 + static_cast<unsigned char>(*s);
  return h;
}

// Blocks of zuk_hash_allocate, chained so that the table frees them all.
struct Hash_block {
  Hash_block* next;
  alignas(std::max_align_t) unsigned char data[];
};

}  // namespace

bool zuk_hash_table_init(zuk_hash_table* table, zuk_hash_newfunc_type newfunc, unsigned entsize) {
  table->size = 4051;
  table->count = 0;
  table->entsize = entsize < sizeof(zuk_hash_entry) ? unsigned(sizeof(zuk_hash_entry)) : entsize;
  table->newfunc = newfunc;
  table->memory = nullptr;
  table->table = static_cast<zuk_hash_entry**>(calloc(table->size, sizeof(zuk_hash_entry*)));
  if (!table->table) {
    zuk::set_error(zuk_error_no_memory);
    return false;
  }
  return true;
}

void* zuk_hash_allocate(zuk_hash_table* table, size_t size) {
  auto* block = static_cast<Hash_block*>(malloc(sizeof(Hash_block) + (size ? size : 1)));
  if (!block) {
    zuk::set_error(zuk_error_no_memory);
    return nullptr;
  }
  block->next = static_cast<Hash_block*>(table->memory);
  table->memory = block;
  return block->data;
}

zuk_hash_entry* zuk_hash_newfunc(zuk_hash_entry* entry, zuk_hash_table* table, const char* string) {
  if (!entry) entry = static_cast<zuk_hash_entry*>(zuk_hash_allocate(table, table->entsize));
  if (entry) memset(entry, 0, table->entsize);
  return entry;
}

zuk_hash_entry* zuk_hash_lookup(zuk_hash_table* table, const char* string, bool create, bool copy) {
  unsigned long hash = string_hash(string);
  unsigned slot = unsigned(hash % table->size);
  for (zuk_hash_entry* e = table->table[slot]; e; e = e->next)
    if (e->hash == hash && strcmp(e->string, string) == 0) return e;
  if (!create) return nullptr;
  zuk_hash_entry* e = table->newfunc(nullptr, table, string);
  if (!e) return nullptr;
  if (copy) {
    size_t n = strlen(string) + 1;
    auto* text = static_cast<char*>(zuk_hash_allocate(table, n));
    if (!text) return nullptr;
    memcpy(text, string, n);
    string = text;
  }
  e->string = string;
  e->hash = hash;
  e->next = table->table[slot];
  table->table[slot] = e;
  ++table->count;
  return e;
}

void zuk_hash_traverse(zuk_hash_table* table, bool (*fn)(zuk_hash_entry*, void*), void* data) {
  for (unsigned i = 0; i < table->size; ++i)
    for (zuk_hash_entry* e = table->table[i]; e; e = e->next)
      if (!fn(e, data)) return;
}

void zuk_hash_table_free(zuk_hash_table* table) {
  free(table->table);
  table->table = nullptr;
  for (auto* b = static_cast<Hash_block*>(table->memory); b;) {
    Hash_block* next = b->next;
    free(b);
    b = next;
  }
  table->memory = nullptr;
}
