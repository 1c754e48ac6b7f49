// The segment pass: lists the program headers (-l) and, whether or not the
// listing is on, finds the dynamic section, reads the program interpreter's
// name and checks the headers for inconsistencies that later passes rely on.
#include <cctype>
#include <cstring>

#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

bool is_tbss(const section_record& s) { return (s.sh_flags & SHF_TLS) && s.sh_type == SHT_NOBITS; }

// Offsets and sizes in unsigned arithmetic throughout: a zero-sized segment
// passes the "within file size minus one" test, as intended.
bool placed_within(uint64_t start, uint64_t size, uint64_t segment_start, uint64_t segment_size) {
  if (start < segment_start) return false;
  uint64_t inside = start - segment_start;
  return inside <= segment_size - 1 && size <= ~uint64_t(0) - inside && inside + size <= segment_size;
}

bool section_in_segment(const section_record& s, const segment_record& p) {
  bool tls = s.sh_flags & SHF_TLS;
  if (tls && s.sh_type == SHT_NOBITS) {
    if (p.p_type != PT_TLS) return false;
  } else if (tls) {
    if (p.p_type != PT_TLS && p.p_type != PT_GNU_RELRO && p.p_type != PT_LOAD) return false;
  } else if (p.p_type == PT_TLS || p.p_type == PT_PHDR) {
    return false;
  }
  bool alloc = s.sh_flags & SHF_ALLOC;
  if (!alloc && (p.p_type == PT_LOAD || p.p_type == PT_DYNAMIC || p.p_type == PT_GNU_EH_FRAME ||
                 p.p_type == PT_GNU_STACK || p.p_type == PT_GNU_RELRO))
    return false;
  if (s.sh_type != SHT_NOBITS && !placed_within(s.sh_offset, s.sh_size, p.p_offset, p.p_filesz)) return false;
  if (alloc) {
    uint64_t size = is_tbss(s) && p.p_type != PT_TLS ? 0 : s.sh_size;
    if (!placed_within(s.sh_addr, size, p.p_vaddr, p.p_memsz)) return false;
  }
  if (p.p_type == PT_DYNAMIC && p.p_memsz != 0 && s.sh_size == 0) {
    if (s.sh_type != SHT_NOBITS && !(s.sh_offset > p.p_offset && s.sh_offset - p.p_offset < p.p_filesz)) return false;
    if (alloc && !(s.sh_addr > p.p_vaddr && s.sh_addr - p.p_vaddr < p.p_memsz)) return false;
  }
  return true;
}

// One white-space-delimited word of at most 4095 characters at OFFSET, never
// read past the end of the input.
bool read_interpreter(FILE* file, uint64_t offset) {
  program_interpreter[0] = 0;
  if (member_data_offset > input_size || offset > input_size - member_data_offset) return false;
  uint64_t left = input_size - member_data_offset - offset;
  size_t length = 0;
  int c = 0;
  while (left > 0 && (c = getc(file)) != EOF && isspace(c)) --left;
  while (left > 0 && c != EOF && !isspace(c) && length < sizeof program_interpreter - 1) {
    program_interpreter[length++] = static_cast<char>(c);
    if (--left > 0) c = getc(file);
  }
  program_interpreter[length] = 0;
  return length > 0;
}
}  // namespace

