// Relocatable objects as clang writes them and as the Debian AArch64
// sysroot ships them: recognised and read without a message; their
// compressed debug sections come back as the plain bytes; their local
// symbols are kept or dropped by -s, -x, -X and --retain-symbols-file;
// and a table of corrupt objects, each giving its message without a crash.
#include "linker/input/relobj.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "linker/base/parameters.h"
#include "linker/input/archive.h"
#include "linker/input/input-test-support.h"
#include "linker/options/test-environment.h"
#include "tests/support/test-support.h"

namespace quarry {
namespace {

using test_support::Lang;
using testing::Opened_input;
using testing::Read_object;
using testing::Test_task;
using Relobj64 = Sized_relobj_file<64, false>;

// The checks below use a 64-bit little-endian target throughout, which is why header offsets, the
// 64-byte section header and the 24-byte symbol appear as plain numbers.
const char* const triple = "aarch64-linux-gnu";

const char* const c_source =
    "static int counter;\n"
    "static int bump(int x) { return counter += x; }\n"
    "int visible(int x) { return bump(x) + 1; }\n"
    "const char* text(void) { return \"a string long enough to be worth compressing, "
    "a string long enough to be worth compressing\"; }\n";

// At -O0 the template instances and the inline function are emitted in COMDAT groups, so an object
// built from this source has the SHT_GROUP sections that the group corruptions below look for.
const char* const cxx_source =
    "template <typename T> T twice(T x) { return x + x; }\n"
    "inline int shared_inline(int x) { return twice(x) * 3; }\n"
    "int use(int x) { return shared_inline(x) + twice<long>(x); }\n";

TEST(Relobj, ClangObjectsReadCleanly) {
  struct Case {
    const char* name;
    Lang lang;
    const char* source;
    std::vector<std::string> flags;
  };
  std::vector<Case> cases = {
      {"plain", Lang::c, c_source, {}},
      {"sections", Lang::c, c_source, {"-ffunction-sections", "-fdata-sections"}},
      {"debug", Lang::c, c_source, {"-g"}},
      {"compressed", Lang::c, c_source, {"-g", "-gz=zlib"}},
      {"templates", Lang::cxx, cxx_source, {"-O1"}},
  };
  test_support::Temp_dir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The environment is made inside the loop, so its error count starts afresh for every case and
    // must exist before the object is read.
    testing::Link_environment env;
    std::string path = test_support::compile_fixture(dir, triple, c.lang, c.source, c.name, c.flags);
    Test_task task;
    Read_object r(path, &task);
    ASSERT_NE(r.object, nullptr);
    EXPECT_EQ(r.object->elfsize(), 64);
    EXPECT_GT(r.object->shnum(), 3u);
    EXPECT_NE(r.relobj()->symtab_shndx(), 0u);
    // The null symbol at index 0 counts as local, so a count above one means at least one real
    // local symbol was seen.
    EXPECT_GT(r.relobj()->local_symbol_count(), 1u);
    ASSERT_NE(r.data.symbols, nullptr);
    // The part after external_symbols_offset holds the global symbols, whether the whole table or
    // only its global part was read, and it must be a whole number of 24-byte entries.
    EXPECT_EQ((r.data.symbols_size - r.data.external_symbols_offset) % 24, 0u);
    EXPECT_EQ(env.errors().error_count(), 0);
  }
}

TEST(Relobj, CompressedSectionsReadBackAsThePlainBytes) {
  test_support::Temp_dir dir;
  std::string plain = test_support::compile_fixture(dir, triple, Lang::c, c_source, "p", {"-g"});
  std::string packed = test_support::compile_fixture(dir, triple, Lang::c, c_source, "z", {"-g", "-gz=zlib"});
  testing::Link_environment env;
  Test_task task;
  Read_object p(plain, &task), z(packed, &task);
  ASSERT_NE(p.object, nullptr);
  ASSERT_NE(z.object, nullptr);
  // The abbreviation table suits the comparison because it holds neither the file name, which
  // differs between the two objects, nor addresses left to relocations.
  unsigned int pi = p.section(".debug_abbrev");
  unsigned int zi = z.section(".debug_abbrev");
  ASSERT_NE(pi, 0u);
  ASSERT_NE(zi, 0u);
  EXPECT_TRUE(z.object->section_flags(zi) & elf::SHF_COMPRESSED);
  ASSERT_NE(z.object->compressed_sections(), nullptr);
  EXPECT_EQ(z.object->compressed_sections()->count(zi), 1u);
  uint64_t plen, zlen;
  bool pfree, zfree;
  const unsigned char* pb = uncompressed_section_bytes(p.object, pi, &plen, &pfree);
  const unsigned char* zb = uncompressed_section_bytes(z.object, zi, &zlen, &zfree);
  // The uncompressed section needs no buffer of its own, so there is nothing to free for it; the
  // compressed one is freed below only if its flag says so.
  EXPECT_FALSE(pfree);
  // Equal lengths are asserted, not merely expected, because the comparison after it reads plen
  // bytes from both buffers.
  ASSERT_EQ(plen, zlen);
  EXPECT_EQ(memcmp(pb, zb, plen), 0);
  if (zfree) delete[] zb;
  EXPECT_EQ(env.errors().error_count(), 0);
}

TEST(Relobj, EarlyDecompressionPolicy) {
  {
    // The function takes only the tail of a section name and learns the options from the link
    // environment, so each block makes its own and drops it before the next begins.
    testing::Link_environment env;
    EXPECT_FALSE(wants_early_decompression("_str"));
  }
  {
    testing::Link_environment env({"--gdb-index"});
    EXPECT_TRUE(wants_early_decompression("_str"));
    EXPECT_FALSE(wants_early_decompression("_info"));
    // The tail has to carry its underscore: the bare word is refused although the same word with
    // it is accepted above.
    EXPECT_FALSE(wants_early_decompression("str"));
  }
  {
    // With threads the set grows: _info, refused with --gdb-index alone, is now wanted, while
    // _line still stays out.
    testing::Link_environment env({"--threads", "--gdb-index"});
    for (const char* tail : {"_str", "_info", "_types", "_pubnames", "_pubtypes", "_ranges", "_abbrev"})
      EXPECT_TRUE(wants_early_decompression(tail)) << tail;
    EXPECT_FALSE(wants_early_decompression("_line"));
  }
}

// The older "ZLIB" form: the magic, the size as 8 big-endian bytes, then
// the zlib data. A section may carry several streams back to back; bytes
// after the last stream that are not a whole stream make it unreadable.
TEST(Relobj, DecompressionTakesStreamsBackToBack) {
  // compressBound gives the worst-case size, and compress then writes the real length back into
  // room, so the string is cut to the bytes actually produced.
  auto deflate_text = [](const std::string& text) {
    uLongf room = compressBound(text.size());
    std::string out(room, '\0');
    EXPECT_EQ(
        compress(reinterpret_cast<Bytef*>(&out[0]), &room, reinterpret_cast<const Bytef*>(text.data()), text.size()),
        Z_OK);
    out.resize(room);
    return out;
  };
  // The announced size is passed apart from the data so that a case can make the two disagree.
  auto zlib_section = [](const std::string& data, uint64_t size) {
    std::string s = "ZLIB";
    // The highest byte goes first: a size of 14 becomes seven zero bytes followed by 0x0e.
    for (int k = 7; k >= 0; --k) s.push_back(static_cast<char>(size >> (8 * k)));
    return s + data;
  };
  const std::string first = "first stream, ", second = "second stream";
  const std::string both = deflate_text(first) + deflate_text(second);
  // The size is both what most headers announce and the length of the output buffer. In the cut
  // case the three missing bytes come out of the second stream's four-byte checksum, so the text
  // may be complete while the stream is not.
  struct Case {
    const char* name;
    std::string contents;
    uint64_t size;
    bool ok;
  } cases[] = {
      {"one stream", zlib_section(deflate_text(first), first.size()), first.size(), true},
      {"two streams", zlib_section(both, first.size() + second.size()), first.size() + second.size(), true},
      {"trailing bytes", zlib_section(deflate_text(first) + "xyz", first.size()), first.size(), false},
      {"a cut second stream", zlib_section(both.substr(0, both.size() - 3), first.size() + second.size()),
       first.size() + second.size(), false},
      {"more bytes than announced", zlib_section(both, first.size()), first.size(), false},
      {"fewer bytes than announced", zlib_section(deflate_text(first), first.size() + 1), first.size() + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is exactly as long as announced. When two streams of 14 and 13 bytes meet an
    // announced 14, the second has no room and the call must report failure instead of writing on.
    std::vector<unsigned char> out(c.size);
    bool ok = decompress_input_section(reinterpret_cast<const unsigned char*>(c.contents.data()), c.contents.size(),
                                       out.data(), c.size, 64, false, 0);
    EXPECT_EQ(ok, c.ok);
    // The expected text is a prefix of both strings joined: 14 bytes give the first alone, 27 give
    // both.
    if (ok) EXPECT_EQ(std::string(out.begin(), out.end()), (first + second).substr(0, c.size));
  }
}

TEST(Relobj, SysrootInputsReadWithoutMessages) {
  std::string lib = test_support::aarch64_sysroot() + "/lib/";
  // Without a readable sysroot the test is skipped and not failed, so a machine that lacks it can
  // still run the rest.
  if (access((lib + "crt1.o").c_str(), R_OK) != 0) GTEST_SKIP() << "no AArch64 sysroot";
  testing::Link_environment env;
  Test_task task;
  for (const char* name : {"crt1.o", "crti.o", "crtn.o"}) {
    Read_object r(lib + name, &task);
    ASSERT_NE(r.object, nullptr) << name;
  }
  for (const char* name : {"libc_nonshared.a", "libm.a"}) {
    Opened_input in(lib + name, &task);
    ASSERT_TRUE(in.opened);
    Archive archive(name, in.input.get(), false, nullptr, &task);
    archive.setup();
    EXPECT_GT(archive.symbol_count(), 0u) << name;
    size_t read = 0;
    for (auto& [offset, member] : archive.members()) {
      // The loop owns each member's object and deletes it once its symbols have been read; a fresh
      // Symbol_read_data is used for every member because reading fills it.
      Object* object = archive.get_elf_object_for_member(offset, nullptr);
      ASSERT_NE(object, nullptr) << member;
      Symbol_read_data data;
      object->do_read_symbols(&data);
      delete object;
      ++read;
    }
    // This guards against an archive whose member list is empty, for which the loop above would
    // pass without checking anything.
    EXPECT_GT(read, 0u);
    in.input->file().unlock_file(&task);
  }
  // The shared C library is recognised as ELF of the link's target.
  Opened_input so(lib + "libc.so.6", &task);
  const unsigned char* header;
  int bytes;
  EXPECT_TRUE(probe_elf_magic(so.input.get(), 0, &header, &bytes));
  // 64 is the size of a 64-bit ELF header, so the probe must have recognised the class as well as
  // the magic.
  EXPECT_EQ(bytes, 64);
  so.input->file().unlock_file(&task);
  EXPECT_EQ(env.errors().error_count(), 0);
}

// Which local symbols a set of options keeps in .symtab.
std::set<std::string> kept_locals(const std::string& path, std::initializer_list<const char*> words) {
  // The options must be in force before the object is read and its locals are judged, so the
  // environment comes first and lives until the function returns.
  testing::Link_environment env(words);
  Test_task task;
  Read_object r(path, &task);
  std::set<std::string> kept;
  if (r.object == nullptr) return kept;
  Relobj64* object = r.relobj();
  // There is one decision for each local symbol, at the symbol's own index, which lets the loop
  // below use the same index for the decision and the table entry.
  std::vector<Relobj64::Local_decision> decisions = object->decide_local_symbols();
  unsigned int symtab = object->symtab_shndx();
  uint64_t length;
  const unsigned char* symbols = object->section_contents(symtab, &length, false);
  // The symbol table's link field names the string table that its st_name offsets point into.
  unsigned int strtab = object->section_link(symtab);
  uint64_t names_length;
  const char* names = reinterpret_cast<const char*>(object->section_contents(strtab, &names_length, false));
  // Index 0 is the null symbol and has no name, so the walk starts at 1. Entry i lies at byte i *
  // 24; entry 3, for example, starts at byte 72.
  for (size_t i = 1; i < decisions.size(); ++i)
    if (decisions[i] == Relobj64::LOCAL_TO_SYMTAB)
      kept.insert(names + elf::Sym<64, false>(symbols + i * 24).get_st_name());
  return kept;
}

TEST(Relobj, LocalSymbolsKeptByTheStripAndDiscardOptions) {
  test_support::Temp_dir dir;
  // The label that begins with two dots stays in the object, as the assembler drops only its own
  // .L names, but it counts as temporary for -X. It is the sole difference between the first two
  // expectations below.
  std::string path = test_support::compile_fixture(dir, triple, Lang::assembler,
                                                   ".file \"unit.c\"\n"
                                                   ".text\n"
                                                   "helper: ret\n"
                                                   "..label: ret\n"
                                                   ".globl visible\n"
                                                   "visible: b helper\n"
                                                   ".data\n"
                                                   "counter: .word 1\n",
                                                   "locals");
  std::string retain = dir.write("retain", "helper\nvisible\n");
  using S = std::set<std::string>;
  // The AArch64 mapping symbols ($x, $d) are ordinary locals here.
  EXPECT_EQ(kept_locals(path, {}), (S{"unit.c", "helper", "..label", "counter", "$x.0", "$d.1"}));
  EXPECT_EQ(kept_locals(path, {"-X"}), (S{"unit.c", "helper", "counter", "$x.0", "$d.1"}));
  EXPECT_EQ(kept_locals(path, {"-x"}), S{});
  EXPECT_EQ(kept_locals(path, {"-s"}), S{});
  // The retain file also lists visible, but that symbol is global and so never appears among the
  // locals.
  EXPECT_EQ(kept_locals(path, {"--retain-symbols-file", retain.c_str()}), S{"helper"});
}

// Field offsets of a 64-bit little-endian ELF header and section header.
template <typename T>
void put(std::string& bytes, size_t offset, T value) {
  // memcpy allows any offset, aligned or not. The string is not grown, so offset plus the width of
  // T must lie inside it, and the value is stored in the host's byte order.
  memcpy(&bytes[offset], &value, sizeof value);
}
// T cannot be deduced from the arguments, so every caller names the width of the field it reads.
template <typename T>
T get(const std::string& bytes, size_t offset) {
  T value;
  memcpy(&value, &bytes[offset], sizeof value);
  return value;
}
// The 8 bytes at 0x28 are the file offset of the section header table. With a table at 1024,
// header 3 starts at 1024 + 3 * 64 = 1216.
size_t section_header(const std::string& bytes, unsigned int index) { return get<uint64_t>(bytes, 0x28) + index * 64; }
// The index of the first section of TYPE in the raw bytes.
unsigned int raw_section_of_type(const std::string& bytes, uint32_t type) {
  uint16_t shnum = get<uint16_t>(bytes, 0x3c);
  for (unsigned int i = 1; i < shnum; ++i)
    if (get<uint32_t>(bytes, section_header(bytes, i) + 4) == type) return i;
  // Zero stands for no such section, which is unambiguous because the search skips header 0.
  return 0;
}

// The mutation works on a copy of a good object's bytes, and the message is a part of the text
// that reading the result must print to stderr.
struct Corruption {
  const char* name;
  std::function<void(std::string&)> mutate;
  const char* message;
};

TEST(Relobj, CorruptObjectsGiveTheirMessages) {
  test_support::Temp_dir dir;
  // One fixture serves all the cases, so it has to hold everything they edit: section groups from
  // the C++ source and zlib-compressed debug sections from the flags.
  std::string good = test_support::read_file(
      test_support::compile_fixture(dir, triple, Lang::cxx, cxx_source, "good", {"-g", "-gz=zlib"}));
  std::vector<Corruption> cases = {
      {"truncated header", [](std::string& b) { b.resize(40); }, "ELF file too short"},
      {"bad class", [](std::string& b) { b[4] = 9; }, "unsupported ELF class 9"},
      {"version 0 before a bad class",
       [](std::string& b) {
         // Both fields are spoiled at once; the expected message about the version shows that it
         // is checked before the class.
         b[6] = 0;
         b[4] = 9;
       },
       "invalid ELF version 0"},
      {"bad data encoding", [](std::string& b) { b[5] = 7; }, "unsupported ELF data encoding 7"},
      {"bad e_ehsize", [](std::string& b) { put<uint16_t>(b, 0x34, 52); }, "bad e_ehsize (52 != 64)"},
      {"bad shstrndx", [](std::string& b) { put<uint16_t>(b, 0x3e, get<uint16_t>(b, 0x3c) + 5); }, "bad shstrndx"},
      {"escaped shstrndx out of range",
       [](std::string& b) {
         // 0xffff in the header says that the real index is in the link field of section header 0,
         // at offset 40. The stored 70000 is reported as 69744, less by the 256 reserved index
         // values from 0xff00 to 0xffff.
         put<uint16_t>(b, 0x3e, 0xffff);
         put<uint32_t>(b, section_header(b, 0) + 40, 70000);
       },
       "bad shstrndx: 69744 >="},
      {"symbols not whole",
       [](std::string& b) {
         size_t h = section_header(b, raw_section_of_type(b, elf::SHT_SYMTAB));
         // Offset 32 is the section's size. Five bytes less cannot be made good by whole 24-byte
         // entries, so the global part ends in the middle of a symbol.
         put<uint64_t>(b, h + 32, get<uint64_t>(b, h + 32) - 5);
       },
       "size of symbols is not multiple of symbol size"},
      {"local count beyond the symbols",
       [](std::string& b) {
         put<uint32_t>(b, section_header(b, raw_section_of_type(b, elf::SHT_SYMTAB)) + 44, 1000000);
       },
       "local symbols but only"},
      {"symbol names index out of range",
       [](std::string& b) { put<uint32_t>(b, section_header(b, raw_section_of_type(b, elf::SHT_SYMTAB)) + 40, 999); },
       "invalid symbol table name index: 999"},
      {"group signature index out of range",
       [](std::string& b) { put<uint32_t>(b, section_header(b, raw_section_of_type(b, elf::SHT_GROUP)) + 44, 99999); },
       "info 99999 out of range"},
      {"group member out of range",
       [](std::string& b) {
         // A group without GRP_COMDAT registers no signature.
         size_t h = section_header(b, raw_section_of_type(b, elf::SHT_GROUP));
         // Offset 24 of the section header is the section's place in the file. The first word
         // there is the group's flags and the next one its first member.
         put<uint32_t>(b, get<uint64_t>(b, h + 24), 0);
         put<uint32_t>(b, get<uint64_t>(b, h + 24) + 4, 4000);
       },
       "section 4000 in section group"},
      {"group refers backwards",
       [](std::string& b) {
         size_t h = section_header(b, raw_section_of_type(b, elf::SHT_GROUP));
         put<uint32_t>(b, get<uint64_t>(b, h + 24), 0);
         put<uint32_t>(b, get<uint64_t>(b, h + 24) + 4, 1);
       },
       "refers to earlier section 1"},
      {"bad compression stream",
       [](std::string& b) {
         uint16_t shnum = get<uint16_t>(b, 0x3c);
         for (unsigned int i = 1; i < shnum; ++i) {
           size_t h = section_header(b, i);
           if (get<uint64_t>(b, h + 8) & elf::SHF_COMPRESSED) {
             uint64_t at = get<uint64_t>(b, h + 24);
             // The compressed bytes follow a 24-byte compression header, so this spoils the
             // two-byte zlib header. A first byte of 0x78 becomes 0x2d, whose low four bits no
             // longer name the deflate method.
             b[at + 24] ^= 0x55;
             b[at + 25] ^= 0x55;
           }
         }
       },
       "could not decompress section"},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.mutate(bytes);
    std::string path = dir.write(std::string("bad-") + c.name + ".o", bytes);
    testing::Link_environment env;
    Test_task task;
    ::testing::internal::CaptureStderr();
    {
      // The inner block ends the object's life before stderr is collected, so whatever is printed
      // while it is torn down is captured too.
      Read_object r(path, &task);
      // Damage to the ELF header can leave no object at all; the message has been printed by then
      // and only the check of the text remains.
      if (r.object != nullptr) {
        Relobj64* object = r.relobj();
        if (r.data.symbols != nullptr) {
          uint64_t bytes_left = r.data.symbols_size - r.data.external_symbols_offset;
          // The message comes before the symbol table would be called.
          if (bytes_left % 24 != 0) object->do_add_symbols(nullptr, &r.data, nullptr);
        }
        bool group_tried = false;
        for (unsigned int i = 1; i < object->shnum(); ++i) {
          // Only the first group is corrupt; the others would register
          // their signatures with the layout.
          if (object->section_type(i) == elf::SHT_GROUP && r.data.section_headers != nullptr && !group_tried) {
            group_tried = true;
            std::vector<bool> omit(object->shnum());
            // Every case here fails before a signature is registered.
            if (std::string(c.name).find("group") != std::string::npos)
              object->admit_section_group(nullptr, nullptr, i, ".group", r.data.section_headers->data(),
                                          reinterpret_cast<const char*>(r.data.section_names->data()),
                                          r.data.section_names_size, nullptr, nullptr, &omit);
          }
          if (object->compressed_sections() != nullptr && object->compressed_sections()->count(i) != 0) {
            uint64_t length;
            bool must_free;
            const unsigned char* plain = uncompressed_section_bytes(object, i, &length, &must_free);
            if (std::string(c.name) == "bad compression stream") {
              // A section that cannot be decompressed still yields a buffer of its announced
              // length, filled with zeros, so that readers have bytes to work on.
              for (uint64_t k = 0; k < length; ++k) ASSERT_EQ(plain[k], 0);
            }
            if (must_free) delete[] plain;
          }
        }
        // This runs for every corruption that yields an object, also after an earlier error, since
        // deciding on the locals must cope with a symbol table that was rejected.
        object->decide_local_symbols();
      }
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_GT(env.errors().error_count(), 0);
  }
}

// The section count and the name table index escaped into section header
// 0 read as the ELF header's own; a query past the count says so, and so
// does the header offset it then asks for, and the query answers 0.
TEST(Relobj, SectionTableEscapesAndBadIndexes) {
  test_support::Temp_dir dir;
  const std::string good =
      test_support::read_file(test_support::compile_fixture(dir, triple, Lang::c, c_source, "escaped"));
  const uint16_t shnum = get<uint16_t>(good, 0x3c);
  const uint16_t shstrndx = get<uint16_t>(good, 0x3e);
  // The names read from the untouched object are the reference for both escaped forms, so a wrong
  // name table index would show up as different names.
  std::vector<std::string> names;
  {
    testing::Link_environment env;
    Test_task task;
    Read_object r(dir.write("plain.o", good), &task);
    ASSERT_NE(r.object, nullptr);
    for (unsigned int i = 0; i < shnum; ++i) names.push_back(r.object->section_name(i));
  }
  struct Escape {
    const char* name;
    std::function<void(std::string&)> mutate;
  } escapes[] = {
      {"count in header 0",
       [&](std::string& b) {
         // A count of zero sends the reader to the size field of section header 0, at offset 32,
         // where the true count is stored.
         put<uint16_t>(b, 0x3c, 0);
         put<uint64_t>(b, section_header(b, 0) + 32, shnum);
       }},
      {"name table index in header 0",
       [&](std::string& b) {
         put<uint16_t>(b, 0x3e, 0xffff);
         put<uint32_t>(b, section_header(b, 0) + 40, shstrndx);
       }},
  };
  for (const Escape& e : escapes) {
    SCOPED_TRACE(e.name);
    std::string bytes = good;
    e.mutate(bytes);
    testing::Link_environment env;
    Test_task task;
    ::testing::internal::CaptureStderr();
    {
      Read_object r(dir.write("escaped.o", bytes), &task);
      ASSERT_NE(r.object, nullptr);
      ASSERT_EQ(r.object->shnum(), shnum);
      for (unsigned int i = 0; i < shnum; ++i) EXPECT_EQ(r.object->section_name(i), names[i]) << i;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(env.errors().error_count(), 0);
  }

  testing::Link_environment env;
  Test_task task;
  Read_object r(dir.write("queried.o", good), &task);
  ASSERT_NE(r.object, nullptr);
  Relobj64* object = r.relobj();
  // The index lies past the end by more than one, so the test does not depend on how the first
  // index beyond the table is treated.
  const unsigned int bad = shnum + 2;
  struct Query {
    const char* name;
    std::function<uint64_t()> ask;
  } queries[] = {
      {"section_type", [&] { return object->section_type(bad); }},
      {"section_flags", [&] { return object->section_flags(bad); }},
      {"section_address", [&] { return object->section_address(bad); }},
      {"section_size", [&] { return object->section_size(bad); }},
      {"section_link", [&] { return object->section_link(bad); }},
      {"section_info", [&] { return object->section_info(bad); }},
      {"section_addralign", [&] { return object->section_addralign(bad); }},
      {"section_contents", [&] { return object->section_table().section_contents(bad).second; }},
  };
  // With 12 sections the text is " bad shndx 14 >= 12" and a line end. Each query must print it
  // after its own name and once more after section_header_offset.
  const std::string range = " bad shndx " + std::to_string(bad) + " >= " + std::to_string(shnum) + "\n";
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(q.ask(), 0u);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(q.name) + ":" + range), std::string::npos) << err;
    EXPECT_NE(err.find("section_header_offset:" + range), std::string::npos) << err;
  }
}

// The count in the ELF header, and the escaped one of section header 0
// (which can claim four billion sections, more than any table sized by it
// could hold): both end at the file's end, before anything is allocated.
TEST(RelobjDeathTest, HugeSectionCountStopsAtTheEndOfTheFile) {
  test_support::Temp_dir dir;
  const std::string good =
      test_support::read_file(test_support::compile_fixture(dir, triple, Lang::c, c_source, "huge"));
  struct Case {
    const char* name;
    std::function<void(std::string&)> mutate;
  } cases[] = {
      {"header count", [](std::string& b) { put<uint16_t>(b, 0x3c, 0xfeff); }},
      {"escaped count",
       [](std::string& b) {
         put<uint16_t>(b, 0x3c, 0);
         put<uint64_t>(b, get<uint64_t>(b, 0x28) + 0x20, 0xffffffffu);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.mutate(bytes);
    std::string path = dir.write(std::string("huge-") + c.name + ".o", bytes);
    // The statement runs in a child process, because the expected outcome is that the linker exits
    // with status 1; the environment and the task are therefore made inside it.
    EXPECT_EXIT(
        {
          testing::Link_environment env;
          Test_task task;
          Read_object r(path, &task);
        },
        ::testing::ExitedWithCode(1), "exceeds size of file; the file may be corrupt");
  }
}

}  // namespace
}  // namespace quarry
