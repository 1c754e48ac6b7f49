// The notes pass of hexlens (-n): the ELF notes of note sections, of PT_NOTE
// segments (core files, and objects without note sections) and the Renesas
// V850 information sections, with the naming of note types by owner and the
// decoders of the descriptions. Every size in a note is the file's word, so
// each one is checked against the bytes of its range before anything is read.
#include <cstdlib>
#include <cstring>

#include "tools/viewer/viewer.h"
#include "utility/align.h"
#include "utility/safe-ctype.h"

namespace hexlens {

namespace {

// This is a prefix test, so an owner that merely begins with the prefix matches too: "NetBSD-CORE"
// also starts with "NetBSD", which is why callers must test for the longer name separately. An
// owner shorter than the prefix does not match, because strncmp stops at its terminator.
bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

unsigned address_size() { return object_is_32bit ? 4 : 8; }

// IA-64 OpenVMS objects use 8-byte note fields and padding.
bool notes_are_vms_form() {
  // Both conditions are needed: other IA-64 objects use the ordinary 4-byte fields. The answer
  // sets the field width and padding unit for a whole range in display_notes_at.
  return file_header.e_machine == EM_IA_64 && file_header.e_ident[EI_OSABI] == ELFOSABI_OPENVMS;
}

// One decoded note as display_notes_at hands it to the printers. It owns nothing: name and desc
// point into the buffer of the range, or name into a temporary copy, and both are freed by
// display_notes_at, so no printer may keep a pointer after it returns.
struct note {
  uint64_t type;
  const char* name;  // zero-terminated
  // Counts the stored bytes, including a terminator if the file has one. It is set to 0 when the
  // stored size was larger than the bytes left, so it can differ from the file's value.
  uint64_t namesz;
  uint64_t descsz;
  const unsigned char* desc;
};

// Build-attribute notes of any later note without an address apply from the
// start that the last open note with one recorded.
uint64_t build_attribute_start;

// The attribute is packed into the name, so the name has to be checked as well as the type: an
// optional "GA", then one of the four kind characters. The test of name[0] must come before
// strchr, which would otherwise find the terminator of its own string and accept an empty name.
bool is_build_attribute_note(const note& n) {
  if (n.type != NT_GNU_BUILD_ATTRIBUTE_OPEN && n.type != NT_GNU_BUILD_ATTRIBUTE_FUNC) return false;
  const char* name = n.name;
  if (name[0] == 'G' && name[1] == 'A') name += 2;
  return name[0] && strchr("*$!+", name[0]);
}

// Returns the caller's buffer. The type namers pass a static one, so the text lasts only until the
// same namer is called again; display_one_note prints it before any further note is named.
const char* unknown_type(char* buffer, size_t size, uint64_t type) {
  snprintf(buffer, size, _("Unknown note type: (0x%08x)"), static_cast<unsigned>(type));
  return buffer;
}

const char* gnu_note_type_name(uint64_t type) {
  static char buffer[64];
  switch (type) {
    case NT_GNU_ABI_TAG:
      return _("NT_GNU_ABI_TAG (ABI version tag)");
    case NT_GNU_HWCAP:
      return _("NT_GNU_HWCAP (DSO-supplied software HWCAP info)");
    case NT_GNU_BUILD_ID:
      return _("NT_GNU_BUILD_ID (unique build ID bitstring)");
    case NT_GNU_QUARRY_VERSION:
      return _("NT_GNU_QUARRY_VERSION (quarry version)");
    case NT_GNU_PROPERTY_TYPE_0:
      return _("NT_GNU_PROPERTY_TYPE_0");
    case NT_GNU_BUILD_ATTRIBUTE_OPEN:
      return _("NT_GNU_BUILD_ATTRIBUTE_OPEN");
    case NT_GNU_BUILD_ATTRIBUTE_FUNC:
      return _("NT_GNU_BUILD_ATTRIBUTE_FUNC");
  }
  return unknown_type(buffer, sizeof buffer, type);
}

const char* freebsd_note_type_name(uint64_t type) {
  static const char* const names[] = {
      "NT_THRMISC (thrmisc structure)",          "NT_PROCSTAT_PROC (proc data)",
      "NT_PROCSTAT_FILES (files data)",          "NT_PROCSTAT_VMMAP (vmmap data)",
      "NT_PROCSTAT_GROUPS (groups data)",        "NT_PROCSTAT_UMASK (umask data)",
      "NT_PROCSTAT_RLIMIT (rlimit data)",        "NT_PROCSTAT_OSREL (osreldate data)",
      "NT_PROCSTAT_PSSTRINGS (ps_strings data)", "NT_PROCSTAT_AUXV (auxv data)",
  };
  // The table starts at type 7, so type 7 reads names[0] and type 16 reads names[9], the last
  // entry. The range test and the table have to change together. Other types use the general
  // names.
  if (type >= 7 && type <= 16) return _(names[type - 7]);
  return get_note_type_name(static_cast<unsigned>(type));
}

const char* netbsd_core_note_type_name(uint64_t type) {
  static char buffer[64];
  if (type == 1) return _("NetBSD procinfo structure");
  // Types below 32 must be gone before the subtraction further down, which is unsigned and would
  // wrap around for them.
  if (type < 32) return unknown_type(buffer, sizeof buffer, type);
  // Machines whose register notes sit on the even numbers after PT_FIRSTMACH.
  const unsigned m = file_header.e_machine;
  const bool even = m == EM_SPARC || m == EM_SPARC32PLUS || m == EM_OLD_ALPHA || m == EM_SPARCV9 || m == EM_ALPHA;
  // The same number can mean different things by machine. Type 33 is the reg structure on x86,
  // while on SPARC that is type 32, and 33 is printed as "PT_FIRSTMACH+1".
  if (type == (even ? 32u : 33u)) return _("PT_GETREGS (reg structure)");
  if (type == (even ? 34u : 35u)) return _("PT_GETFPREGS (fpreg structure)");
  snprintf(buffer, sizeof buffer, "PT_FIRSTMACH+%d", static_cast<int>(type - 32));
  return buffer;
}

const char* vms_note_type_name(uint64_t type) {
  static char buffer[64];
  switch (type) {
    case 1:
      return _("NT_VMS_MHD (module header)");
    case 2:
      return _("NT_VMS_LNM (language name)");
    case 3:
      return _("NT_VMS_SRC (source files)");
    case 4:
      return "NT_VMS_TITLE";
    case 5:
      return _("NT_VMS_EIDC (consistency check)");
    case 6:
      return _("NT_VMS_FPMODE (FP mode)");
    case 101:
      return "NT_VMS_LINKTIME";
    case 102:
      return _("NT_VMS_IMGNAM (image name)");
    case 103:
      return _("NT_VMS_IMGID (image id)");
    case 104:
      return _("NT_VMS_LINKID (link id)");
    case 105:
      return _("NT_VMS_IMGBID (build id)");
    case 106:
      return _("NT_VMS_GSTNAM (sym table name)");
    case 107:
      return "NT_VMS_ORIG_DYN";
    case 108:
      return "NT_VMS_PATCHTIME";
  }
  return unknown_type(buffer, sizeof buffer, type);
}

const char* stapsdt_note_type_name(uint64_t type) {
  static char buffer[64];
  if (type == 3) return _("NT_STAPSDT (SystemTap probe descriptors)");
  return unknown_type(buffer, sizeof buffer, type);
}

// A string of the description starting at AT, bounded by END: its length, or
// -1 when no terminator comes before END.
long bounded_string(const unsigned char* at, const unsigned char* end) {
  if (at >= end) return -1;
  const void* zero = memchr(at, 0, static_cast<size_t>(end - at));
  return zero ? static_cast<const unsigned char*>(zero) - at : -1;
}

// The owner column of a build-attribute note: the attribute named by the
// note's name field. False after a report about the field.
bool print_build_attribute_name(const note& n) {
  // Columns still free in the 20-wide owner column. Each printf result is taken off it, and
  // outside wide mode it becomes the precision that cuts long text. It may go below zero:
  // "GA*<stack prot>strong" is 21 characters and leaves -1.
  int left = 20;
  if (n.namesz < 2) {
    error(_("corrupt name field in Corvid build attribute note: size = %ld\n"), static_cast<long>(n.namesz));
    printf(_("  <corrupt name>"));
    return false;
  }
  const char* name = n.name;
  const char* const end = n.name + n.namesz;
  if (name[0] == 'G') {
    if (name[1] != 'A') {
      error(_("unrecognised attribute type in name field: %d\n"), name[1]);
      printf(_("<unknown name type>"));
      return false;
    }
    printf("GA");
    name += 2;
    left -= 2;
  }
  const char kind = *name++;
  if (kind != '!' && kind != '+' && kind != '$' && kind != '*') {
    error(_("unrecognised attribute type in name field: %d\n"), kind);
    printf(_("<unknown name type>"));
    return false;
  }
  left -= printf("%c", kind);

  enum { any_kind, string_kind, bool_kind, number_kind, bool_or_number, string_or_number } expected = any_kind;
  const char* text = nullptr;
  int stack_protection = 0, pic = 0;
  // The byte is taken as unsigned so that values above 127 reach ISPRINT and the error message as
  // positive numbers. The name has moved past it, so the text of a named attribute begins at name
  // - 1.
  const unsigned char attribute = static_cast<unsigned char>(*name++);
  switch (attribute) {
    case 1:
      text = "<version>";
      expected = string_kind;
      break;
    case 2:
      text = "<stack prot>";
      expected = bool_or_number;
      stack_protection = 1;
      break;
    case 3:
      text = "<relro>";
      expected = bool_kind;
      break;
    case 4:
      text = "<stack size>";
      expected = number_kind;
      break;
    case 5:
      text = "<tool>";
      expected = string_kind;
      break;
    case 6:
      text = "<ABI>";
      expected = string_or_number;
      break;
    case 7:
      text = "<PIC>";
      expected = number_kind;
      pic = 1;
      break;
    case 8:
      text = "<short enum>";
      expected = bool_kind;
      break;
    default:
      if (ISPRINT(attribute)) {
        // A named attribute runs to its own terminator, which the name
        // field's terminator bounds.
        const int length = static_cast<int>(strlen(name - 1));
        const int shown = show.wide || length < left ? length : left;
        left -= printf("%.*s:", shown, name - 1);
        // The name already stands one past the first character, so adding the whole length lands
        // just after the terminator, where the value begins. For "abc" the length is 3 and the
        // value starts 4 bytes after the 'a'.
        name += length;
      } else {
        error(_("unrecognised byte in name field: %d\n"), attribute);
        printf(_("<unknown:_%d>"), attribute);
        return false;
      }
  }
  if (text) {
    const bool is_bool = kind == '!' || kind == '+';
    const bool fits = expected == any_kind || (expected == string_kind && kind == '$') ||
                      (expected == bool_kind && is_bool) || (expected == number_kind && kind == '*') ||
                      (expected == bool_or_number && (is_bool || kind == '*')) ||
                      (expected == string_or_number && (kind == '$' || kind == '*'));
    // An unexpected kind is only a warning. The value is still printed according to the kind
    // character, and the result stays true.
    if (!fits) warn(_("attribute does not have an expected type (%c)\n"), kind);
    left -= printf("%s", text);
  }
  if (name > end) {
    error(_("corrupt name field: namesz: %lu but parsing gets to %ld\n"), static_cast<unsigned long>(n.namesz),
          static_cast<long>(name - n.name));
    return false;
  }
  // A negative precision would make printf ignore the limit and print the whole string, so an
  // overfull column has to count as zero before the value is printed.
  if (left < 0) left = 0;
  switch (kind) {
    case '!':
      left -= printf(_("false"));
      break;
    case '+':
      left -= printf(_("true"));
      break;
    case '$':
      if (show.wide)
        left -= printf("%s", name);
      else
        left -= printf("%-.*s", left, name);
      break;
    case '*': {
      uint64_t value = 0;
      int bytes = 0;
      for (const char* p = name; p < end && *p; ++p) {
        if (bytes == 8) {
          fprintf(stderr, "namesz %lx name %p namedata %p\n", static_cast<unsigned long>(n.namesz),
                  static_cast<const void*>(n.name), static_cast<const void*>(name));
          error(_("corrupt numeric name field: too many bytes in the value: %x\n"),
                static_cast<unsigned>(strnlen(name, static_cast<size_t>(end - name))));
          break;
        }
        // Bytes are joined lowest first, whatever the byte order of the file: 0x34 then 0x12 gives
        // 0x1234. Reading stops at a zero byte or the end of the field, and the limit of eight
        // bytes keeps the shift below 64.
        value |= static_cast<uint64_t>(static_cast<unsigned char>(*p)) << (8 * bytes);
        ++bytes;
      }
      static const char* const protection_texts[] = {"off", "on", "all", "strong", "explicit"};
      static const char* const pic_texts[] = {"static", "pic", "PIC", "pie", "PIE"};
      // These two cases come before the test for no bytes, so an empty value still gets a word:
      // value 0 prints "off" for stack protection and "static" for PIC. Values of 5 and up have no
      // entry in the tables and are printed in hexadecimal.
      if (stack_protection && value < 5)
        left -= printf("%s", protection_texts[value]);
      else if (pic && value < 5)
        left -= printf("%s", pic_texts[value]);
      else if (bytes == 0)
        left -= printf("0x0");
      else if (show.wide)
        left -= printf("0x%llx", static_cast<unsigned long long>(value));
      else
        left -= printf("0x%-.*llx", left > 2 ? left - 2 : 0, static_cast<unsigned long long>(value));
      break;
    }
  }
  if (show.wide && left > 0) printf("%-*s", left, " ");
  return true;
}

// Walks a list of properties, each made of a 4-byte type, a 4-byte data size and data padded to
// the address size. In a 64-bit object a property with 4 data bytes takes 16 bytes: 8 of header, 4
// of data and 4 of padding. A size that breaks the walk ends it with false; a wrong length for a
// known type is reported in the text and the walk goes on.
bool decode_gnu_properties(const note& n) {
  const unsigned size = address_size();
  printf(_("      Properties: "));
  if (n.descsz < 8 || n.descsz % size != 0) {
    printf(_("<corrupt GNU_PROPERTY_TYPE, size = %#lx>\n"), static_cast<unsigned long>(n.descsz));
    return false;
  }
  const unsigned char* p = n.desc;
  const unsigned char* const end = n.desc + n.descsz;
  const unsigned m = file_header.e_machine;
  const bool x86 = m == EM_386 || m == EM_IAMCU || m == EM_X86_64;
  while (p < end) {
    // The whole description being a multiple of the address size does not promise a full header
    // here: in a 32-bit object 4 bytes can be left over.
    if (end - p < 8) {
      printf(_("<corrupt descsz: %#lx>\n"), static_cast<unsigned long>(n.descsz));
      return false;
    }
    const unsigned type = static_cast<unsigned>(load_value(p, 4));
    const unsigned datasz = static_cast<unsigned>(load_value(p + 4, 4));
    p += 8;
    // This bound on the data must come before any case below, since they read the data, and the
    // dump of unknown types runs over all datasz bytes.
    if (datasz > static_cast<uint64_t>(end - p)) {
      printf(_("<corrupt type (%#x) datasz: %#x>\n"), type, datasz);
      return false;
    }
    bool known = true;
    if (type >= GNU_PROPERTY_LOPROC && type <= GNU_PROPERTY_HIPROC && x86) {
      if (type == GNU_PROPERTY_X86_ISA_1_USED || type == GNU_PROPERTY_X86_ISA_1_NEEDED) {
        printf(type == GNU_PROPERTY_X86_ISA_1_USED ? _("x86 ISA used: ") : _("x86 ISA needed: "));
        if (datasz != 4)
          printf(_("<corrupt length: %#x> "), datasz);
        else
          print_x86_isa_names(static_cast<unsigned>(load_value(p, 4)));
      } else if (type == GNU_PROPERTY_X86_FEATURE_1_AND) {
        printf(_("x86 feature: "));
        if (datasz != 4) {
          printf(_("<corrupt length: %#x> "), datasz);
        } else {
          unsigned bits = static_cast<unsigned>(load_value(p, 4));
          for (bool first = true; bits; first = false) {
            // Picks the lowest set bit, since a number ANDed with its negative keeps only that
            // one. Bits of 3 give 1 and then 2, printed as "IBT, SHSTK". Each pass clears its bit,
            // so the loop ends, and a value of 0 prints no names.
            const unsigned bit = bits & -bits;
            bits &= ~bit;
            if (!first) printf(", ");
            if (bit == 1)
              printf("IBT");
            else if (bit == 2)
              printf("SHSTK");
            else
              printf(_("<unknown: %x>"), bit);
          }
        }
      } else {
        known = false;
      }
    } else if (type == GNU_PROPERTY_STACK_SIZE) {
      printf(_("stack size: "));
      if (datasz != size)
        printf(_("<corrupt length: %#x> "), datasz);
      else
        printf("%#lx", static_cast<unsigned long>(load_value(p, size)));
    } else if (type == GNU_PROPERTY_NO_COPY_ON_PROTECTED) {
      printf("no copy on protected ");
      if (datasz) printf(_("<corrupt length: %#x> "), datasz);
    } else {
      known = false;
    }
    if (!known) {
      if (type < GNU_PROPERTY_LOPROC)
        printf(_("<unknown type %#x data: "), type);
      else if (type <= GNU_PROPERTY_HIPROC)
        printf(_("<procesor-specific type %#x data: "), type);
      else
        printf(_("<application-specific type %#x data: "), type);
      for (unsigned i = 0; i < datasz; ++i) printf("%02x ", p[i]);
      printf(">");
    }
    // Each property's data is padded to the address size.
    const uint64_t padded = trove::align_to(datasz, size);
    // Padding that would reach or pass the end stops exactly at the end, so the pointer never
    // leaves the description and the loop condition holds. A separator follows only if another
    // property comes.
    p = padded < static_cast<uint64_t>(end - p) ? p + padded : end;
    if (p < end) printf(show.wide ? ", " : "\n\t");
  }
  printf("\n");
  return true;
}

bool decode_gnu_note(const note& n) {
  switch (n.type) {
    case NT_GNU_ABI_TAG: {
      if (n.descsz < 16) {
        printf(_("    <corrupt GNU_ABI_TAG>\n"));
        return true;
      }
      static const char* const systems[] = {"Linux", "Hurd", "Solaris", "FreeBSD", "NetBSD", "Syllable", "NaCl"};
      const uint64_t os = load_value(n.desc, 4);
      // The first word selects the system and the next three are the version, so words 0, 3, 2, 0
      // print "OS: Linux, ABI: 3.2.0". Numbers of 7 and up are outside the table and print as
      // "Unknown".
      printf(_("    OS: %s, ABI: %ld.%ld.%ld\n"), os < 7 ? systems[os] : _("Unknown"),
             static_cast<long>(load_value(n.desc + 4, 4)), static_cast<long>(load_value(n.desc + 8, 4)),
             static_cast<long>(load_value(n.desc + 12, 4)));
      return true;
    }
    case NT_GNU_HWCAP:
      printf(_("      Hardware Capabilities: "));
      if (n.descsz < 8) {
        error(_("<corrupt GNU_HWCAP>\n"));
        return false;
      }
      printf(_("num entries: %ld, enabled mask: %lx\n"), static_cast<long>(load_value(n.desc, 4)),
             static_cast<unsigned long>(load_value(n.desc + 4, 4)));
      return true;
    case NT_GNU_BUILD_ID:
      printf(_("    Build ID: "));
      for (uint64_t i = 0; i < n.descsz; ++i) printf("%02x", n.desc[i]);
      printf("\n");
      return true;
    case NT_GNU_QUARRY_VERSION:
      printf(_("    Version: "));
      // The version text need not be terminated: the loop is bounded by the description size and
      // also stops at a zero byte, so it must not become a plain %s.
      for (uint64_t i = 0; i < n.descsz && n.desc[i]; ++i) putchar(n.desc[i]);
      printf("\n");
      return true;
    case NT_GNU_PROPERTY_TYPE_0:
      return decode_gnu_properties(n);
  }
  printf(_("    Description data: "));
  for (uint64_t i = 0; i < n.descsz; ++i) printf("%02x ", n.desc[i]);
  printf("\n");
  return true;
}

// The description is three addresses (location, base, semaphore) followed by three strings
// (provider, name, arguments). All of it is checked before anything is printed, and the strings
// must fill the description exactly, with no bytes after the last terminator.
bool decode_stapsdt_note(const note& n) {
  const unsigned size = address_size();
  const unsigned char* const end = n.desc + n.descsz;
  bool ok = n.descsz >= 3ull * size;
  long provider = -1, name = -1, arguments = -1;
  const unsigned char* p = n.desc + 3 * size;
  if (ok && (provider = bounded_string(p, end)) < 0) ok = false;
  // The pointer moves inside the condition, so it steps on only while all earlier checks passed. A
  // provider of 4 characters puts the name at 5, and a name of 6 puts the arguments at 12. After
  // the last step it stays on the arguments, which the final printf relies on.
  if (ok && (name = bounded_string(p += provider + 1, end)) < 0) ok = false;
  if (ok && (arguments = bounded_string(p += name + 1, end)) < 0) ok = false;
  if (!ok || p + arguments + 1 != end) {
    printf(_("  <corrupt - note is too small>\n"));
    return false;
  }
  const unsigned char* strings = n.desc + 3 * size;
  printf(_("    Provider: %s\n"), reinterpret_cast<const char*>(strings));
  printf(_("    Name: %s\n"), reinterpret_cast<const char*>(strings + provider + 1));
  printf(_("    Location: "));
  print_address_value(load_value(n.desc, size), FULL_HEX);
  printf(_(", Base: "));
  print_address_value(load_value(n.desc + size, size), FULL_HEX);
  printf(_(", Semaphore: "));
  print_address_value(load_value(n.desc + 2 * size, size), FULL_HEX);
  printf("\n");
  printf(_("    Arguments: %s\n"), reinterpret_cast<const char*>(p));
  return true;
}

// NT_FILE of a core file: the mapped files with their ranges.
bool decode_core_file_note(const note& n) {
  const uint64_t size = address_size();
  if (n.descsz < 2 * size) {
    error(_("    Malformed note - too short for header\n"));
    return false;
  }
  // The test above has made sure the description is not empty, so this index cannot wrap around.
  // It must stay after that test.
  if (n.desc[n.descsz - 1] != 0) {
    error(_("    Malformed note - does not end with \\0\n"));
    return false;
  }
  const uint64_t count = load_value(n.desc, size);
  const uint64_t page_size = load_value(n.desc + size, size);
  // Dividing the space instead of multiplying the count keeps a huge count from overflowing. With
  // 8-byte addresses and 100 bytes, (100 - 16) / 24 allows 3 entries. Once this holds, the start
  // of the names computed below lies within the description.
  if (count > (n.descsz - 2 * size) / (3 * size)) {
    error(_("    Malformed note - too short for supplied file count\n"));
    return false;
  }
  const unsigned char* const end = n.desc + n.descsz;
  const unsigned char* names = n.desc + 2 * size + count * 3 * size;
  // Every name must be there before any is shown.
  const unsigned char* p = names;
  for (uint64_t i = 0; i < count; ++i) {
    const long length = bounded_string(p, end);
    if (length < 0) {
      error(_("    Malformed note - filenames end too early\n"));
      return false;
    }
    p += length + 1;
  }
  printf(_("    Page size: "));
  printf("%ld", static_cast<long>(page_size));
  printf("\n");
  const bool narrow = object_is_32bit;
  printf("    %*s%*s%*s\n", narrow ? 10 : 18, _("Start"), narrow ? 12 : 20, _("End"), narrow ? 12 : 20,
         _("Page Offset"));
  p = names;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* entry = n.desc + 2 * size + i * 3 * size;
    printf("    ");
    print_address_value(load_value(entry, size), FULL_HEX);
    printf("  ");
    print_address_value(load_value(entry + size, size), FULL_HEX);
    printf("  ");
    // Printed as stored in the file; it is not multiplied by the page size.
    print_address_value(load_value(entry + 2 * size, size), FULL_HEX);
    printf("\n        %s\n", reinterpret_cast<const char*>(p));
    // The plain strlen and the %s above are bounded only because the first loop found a terminator
    // before the end for each of these names.
    p += strlen(reinterpret_cast<const char*>(p)) + 1;
  }
  return true;
}

// A string field of a VMS note, bounded by the description.
void print_vms_string(const char* format, const unsigned char* at, const unsigned char* end) {
  const long length = bounded_string(at, end);
  const int shown = length >= 0 ? static_cast<int>(length) : static_cast<int>(at < end ? end - at : 0);
  printf(format, shown, reinterpret_cast<const char*>(at));
}

// The needed size is settled first, so the fixed fields can be read without further checks. The
// strings that follow them have no fixed size and go through print_vms_string, which does its own
// bounding. A type without a case in the second switch prints nothing more and gives false.
bool decode_vms_note(const note& n) {
  const unsigned char* const end = n.desc + n.descsz;
  // The fixed parts each type needs; shorter descriptions are no such note.
  uint64_t needed = 0;
  switch (n.type) {
    case 1:
      needed = 37;
      break;
    case 6:
    case 101:
    case 108:
      needed = 8;
      break;
    case 107:
      needed = 32;
      break;
  }
  if (n.descsz < needed) {
    printf(_("    Invalid size\n"));
    return false;
  }
  switch (n.type) {
    case 1: {
      // The two dates are fixed fields of 17 characters at 0 and 17, which puts the module name at
      // 34. The precision is needed because the first date runs straight into the second.
      printf(_("    Creation date  : %.17s\n"), reinterpret_cast<const char*>(n.desc));
      printf(_("    Last patch date: %.17s\n"), reinterpret_cast<const char*>(n.desc + 17));
      const unsigned char* name = n.desc + 34;
      print_vms_string(_("    Module name    : %.*s\n"), name, end);
      const long length = bounded_string(name, end);
      // The version begins right after the terminator of the name. If the name has none, there is
      // no place where a version could start, so END is passed and an empty version is shown.
      print_vms_string(_("    Module version : %.*s\n"), length < 0 ? end : name + length + 1, end);
      return true;
    }
    case 2:
      print_vms_string(_("   Language: %.*s\n"), n.desc, end);
      return true;
    case 6:
      printf(_("   Floating Point mode: "));
      printf("0x%016lx\n", static_cast<unsigned long>(load_value(n.desc, 8)));
      return true;
    case 101:
    case 108:
      printf(n.type == 101 ? _("   Link time: ") : _("   Patch time: "));
      print_openvms_time(load_value(n.desc, 8));
      printf("\n");
      return true;
    case 102:
      print_vms_string(_("    Image name: %.*s\n"), n.desc, end);
      return true;
    case 103:
      print_vms_string(_("    Image id: %.*s\n"), n.desc, end);
      return true;
    case 104:
      print_vms_string(_("    Linker id: %.*s\n"), n.desc, end);
      return true;
    case 106:
      print_vms_string(_("    Global symbol table name: %.*s\n"), n.desc, end);
      return true;
    case 107:
      printf(_("   Major id: %u,  minor id: %u\n"), static_cast<unsigned>(load_value(n.desc, 4)),
             static_cast<unsigned>(load_value(n.desc + 4, 4)));
      printf(_("   Last modified  : "));
      print_openvms_time(load_value(n.desc + 8, 8));
      printf(_("\n   Link flags  : "));
      printf("0x%016lx\n", static_cast<unsigned long>(load_value(n.desc + 16, 8)));
      printf(_("   Header flags: 0x%08x\n"), static_cast<unsigned>(load_value(n.desc + 24, 4)));
      print_vms_string(_("   Image id    : %.*s\n"), n.desc + 32, end);
      return true;
  }
  return false;
}

// The address comes from the description, or from build_attribute_start if the description is
// empty. Notes therefore have to be shown in file order, since each empty one depends on an
// earlier note.
bool decode_build_attribute_note(FILE* file, const note& n) {
  const bool open = n.type == NT_GNU_BUILD_ATTRIBUTE_OPEN;
  if (n.descsz == 0) {
    if (open) {
      printf(_("    Applies from offset %#lx\n"), static_cast<unsigned long>(build_attribute_start));
      return true;
    }
    printf(_("    Applies to func at %#lx"), static_cast<unsigned long>(build_attribute_start));
    return print_build_attribute_symbol(file, build_attribute_start, false);
  }
  if (n.descsz != address_size()) {
    error(_("    <invalid description size: %lx>\n"), static_cast<unsigned long>(n.descsz));
    printf(_("    <invalid descsz>"));
    return false;
  }
  const uint64_t start = load_value(n.desc, address_size());
  if (open) {
    printf(_("    Applies from offset %#lx"), static_cast<unsigned long>(start));
    // Only an open note stores its address. A function note with an address uses it for itself and
    // leaves the recorded start as it was for the notes after it.
    build_attribute_start = start;
  } else {
    printf(_("    Applies to func at %#lx"), static_cast<unsigned long>(start));
  }
  return print_build_attribute_symbol(file, start, open);
}

// A NetBSD note is one line of its own in place of the type and description.
bool display_netbsd_note(const note& n) {
  if (n.type == 1 && n.descsz >= 4) {
    const unsigned v = static_cast<unsigned>(load_value(n.desc, 4));
    // The version is one decimal number with two digits each for the parts below the major number.
    // For 901000000 the major is 9, the minor is 901 % 100 = 1 and this patch field is 0, so the
    // second form prints "9.1.0".
    const unsigned patch = (v / 10000) % 100;
    if (patch)
      printf(_("  NetBSD\t\t0x%08lx\tIDENT %u (%u.%u%s%c)\n"), static_cast<unsigned long>(n.descsz), v, v / 100000000,
             (v / 1000000) % 100, patch > 26 ? "Z" : "", 'A' + patch % 26);
    else
      printf(_("  NetBSD\t\t0x%08lx\tIDENT %u (%u.%u.%u)\n"), static_cast<unsigned long>(n.descsz), v, v / 100000000,
             (v / 1000000) % 100, (v / 100) % 100);
    return true;
  }
  if (n.type == 5) {
    const long length = bounded_string(n.desc, n.desc + n.descsz);
    // Without a terminator the whole description is shown, still bounded by its size.
    printf(_("  NetBSD\t0x%08lx\tMARCH <%.*s>\n"), static_cast<unsigned long>(n.descsz),
           length >= 0 ? static_cast<int>(length) : static_cast<int>(n.descsz), reinterpret_cast<const char*>(n.desc));
    return true;
  }
  printf(_("  NetBSD\t0x%08lx\tUnknown note type: (0x%08lx)\n"), static_cast<unsigned long>(n.descsz),
         static_cast<unsigned long>(n.type));
  return false;
}

// Steps 4 and 5 of one note: the owner, size and type line, then the
// description.
bool display_one_note(FILE* file, const note& n) {
  const char* owner = n.name;
  // This comes before anything is printed, because such a note writes its own complete line.
  // "NetBSD-CORE" notes have to be kept out here to reach their own branch below.
  if (starts_with(owner, "NetBSD") && !starts_with(owner, "NetBSD-CORE")) return display_netbsd_note(n);

  const char* type_text;
  const char* owner_text = owner;
  if (owner[0] == 0) {
    // An empty owner is handled first and shown as "(NONE)", so the column is never blank.
    owner_text = "(NONE)";
    type_text = get_note_type_name(static_cast<unsigned>(n.type));
  } else if (starts_with(owner, "GNU")) {
    type_text = gnu_note_type_name(n.type);
  } else if (starts_with(owner, "FreeBSD")) {
    type_text = freebsd_note_type_name(n.type);
  } else if (starts_with(owner, "NetBSD-CORE")) {
    type_text = netbsd_core_note_type_name(n.type);
  } else if (starts_with(owner, "SPU/")) {
    owner_text = "SPU";
    // For these notes the owner itself carries the type: the text after the four characters of
    // "SPU/" is shown in the type column and the number is not used.
    type_text = owner + 4;
  } else if (starts_with(owner, "IPF/VMS")) {
    type_text = vms_note_type_name(n.type);
  } else if (starts_with(owner, "stapsdt")) {
    type_text = stapsdt_note_type_name(n.type);
  } else {
    type_text = get_note_type_name(static_cast<unsigned>(n.type));
  }

  const bool build_attribute = is_build_attribute_note(n);
  bool ok = true;
  printf("  ");
  // The name of a build-attribute note holds unprintable bytes such as the attribute number, so it
  // is decoded instead of being printed as a symbol.
  if (build_attribute)
    ok = print_build_attribute_name(n);
  else
    print_symbol(-20, owner_text);
  printf(show.wide ? " 0x%08lx\t%s\t" : " 0x%08lx\t%s\n", static_cast<unsigned long>(n.descsz), type_text);

  // The decoder stands to the left of && so that it runs even when the owner column failed; with
  // ok first, the description would be skipped. The same order is kept in the lines below.
  if (starts_with(owner, "GNU")) return decode_gnu_note(n) && ok;
  if (starts_with(owner, "stapsdt")) return decode_stapsdt_note(n) && ok;
  if (starts_with(owner, "CORE")) return (n.type != NT_FILE || decode_core_file_note(n)) && ok;
  if (starts_with(owner, "IPF/VMS")) return decode_vms_note(n) && ok;
  if (build_attribute) return decode_build_attribute_note(file, n) && ok;
  if (n.descsz) {
    printf(_("   description data: "));
    for (uint64_t i = 0; i < n.descsz; ++i) printf("%02x ", n.desc[i]);
    printf("\n");
  } else if (show.wide) {
    printf("\n");
  }
  return ok;
}

// The notes of one range: a note section (SECTION) or a segment's bytes at
// OFFSET of LENGTH.
bool display_notes_at(FILE* file, const section_record* section, uint64_t offset, uint64_t length) {
  unsigned char* data;
  if (section) {
    data = read_section_contents(file, section);
    if (!data) return false;
    // The relocations are applied to the buffer before any note is parsed, because addresses in
    // the descriptions may depend on them. From here on every way out has to free the buffer.
    if (!apply_debug_relocations(file, section, data, length, nullptr, nullptr)) {
      free(data);
      return false;
    }
    printf(_("\nDisplaying notes found in: %s\n"), section_display_name(section));
  } else {
    data = static_cast<unsigned char*>(read_object_bytes(nullptr, file, offset, 1, length, _("notes")));
    if (!data) return false;
    printf(_("\nDisplaying notes found at file offset 0x%08lx with length 0x%08lx:\n"),
           static_cast<unsigned long>(offset), static_cast<unsigned long>(length));
  }
  printf(_("  %-20s %10s\tDescription\n"), _("Owner"), _("Data size"));

  const bool vms = notes_are_vms_form();
  const uint64_t field = vms ? 8 : 4, header = 3 * field;
  // Rounds up to the field size. The outer remainder keeps sizes that already fit unchanged: with
  // 4-byte fields 5 becomes 8, while 8 adds (4 - 0) % 4 = 0 and stays 8.
  auto padded = [field](uint64_t size) { return size + (field - size % field) % field; };
  bool ok = true;
  uint64_t at = 0;
  while (at < length) {
    const uint64_t left = length - at;
    if (left < header) {
      warn(_("Corrupt note: only %d bytes remain, not enough for a full note\n"), static_cast<int>(left));
      ok = false;
      break;
    }
    const unsigned char* record = data + at;
    note n;
    n.namesz = load_value(record, field);
    n.descsz = load_value(record + field, field);
    n.type = load_value(record + 2 * field, field);
    // The note is not given up here: it goes on as one without a name, and its description is
    // taken from right after the header. In the VMS form an oversized name fails the check below
    // and ends the walk.
    if (!vms && n.namesz > left - header) {
      warn(_("Corrupt note: name size is too big: (got: %lx, expected no more than: %lx)\n"),
           static_cast<unsigned long>(n.namesz), static_cast<unsigned long>(left - header));
      n.namesz = 0;
    }
    // Padded sizes are compared against what is left, so neither a huge size
    // nor its padding can wrap around.
    const uint64_t room = left - header;
    // The plain size is compared before the padded one, and the order matters: a size near the
    // 64-bit limit could wrap to a small number when padded, but one that is no larger than the
    // room cannot. The description is tested the same way.
    const bool name_fits = n.namesz <= room && padded(n.namesz) <= room;
    const uint64_t after_name = name_fits ? room - padded(n.namesz) : 0;
    if (!name_fits || n.descsz > after_name || padded(n.descsz) > after_name) {
      warn(_("note with invalid namesz and/or descsz found at offset 0x%lx\n"), static_cast<unsigned long>(at));
      warn(_(" type: 0x%lx, namesize: 0x%08lx, descsize: 0x%08lx\n"), static_cast<unsigned long>(n.type),
           static_cast<unsigned long>(n.namesz), static_cast<unsigned long>(n.descsz));
      ok = false;
      break;
    }
    const char* raw_name = reinterpret_cast<const char*>(record + header);
    n.desc = record + header + padded(n.namesz);
    char* copy = nullptr;
    if (n.namesz == 0) {
      n.name = "";
    } else if (raw_name[n.namesz - 1] == 0) {
      n.name = raw_name;
    } else {
      copy = static_cast<char*>(malloc(n.namesz + 1));
      if (!copy) {
        error(_("Out of memory allocating space for inote name\n"));
        ok = false;
        // Leaves only the loop, so the buffer is still freed below. Notes already shown remain,
        // and the range counts as failed.
        break;
      }
      memcpy(copy, raw_name, n.namesz);
      copy[n.namesz] = 0;
      n.name = copy;
    }
    // A bad description does not end the walk, as the sizes have been checked and the next note
    // can still be found.
    if (!display_one_note(file, n)) ok = false;
    free(copy);
    // Moves by at least the header, so the loop always ends, and by no more than was left, so the
    // next subtraction cannot wrap. With 4-byte fields, a name of 4 and a description of 20 move
    // it by 12 + 4 + 20 = 36.
    at += header + padded(n.namesz) + padded(n.descsz);
  }
  free(data);
  return ok;
}

bool display_core_note_segments(FILE* file) {
  if (file_header.e_phnum == 0) return true;
  // The headers are loaded only if no table is there yet.
  if (!program_headers && !load_program_headers(file)) return false;
  bool ok = true;
  for (uint32_t i = 0; i < file_header.e_phnum; ++i) {
    const segment_record& segment = program_headers[i];
    if (segment.p_type != PT_NOTE) continue;
    // An empty note segment counts as a failure, but the remaining segments are still shown.
    if (segment.p_filesz == 0 || !display_notes_at(file, nullptr, segment.p_offset, segment.p_filesz)) ok = false;
  }
  return ok;
}

const char* v850_note_type_name(uint64_t type) {
  static char buffer[64];
  static const char* const names[] = {
      "Alignment of 8-byte objects",
      "Sizeof double and long double",
      "Type of FPU support needed",
      "Use of SIMD instructions",
      "Use of cache",
      "Use of MMU",
  };
  if (type >= 1 && type <= 6) return _(names[type - 1]);
  return unknown_type(buffer, sizeof buffer, type);
}

bool display_v850_value(uint64_t type, uint64_t namesz, uint64_t descsz, const unsigned char* desc) {
  bool ok = descsz == 4;
  if (ok) {
    const uint64_t value = load_value(desc, 4);
    const char* text = nullptr;
    if (value == 0) {
      text = _("not set\n");
    } else if (type == 1) {
      text = value == 1 ? _("4-byte\n") : value == 2 ? _("8-byte\n") : nullptr;
    } else if (type == 2) {
      text = value == 1 ? _("4-bytes\n") : value == 2 ? _("8-bytes\n") : nullptr;
    } else if (type == 3) {
      text = value == 1 ? "FPU-2.0\n" : value == 2 ? "FPU-3.0\n" : nullptr;
    } else if (type >= 4 && type <= 6) {
      text = value == 1 ? _("yes\n") : nullptr;
    }
    if (text) {
      printf("%s", text);
    } else {
      printf(_("unknown value: %x\n"), static_cast<unsigned>(value));
      ok = false;
    }
  }
  if (!ok)
    printf(_("<corrupt sizes: namesz: %lx, descsz: %lx>\n"), static_cast<unsigned long>(namesz),
           static_cast<unsigned long>(descsz));
  return ok;
}

bool display_v850_notes(FILE* file, const section_record* section) {
  auto* data = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, section->sh_offset, 1, section->sh_size, _("v850 notes")));
  if (!data) return false;
  printf(_("\nDisplaying contents of Renesas V850 notes section at offset 0x%lx with length 0x%lx:\n"),
         static_cast<unsigned long>(section->sh_offset), static_cast<unsigned long>(section->sh_size));
  const uint64_t size = section->sh_size;
  auto padded = [](uint64_t n) { return trove::align_to(n, 4); };
  bool ok = true;
  for (uint64_t at = 0; size - at > 13 && at < size;) {
    const unsigned char* record = data + at;
    // The record has the name size first, then the description size, then the type, 4 bytes each.
    // The name only has to be skipped; its text is not read.
    uint64_t namesz = load_value(record, 4);
    const uint64_t descsz = load_value(record + 4, 4);
    const uint64_t type = load_value(record + 8, 4);
    const uint64_t room = size - at - 12;
    if (namesz > room) {
      warn(_("Corrupt note: name size is too big: %lx\n"), static_cast<unsigned long>(namesz));
      namesz = 0;
    }
    // The name may fit while its padding does not. With 5 bytes of name and 6 of room, the padded
    // size is 8, so no description can follow and the walk ends.
    if (padded(namesz) > room) {
      warn(_("corrupt namesz found in note at offset 0x%lx\n"), static_cast<unsigned long>(at + 12 + padded(namesz)));
      warn(_(" type: 0x%lx, namesize: 0x%lx, descsize: 0x%lx\n"), static_cast<unsigned long>(type),
           static_cast<unsigned long>(namesz), static_cast<unsigned long>(descsz));
      ok = false;
      break;
    }
    const uint64_t after_name = room - padded(namesz);
    // Only the unpadded size has to fit here, unlike in display_notes_at, so the last note may
    // lack its padding.
    if (descsz > after_name) {
      warn(_("corrupt descsz found in note at offset 0x%lx\n"), static_cast<unsigned long>(at));
      warn(_(" type: 0x%lx, namesize: 0x%lx, descsize: 0x%lx\n"), static_cast<unsigned long>(type),
           static_cast<unsigned long>(namesz), static_cast<unsigned long>(descsz));
      ok = false;
      break;
    }
    printf("  %s: ", v850_note_type_name(type));
    if (!display_v850_value(type, namesz, descsz, record + 12 + padded(namesz))) ok = false;
    const uint64_t step = 12 + padded(namesz) + padded(descsz);
    // A step that reaches or passes the end, as with missing padding after the last note, is set
    // to the end itself. So the position never exceeds the size, and the subtraction in the loop
    // condition cannot wrap.
    at = step < size - at ? at + step : size;
  }
  free(data);
  return ok;
}