const char* segment_type_name(uint64_t type) {
  static char buffer[32];
  static const char* const basic[] = {"NULL", "LOAD", "DYNAMIC", "INTERP", "NOTE", "SHLIB", "PHDR", "TLS"};
  if (type < 8) return basic[type];
  if (type == PT_GNU_EH_FRAME) return "GNU_EH_FRAME";
  if (type == PT_GNU_STACK) return "GNU_STACK";
  if (type == PT_GNU_RELRO) return "GNU_RELRO";
  if (type == PT_GNU_PROPERTY) return "GNU_PROPERTY";
  if (type >= 0x6474e555 && type <= 0x6474e555 + 4095) {
    snprintf(buffer, sizeof buffer, "GNU_MBIND+%#lx", type - 0x6474e555);
    return buffer;
  }
  unsigned m = file_header.e_machine;
  if (type >= 0x70000000 && type <= 0x7fffffff) {
    const char* name = nullptr;
    switch (m) {
      case EM_MIPS:
      case EM_MIPS_RS3_LE:
        name = type == 0x70000000   ? "REGINFO"
               : type == 0x70000001 ? "RTPROC"
               : type == 0x70000002 ? "OPTIONS"
               : type == 0x70000003 ? "ABIFLAGS"
                                    : nullptr;
        break;
      case EM_PARISC:
        name = get_parisc_segment_type_name(type);
        break;
      case EM_S390:
      case EM_S390_OLD:
        name = type == 0x70000000 ? "S390_PGSTE" : nullptr;
        break;
      case EM_ARM:
        name = type == 0x70000001 ? "EXIDX" : nullptr;
        break;
      case EM_IA_64:
        name = type == 0x70000000 ? "IA_64_ARCHEXT" : type == 0x70000001 ? "IA_64_UNWIND" : nullptr;
        break;
      case EM_TI_C6000:
        name = type == 0x70000000 ? "C6000_PHATTR" : nullptr;
        break;
      case EM_AARCH64:
        name = type == 0x70000000 ? "AARCH64_ARCHEXT" : nullptr;
        break;
    }
    if (name) return name;
    snprintf(buffer, sizeof buffer, "LOPROC+%#lx", type - 0x70000000);
    return buffer;
  }
  if (type >= 0x60000000 && type <= 0x6fffffff) {
    const char* name = nullptr;
    if (m == EM_PARISC) {
      name = get_parisc_segment_type_name(type);
    } else if (m == EM_IA_64) {
      name = type == 0x60000000   ? "HP_TLS"
             : type == 0x60000012 ? "HP_OPT_ANNOT"
             : type == 0x60000013 ? "HP_HSL_ANNOT"
             : type == 0x60000014 ? "HP_STACK"
                                  : nullptr;
    } else if (file_header.e_ident[EI_OSABI] == ELFOSABI_SOLARIS) {
      switch (type) {
        case 0x6464e550:
          name = "PT_SUNW_UNWIND";
          break;
        case 0x6ffffff7:
          name = "PT_LOSUNW";
          break;
        case 0x6ffffffa:
          name = "PT_SUNWBSS";
          break;
        case 0x6ffffffb:
          name = "PT_SUNWSTACK";
          break;
        case 0x6ffffffc:
          name = "PT_SUNWDTRACE";
          break;
        case 0x6ffffffd:
          name = "PT_SUNWCAP";
          break;
        case 0x6fffffff:
          name = "PT_HISUNW";
          break;
      }
    }
    if (name) return name;
    snprintf(buffer, sizeof buffer, "LOOS+%#lx", type - 0x60000000);
    return buffer;
  }
  snprintf(buffer, sizeof buffer, _("<unknown>: %lx"), type);
  return buffer;
}

