// The COFF debugging reader driven on symbol lists written as text, one
// symbol a line: CLASS NAME ADDRESS, then key=value fields:
//   type=  the type word; size= tag= lnno= end= dim=AxB  the auxiliary entry
//   lines=LINE:OFFSET,...  vma=  the section address  fail=syment|auxent
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/debug-info/coff-debug.h"
#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/debug-printer.h"

namespace dumper {
namespace {

// Turns the text into symbols, skipping lines with fewer than three words. A class missing from
// the table makes classes.at throw. The symbols point into the strings of names, so that vector
// must outlive them.
std::vector<coff_symbol> symbols_of(const std::string& text, std::vector<std::string>* names) {
  static const std::map<std::string, int> classes = {
      {"AUTO", C_AUTO},    {"EXT", C_EXT},       {"STAT", C_STAT},       {"REG", C_REG},         {"MOS", C_MOS},
      {"ARG", C_ARG},      {"STRTAG", C_STRTAG}, {"MOU", C_MOU},         {"UNTAG", C_UNTAG},     {"TPDEF", C_TPDEF},
      {"ENTAG", C_ENTAG},  {"MOE", C_MOE},       {"REGPARM", C_REGPARM}, {"FIELD", C_FIELD},     {"BLOCK", C_BLOCK},
      {"FCN", C_FCN},      {"EOS", C_EOS},       {"FILE", C_FILE},       {"WEAKEXT", C_WEAKEXT}, {"LINE", C_LINE},
      {"EXTDEF", C_EXTDEF}};
  std::vector<coff_symbol> out;
  std::istringstream in(text);
  std::string line;
  // Growing the vector would move its strings, and short strings keep their characters inside the
  // string object, so the c_str() pointers already stored would dangle. A list must therefore stay
  // within 256 symbols.
  names->reserve(256);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string cls, name, address;
    if (!(words >> cls >> name >> address)) continue;
    coff_symbol s;
    s.ent.sclass = classes.at(cls);
    names->push_back(name);
    s.name = names->back().c_str();
    s.address = strtoull(address.c_str(), nullptr, 0);
    std::string field;
    while (words >> field) {
      size_t eq = field.find('=');
      std::string key = field.substr(0, eq), value = field.substr(eq + 1);
      // Parsed before the key is known. Base 0 accepts both 0x40 and 64, and parsing stops at the
      // first character that does not fit, so 3x4 gives 3 here.
      unsigned long v = strtoul(value.c_str(), nullptr, 0);
      if (key == "type")
        s.ent.type = static_cast<unsigned>(v);
      else if (key == "vma")
        s.section_vma = v;
      else if (key == "fail") {
        (value == "syment" ? s.syment_fails : s.auxent_fails) = true;
        s.error = "file truncated";
        // The reader looks at auxent_fails only when a symbol has an auxiliary entry, so a
        // simulated failure has to claim one.
        s.ent.numaux = 1;
      } else if (key == "lines") {
        std::istringstream pairs(value);
        std::string pair;
        while (std::getline(pairs, pair, ','))
          s.lines.push_back({static_cast<unsigned>(strtoul(pair.c_str(), nullptr, 0)),
                             strtoull(pair.substr(pair.find(':') + 1).c_str(), nullptr, 0)});
      } else {
        // Any key that reaches this branch gives the symbol an auxiliary entry, even with value 0.
        // That is why the lists write lnno=0 on FILE: it then takes indexes 0 and 1, and the next
        // symbol is number 2.
        s.ent.numaux = 1;
        if (key == "size")
          s.aux.size = static_cast<unsigned>(v);
        else if (key == "tag")
          s.aux.tagndx = static_cast<long>(v);
        else if (key == "lnno")
          s.aux.lnno = static_cast<unsigned>(v);
        else if (key == "end")
          s.aux.endndx = static_cast<long>(v);
        else if (key == "dim") {
          // For dim=3x4 the first dimension is the 3 already in v and the second is parsed after
          // the x. Further dimensions are not read, and dim=5 leaves the second one untouched.
          s.aux.dimen[0] = static_cast<unsigned short>(v);
          size_t x = value.find('x');
          if (x != std::string::npos)
            s.aux.dimen[1] = static_cast<unsigned short>(strtoul(value.c_str() + x + 1, nullptr, 0));
        }
      }
    }
    out.push_back(s);
  }
  return out;
}

// The outcome of one run: text stays empty when the reader fails, while errors holds what went to
// stderr in either case.
struct Read {
  bool ok;
  std::string text, errors;
};

Read read_coff(const std::string& text) {
  // Declared here, not inside symbols_of, because the symbols borrow their names from it until the
  // model has been printed.
  std::vector<std::string> names;
  std::vector<coff_symbol> symbols = symbols_of(text, &names);
  debug_info_model* model = debug_create_model();
  // Capturing starts before the reader runs, so that its messages can be compared, and must be
  // ended by GetCapturedStderr on every path. Hence there is no early return in between.
  testing::internal::CaptureStderr();
  Read r;
  r.ok = coff_read_debug_info(symbols.data(), symbols.size(), coff_type_layout{}, model);
  if (r.ok) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    print_debug_model(f, model, nullptr, nullptr, nullptr, false);
    // open_memstream brings buffer and size up to date on a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to the caller, who frees it.
    fclose(f);
    r.text.assign(buffer, size);
    free(buffer);
  }
  r.errors = testing::internal::GetCapturedStderr();
  debug_free_model(model);
  return r;
}