bool is_v850_family(unsigned machine) { return machine == EM_V800 || machine == EM_V850 || machine == EM_CYGNUS_V850; }
}  // namespace

// A core file is read through its segments. Any other object is read through its sections, and
// through its segments only if no note section was found. The result is false if any range failed,
// but a failure does not keep the later ranges from being shown.
bool process_notes(FILE* file) {
  if (file_header.e_type == ET_CORE) {
    if (file_header.e_phnum == 0) {
      printf(_("No note segments present in the core file.\n"));
      return true;
    }
    return display_core_note_segments(file);
  }
  bool ok = true;
  unsigned counted = 0;
  for (uint32_t i = 0; section_headers && i < file_header.e_shnum; ++i) {
    const section_record* section = section_headers + i;
    if (section->sh_type == SHT_NOTE) {
      // Counted before the size is looked at, so an empty note section fails and also rules out
      // the fall back to segments.
      ++counted;
      if (section->sh_size == 0 || !display_notes_at(file, section, section->sh_offset, section->sh_size)) ok = false;
    } else if (section->sh_type == SHT_RENESAS_INFO && is_v850_family(file_header.e_machine)) {
      ++counted;
      if (section->sh_size == 0 || !display_v850_notes(file, section)) ok = false;
    }
  }
  if (counted == 0) return display_core_note_segments(file);
  return ok;
}

}  // namespace hexlens