bool display_segments(FILE* file) {
  const elf_file_header& h = file_header;
  bool listing = show.segments;
  if (h.e_phnum == 0) {
    if (h.e_phoff != 0) {
      warn(_("possibly corrupt ELF header - it has a non-zero program header offset, but no program headers\n"));
      return false;
    }
    if (listing) printf(_("\nThere are no program headers in this file.\n"));
    return true;
  }
  if (listing && !show.header) {
    printf(_("\nElf file type is %s\n"), get_file_type_name(h.e_type));
    printf(_("Entry point "));
    print_address_value(h.e_entry, PREFIX_HEX);
    printf(_("\nThere are %d program headers, starting at offset "), static_cast<int>(h.e_phnum));
    print_address_value(h.e_phoff, DEC);
    printf("\n");
  }
  if (!program_headers && !load_program_headers(file)) return true;

  if (listing) {
    printf(_("\nProgram Headers:\n"));
    if (object_is_32bit)
      printf(_("  Type           Offset   VirtAddr   PhysAddr   FileSiz MemSiz  Flg Align\n"));
    else if (show.wide)
      printf(_("  Type           Offset   VirtAddr           PhysAddr           FileSiz  MemSiz   Flg Align\n"));
    else {
      printf(_("  Type           Offset             VirtAddr           PhysAddr\n"));
      printf(_("                 FileSiz            MemSiz              Flags  Align\n"));
    }
  }

  dynamic_addr = dynamic_size = 0;
  const segment_record* previous_load = nullptr;
  for (uint32_t i = 0; i < h.e_phnum; ++i) {
    const segment_record& p = program_headers[i];
    if (listing) {
      printf("  %-14.14s ", segment_type_name(p.p_type));
      char r = p.p_flags & 4 ? 'R' : ' ', w = p.p_flags & 2 ? 'W' : ' ', x = p.p_flags & 1 ? 'E' : ' ';
      if (object_is_32bit) {
        printf("0x%6.6lx ", p.p_offset);
        printf("0x%8.8lx ", p.p_vaddr);
        printf("0x%8.8lx ", p.p_paddr);
        printf("0x%5.5lx ", p.p_filesz);
        printf("0x%5.5lx ", p.p_memsz);
        printf("%c%c%c ", r, w, x);
        printf("%#lx", p.p_align);
      } else if (show.wide) {
        printf("0x%6.6lx ", p.p_offset);
        print_address_value(p.p_vaddr, FULL_HEX);
        putchar(' ');
        print_address_value(p.p_paddr, FULL_HEX);
        putchar(' ');
        printf("0x%6.6lx ", p.p_filesz);
        printf("0x%6.6lx", p.p_memsz);
        printf(" %c%c%c ", r, w, x);
        printf("%#lx", p.p_align);
      } else {
        print_address_value(p.p_offset, FULL_HEX);
        putchar(' ');
        print_address_value(p.p_vaddr, FULL_HEX);
        putchar(' ');
        print_address_value(p.p_paddr, FULL_HEX);
        printf("\n                 ");
        print_address_value(p.p_filesz, FULL_HEX);
        putchar(' ');
        print_address_value(p.p_memsz, FULL_HEX);
        printf("  %c%c%c    ", r, w, x);
        printf("0x%lx", p.p_align);
      }
      printf("\n");
    }

    switch (p.p_type) {
      case PT_LOAD:
        if (p.p_memsz < p.p_filesz) error(_("the segment's file size is larger than its memory size\n"));
        previous_load = &p;
        break;
      case PT_DYNAMIC: {
        if (dynamic_addr) error(_("more than one dynamic segment\n"));
        dynamic_addr = p.p_offset;
        dynamic_size = p.p_filesz;
        if (section_headers) {
          const section_record* s = find_section_by_name(".dynamic");
          if (!s || s->sh_size == 0) {
            if (!(h.e_machine == EM_IA_64 && h.e_ident[EI_OSABI] == ELFOSABI_OPENVMS))
              error(_("no .dynamic section in the dynamic segment\n"));
            break;
          }
          if (s->sh_type == SHT_NOBITS) {
            dynamic_size = 0;
            break;
          }
          dynamic_addr = s->sh_offset;
          dynamic_size = s->sh_size;
          if (dynamic_addr < p.p_offset || dynamic_addr > p.p_offset + p.p_filesz)
            warn(_("the .dynamic section is not contained within the dynamic segment\n"));
          else if (dynamic_addr > p.p_offset)
            warn(_("the .dynamic section is not the first section in the dynamic segment.\n"));
        }
        // Compare without forming a sum that could wrap.
        if (dynamic_addr > input_size || dynamic_size > input_size - dynamic_addr) {
          error(_("the dynamic segment offset + size exceeds the size of the file\n"));
          dynamic_addr = dynamic_size = 0;
        }
        break;
      }
      case PT_INTERP: {
        uint64_t position = p.p_offset + member_data_offset;
        if (p.p_offset > input_size || position > input_size ||
            fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) {
          error(_("Unable to find program interpreter name\n"));
          break;
        }
        if (!read_interpreter(file, p.p_offset)) error(_("Unable to read program interpreter name\n"));
        if (listing) printf(_("      [Requesting program interpreter: %s]\n"), program_interpreter);
        break;
      }
      case PT_PHDR: {
        if (i > 0 && previous_load) error(_("the PHDR segment must occur before any LOAD segment\n"));
        if (h.e_machine == EM_PARISC) break;
        bool covered = false;
        for (uint32_t j = 1; j < h.e_phnum && !covered; ++j) {
          const segment_record& q = program_headers[j];
          covered = q.p_vaddr <= p.p_vaddr && q.p_vaddr + q.p_memsz >= p.p_vaddr + p.p_filesz;
        }
        if (!covered) error(_("the PHDR segment is not covered by a LOAD segment\n"));
        break;
      }
    }
  }

  if (listing && section_headers && string_table) {
    printf(_("\n Section to Segment mapping:\n"));
    printf(_("  Segment Sections...\n"));
    for (uint32_t i = 0; i < h.e_phnum; ++i) {
      printf("   %2.2d     ", static_cast<int>(i));
      for (uint32_t j = 1; j < h.e_shnum; ++j)
        if (section_in_segment(section_headers[j], program_headers[i]))
          printf("%s ", section_display_name(section_headers + j));
      putchar('\n');
    }
  }
  return true;
}

}  // namespace hexlens