// Symbol indexes count each auxiliary entry: the comments give them.
const char* const program =
    "FILE a.c 8 lnno=0\n"                                                  // 0
    "STRTAG pt 0 type=8 size=8 end=7\n"                                    // 2
    "MOS x 0 type=4\n"                                                     // 4
    "MOS y 4 type=6\n"                                                     // 5
    "EOS .eos 8 size=8\n"                                                  // 6 (aux ends the members at 7)
    "EXT where 0x8000 type=8 tag=2\n"                                      // 8
    "EXT grid 0x8010 type=0xf4 dim=3x4\n"                                  // 10
    "EXT cp 0x8040 type=0x12\n"                                            // 12
    "EXT main 0x1000 type=0x24 size=0x40 lines=0:0,10:0,11:8,0:0,99:16\n"  // 13
    "FCN .bf 0x1000 lnno=20 vma=0x1000\n"                                  // 15
    "ARG argc 8 type=4\n"                                                  // 17
    "AUTO i 0xfffffffc type=4\n"                                           // 18
    "REG r 3 type=14\n"                                                    // 19
    "STAT keep 0x8044 type=4\n"                                            // 20
    "BLOCK .bb 0x1010\n"                                                   // 21
    "AUTO j 0xfffffff8 type=13\n"                                          // 22
    "BLOCK .eb 0x1020\n"                                                   // 23
    "FCN .ef 0x1030\n"                                                     // 24
    "STAT file_local 0x8050 type=7\n"                                      // 25
    "STAT .text 0x1000\n"                                                  // 26
    "TPDEF word 0 type=15\n";                                              // 27

TEST(CoffDebug, SymbolsTypesFunctionsAndBlocks) {
  Read r = read_coff(program);
  ASSERT_TRUE(r.ok) << r.errors;
  for (const char* e :
       {"a.c:", "struct pt { /* size 8", "int x; /* bitpos 0 */", "float y; /* bitpos 32 */",
        "*globals*:", "struct pt /* id 1 */ where /* 0x8000 */;", "int grid[3][4] /* 0x8010 */;",
        "char *cp /* 0x8040 */;", "int main (int argc /* 0x8 */)", "  register uint32 r /* 0x3 */;",
        "static int keep /* 0x8044 */;", "    uint16 j /* 0xfffffff8 */;\n  } /* 0x1020 */", "} /* 0x1040 */",
        "line 29 addr 0x1000 */", "line 30 addr 0x1008 */", "static double file_local", "typedef unsigned long word;"})
    EXPECT_NE(r.text.find(e), std::string::npos) << e << "\n" << r.text;
  // The list ends at its first zero line.
  EXPECT_EQ(r.text.find("line 118"), std::string::npos) << r.text;
}

// Type words are read from the low bits up: 0x94 is base 4 (int), then pointer, then function,
// which gives a pointer to a function returning int. With the FILE line in front, the first symbol
// of each case has index 2, which is what tag=2 refers to.
TEST(CoffDebug, DerivedTypesAndTags) {
  struct Case {
    const char* symbols;
    const char* expected;
  } cases[] = {
      {"EXT a 0x10 type=0x34\n", "int a[] /* 0x10 */;"},  // no auxiliary entry: upper bound -1
      {"EXT a 0x10 type=0x34 dim=5\n", "int a[5]"},
      {"EXT f 0x10 type=0x94\n", "int (*f) (/* unknown */) /* 0x10 */;"},
      {"EXT pp 0x10 type=0x54\n", "int **pp"},
      {"EXT u 0x10 type=9\n", "union %anon1 {\n} u /* 0x10 */;"},
      {"ENTAG e 0 type=10 end=7\nMOE r 0\nMOE g 1\nEOS .eos 0\nEXT v 0x10 type=10 tag=2\n", "enum e v"},
      {"UNTAG u 0 type=9 size=4 end=6\nMOU a 0 type=4\nMOU b 0 type=6\nEXT v 0x10 type=9 tag=2\n",
       "union u /* id 1 */ v"},
      {"STRTAG s 0 type=8 size=4 end=8\nFIELD lo 0 type=14 size=3\nFIELD hi 3 type=14 size=5\nEXT v 0 type=8 tag=2\n",
       "unsigned int hi; /* bitsize 5, bitpos 3 */"},
  };
  for (const Case& c : cases) {
    // The value 100 lies past the last index of these short lists, so the switch to *globals* does
    // not happen.
    Read r = read_coff(std::string("FILE t.c 100 lnno=0\n") + c.symbols);
    EXPECT_TRUE(r.ok) << c.symbols << r.errors;
    EXPECT_NE(r.text.find(c.expected), std::string::npos) << c.symbols << "\n" << r.text;
  }
}

// Leading numbers in messages are symbol indexes: FILE takes 0 and 1, so a lone .ef is 2, and a
// .bf after a plain EXT is 3. Type 0x44 fails because its lowest derived field is 0 although
// higher bits are set. The last case fails inside the member list, which shows that an error there
// reaches the top.
TEST(CoffDebug, DamagedSymbolsGiveTheirMessage) {
  struct Case {
    const char* symbols;
    const char* message;
  } cases[] = {
      {"FCN .ef 0x10\n", "2: unexpected .ef\n"},
      {"EXT x 0 type=4\nFCN .bf 0x10\n", "3: .bf without preceding function"},
      {"EXT x 0 type=0x44\n", "parse_coff_type: Bad type code 0x44"},
      {"EXT x 0 fail=syment\n", "zuk_coff_get_syment failed: file truncated"},
      {"EXT x 0 fail=auxent\n", "zuk_coff_get_auxent failed: file truncated"},
      {"EXT x 0 type=8 tag=0x7fffffff\n", "Excessively large slot index: 7fffffff"},
      {"EXT x 0 type=8 size=4 end=9\nMOS a 0 fail=syment\n", "zuk_coff_get_syment failed"},
  };
  for (const Case& c : cases) {
    Read r = read_coff(std::string("FILE t.c 100 lnno=0\n") + c.symbols);
    EXPECT_FALSE(r.ok) << c.symbols;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << c.symbols << ": " << r.errors;
  }
}

}  // namespace
}  // namespace dumper
