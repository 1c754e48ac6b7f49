// Shape of the relocation name tables and lookups at their edges.
#include "platform/elf-tool-common/reloc-names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace elf_names {
namespace {

// The tables no machine number picks alone, with the header of an object
// that picks each: every such table must be listed here.
struct Object_choice {
  const char* processor;
  unsigned machine;
  uint32_t flags;
  unsigned char osabi;
};
const Object_choice object_choices[] = {{"MSP430X", 105, 45, 255}};

TEST(RelocNames, TablesAreSortedPrefixedAndWithinTheirBound) {
  size_t count = 0;
  const Reloc_name_table* tables = reloc_name_tables(&count);
  ASSERT_GT(count, 0u);
  std::set<unsigned> machines_seen;
  for (size_t t = 0; t < count; ++t) {
    const Reloc_name_table& table = tables[t];
    SCOPED_TRACE(table.processor);
    ASSERT_GT(table.row_count, 0u);
    // Every table a machine number picks starts at the null relocation,
    // which all those ABIs number 0.
    if (table.machines[0] != 0) EXPECT_EQ(table.rows[0].type, 0u);
    const Object_choice* choice = nullptr;
    for (const Object_choice& c : object_choices)
      if (std::strcmp(c.processor, table.processor) == 0) choice = &c;
    if (table.machines[0] == 0) {
      ASSERT_NE(choice, nullptr) << "no object header picks this table";
      EXPECT_EQ(reloc_name_table_for_object(choice->machine, choice->flags, choice->osabi), &table);
    }
    std::set<std::string> names;
    for (size_t i = 0; i < table.row_count; ++i) {
      // Every number maps back to its own name, through the lookup the
      // table's objects use, and no name serves two numbers (except the
      // AArch64 null relocation, which has two).
      for (const uint16_t* m = table.machines; *m != 0; ++m)
        EXPECT_STREQ(reloc_type_name(*m, table.rows[i].type), table.rows[i].name);
      if (choice)
        EXPECT_STREQ(reloc_type_name_for_object(choice->machine, choice->flags, choice->osabi, table.rows[i].type),
                     table.rows[i].name);
      if (!names.insert(table.rows[i].name).second)
        EXPECT_STREQ(table.rows[i].name, "R_AARCH64_NONE") << "twice in " << table.processor;
      if (i > 0) EXPECT_LT(table.rows[i - 1].type, table.rows[i].type) << table.rows[i].name;
      EXPECT_LE(table.rows[i].type, table.highest) << table.rows[i].name;
      EXPECT_EQ(std::strncmp(table.rows[i].name, "R_", 2), 0) << table.rows[i].name;
    }
    for (const uint16_t* m = table.machines; *m != 0; ++m)
      EXPECT_TRUE(machines_seen.insert(*m).second) << "machine " << *m << " in two tables";
  }
}

// The COFF tables: sorted, within their bound, each name its own and of
// its machine's prefix, found through the header's machine numbers.
TEST(RelocNames, CoffTablesByHeaderMachine) {
  size_t count = 0;
  const Reloc_name_table* tables = coff_reloc_name_tables(&count);
  ASSERT_EQ(count, 4u);
  for (size_t t = 0; t < count; ++t) {
    const Reloc_name_table& table = tables[t];
    SCOPED_TRACE(table.processor);
    EXPECT_EQ(table.rows[0].type, 0u);
    std::set<std::string> names;
    for (size_t i = 0; i < table.row_count; ++i) {
      for (const uint16_t* m = table.machines; *m != 0; ++m)
        EXPECT_STREQ(coff_reloc_type_name(*m, table.rows[i].type), table.rows[i].name);
      EXPECT_TRUE(names.insert(table.rows[i].name).second) << table.rows[i].name;
      if (i > 0) EXPECT_LT(table.rows[i - 1].type, table.rows[i].type) << table.rows[i].name;
      EXPECT_LE(table.rows[i].type, table.highest) << table.rows[i].name;
      EXPECT_EQ(std::strncmp(table.rows[i].name, "IMAGE_REL_", 10), 0) << table.rows[i].name;
    }
  }
  EXPECT_STREQ(coff_reloc_type_name(0x8664, 4), "IMAGE_REL_AMD64_REL32");
  EXPECT_STREQ(coff_reloc_type_name(0x14c, 0x14), "IMAGE_REL_I386_REL32");
  EXPECT_STREQ(coff_reloc_type_name(0x1c4, 0x14), "IMAGE_REL_THUMB_BRANCH24");
  EXPECT_STREQ(coff_reloc_type_name(0xaa64, 3), "IMAGE_REL_ARM64_BRANCH26");
  EXPECT_EQ(coff_reloc_type_name(0x8664, 0x11), nullptr);
  EXPECT_EQ(coff_reloc_type_name(62, 1), nullptr);  // an ELF machine number
}

TEST(RelocNames, LookupsByMachine) {
  struct Case {
    unsigned machine;
    uint64_t type;
    const char* name;  // null: unrecognized
  } cases[] = {
      {183, 0, "R_AARCH64_NONE"},
      {183, 283, "R_AARCH64_CALL26"},
      {183, 275, "R_AARCH64_ADR_PREL_PG_HI21"},
      {183, 1026, "R_AARCH64_JUMP_SLOT"},
      {183, 1032, "R_AARCH64_IRELATIVE"},
      {183, 281, nullptr},  // unallocated between CONDBR19 and JUMP26
      {183, 1100, nullptr},
      {183, 0x100000000ull + 283, nullptr},  // never truncated to a known type
      {62, 4, "R_X86_64_PLT32"},
      {62, 42, "R_X86_64_REX_GOTPCRELX"},
      {181, 2, "R_X86_64_PC32"},  // K1OM shares the x86-64 numbers
      {3, 10, "R_386_GOTPC"},
      {6, 43, "R_386_GOT32X"},
      {3, 12, nullptr},
      {40, 28, "R_ARM_CALL"},
      {40, 112, "R_ARM_PRIVATE_0"},
      {40, 127, "R_ARM_PRIVATE_15"},
      {40, 255, "R_ARM_RBASE"},
      {20, 10, "R_PPC_REL24"},
      {20, 21, "R_PPC_JMP_SLOT"},
      {21, 38, "R_PPC64_ADDR64"},
      {21, 18, nullptr},  // PPC64 has no PLTREL24
      {21, 254, "R_PPC64_GNU_VTENTRY"},
      {8, 4, "R_MIPS_26"},
      {10, 100, "R_MIPS16_26"},
      // microMIPS numbers start at 133, and 143-144 and 158-161 are unallocated: a row off by a few would
      // misname every relocation of a microMIPS object.
      {8, 130, nullptr},
      {8, 133, "R_MICROMIPS_26_S1"},
      {8, 136, "R_MICROMIPS_GPREL16"},
      {8, 139, "R_MICROMIPS_PC7_S1"},
      {8, 141, "R_MICROMIPS_PC16_S1"},
      {8, 142, "R_MICROMIPS_CALL16"},
      {8, 143, nullptr},
      {8, 145, "R_MICROMIPS_GOT_DISP"},
      {8, 154, "R_MICROMIPS_CALL_LO16"},
      {8, 156, "R_MICROMIPS_JALR"},
      {8, 157, "R_MICROMIPS_HI0_LO16"},
      {8, 158, nullptr},
      {10, 162, "R_MICROMIPS_TLS_GD"},
      {8, 173, "R_MICROMIPS_PC23_S2"},
      {8, 113, "R_MIPS16_PC16_S1"},
      {43, 33, "R_SPARC_OLO10"},
      {2, 252, "R_SPARC_REV32"},
      {18, 53, "R_SPARC_REGISTER"},
      {22, 19, "R_390_PC32DBL"},
      {0xa390, 22, "R_390_64"},
      {191, 22, "R_TILEGX_JUMPOFF_X1_PLT"},
      {191, 90, nullptr},
      {191, 129, "R_TILEGX_GNU_VTENTRY"},
      {243, 23, "R_RISCV_PCREL_HI20"},
      {243, 57, "R_RISCV_32_PCREL"},
      {243, 12, nullptr},  // unallocated before BRANCH
      {243, 58, nullptr},
      {4, 22, "R_68K_RELATIVE"},
      {4, 42, "R_68K_TLS_TPREL32"},
      {83, 18, "R_AVR_CALL"},
      {0x1057, 36, "R_AVR_32_PCREL"},
      {221, 200, "R_VISIUM_GNU_VTINHERIT"},
      {0x4157, 1, "R_WASM32_32"},
      {0x4157, 2, nullptr},
      {0xfebb, 0, nullptr},  // a machine without a table names nothing
      {105, 5, "R_MSP430_16_BYTE"},
      {0x1059, 10, "R_MSP430_SYM_DIFF"},
      {105, 11, nullptr},
      {0x9026, 5, "R_ALPHA_LITUSE"},
      {0x9026, 41, "R_ALPHA_TPREL16"},
      {0x9026, 42, nullptr},
      {174, 0, "R_METAG_HIADDR16"},
      {106, 0, "R_BFIN_UNUSED0"},
      {0xbaab, 0, "R_MICROBLAZE_NONE"},
      {195, 0, "R_ARC_NONE"},
      {42, 22, "R_SH_GNU_VTINHERIT"},
      {42, 12, nullptr},  // unallocated after the loop types
      {42, 255, "R_SH_64_PCREL"},
      {94, 13, nullptr},
      {0xabc7, 34, "R_XTENSA_SLOT14_OP"},
      {94, 56, "R_XTENSA_TLS_CALL"},
      {189, 29, "R_MICROBLAZE_TLSTPREL32"},
      {189, 30, nullptr},
      {140, 31, nullptr},
      {140, 253, "R_C6000_ALIGN"},
      {188, 56, nullptr},  // unallocated before the TLS types
      {188, 60, "R_TILEPRO_TLS_GD_CALL"},
      {188, 93, nullptr},
      {0x9080, 22, "R_V850_CALLT_16_16_OFFSET"},
      {87, 52, nullptr},
      {76, 31, "R_CRIS_32_IE"},
      {106, 0x22, nullptr},
      {106, 0xf3, "R_BFIN_ADDR"},
      {106, 0xf4, nullptr},
      {92, 34, "R_OR1K_TLS_DTPMOD"},
      {0x9041, 13, nullptr},  // between the REL and RELA forms
      {88, 33, "R_M32R_16_RELA"},
      {88, 64, "R_M32R_GOTOFF_LO"},
      {0xbeef, 34, "R_MN10300_ALIGN"},
      {0x5441, 41, nullptr},
      {0x5441, 201, "R_FRV_GNU_VTENTRY"},
      {177, 31, "R_CR16_GLOB_DAT"},
      {114, 20, "R_CRX_SWITCH32"},
      {135, 21, "R_SCORE_IMM32"},
      {138, 17, "R_LM32_RELATIVE"},
      {174, 3, "R_METAG_NONE"},
      {174, 17, nullptr},
      {174, 61, "R_METAG_TLS_LE_LO16"},
      {91, 4, nullptr},
      {99, 16, "R_PJ_GNU_VTENTRY"},
      {0xfeb0, 12, "R_M32C_RL_2ADDR"},
      {0x4688, 8, "R_XC16X_SOF"},
      {0x8217, 14, "R_IP2K_EX8DATA"},
      {222, 7, "R_FT32_18"},
      {223, 2, "R_MOXIE_PCREL10"},
      {0x2530, 6, "R_MT_LO16"},
      {0x1223, 13, "R_EPIPHANY_IMM8"},
      {0x5aa5, 9, "R_DLX_RELOC_26_PCREL"},
      {0xdead, 7, "R_MN10200_PCREL24"},
      {0x7650, 8, "R_D10V_GNU_VTENTRY"},
      {0x7676, 12, "R_D30V_32_NORMAL"},
      {0x3330, 12, "R_FR30_GNU_VTENTRY"},
      {75, 8, nullptr},
      {75, 13, "R_VAX_PLT32"},
      {39, 12, "R_MCORE_JUMP_SLOT"},
      {19, 7, "R_960_OPTCALLXA"},
      {9, 11, "R_I370_RELATIVE"},
      {53, 14, nullptr},
      {70, 21, "R_M68HC11_RL_GROUP"},
      {80, 36, "R_MMIX_BASE_PLUS_OFFSET"},
      {80, 37, nullptr},
      {7, 1, "R_860_32"},
      {7, 6, nullptr},
      {7, 0x4a, "R_860_SPLIT2"},
      {7, 224, "R_860_HIGOTOFF"},
      {7, 225, nullptr},
      {0xf00d, 8, "R_MEP_PCABS24A2"},
      {0xf00d, 20, "R_MEP_GNU_VTENTRY"},
      {0xf00d, 21, nullptr},
      {113, 4, "R_NIOS2_CALL26"},
      {113, 45, "R_NIOS2_CALL_HA"},
      {113, 46, nullptr},  // unallocated before the R2 types
      {113, 64, "R_NIOS2_R2_S12"},
      {144, 11, "R_PRU_BFD_RELOC_32"},
      {144, 12, nullptr},
      {144, 18, "R_PRU_LDI32"},
      {144, 66, "R_PRU_GNU_DIFF16"},
      {173, 1, "R_RX_DIR32"},
      {173, 0x13, nullptr},
      {173, 0x2d, "R_RX_RH_RELAX"},
      {173, 0x89, nullptr},  // a gap among the stack operators
      {173, 0x96, "R_RX_OPramtop"},
      {197, 0x12, "R_RL78_DIR3U_PCREL"},
      {197, 0x20, nullptr},  // RX's extensions are not RL78's
      {197, 0x2f, "R_RL78_RH_SADDR"},
      {197, 0x41, "R_RL78_ABS32"},
      {15, 1, "R_PARISC_DIR32"},
      {15, 5, nullptr},
      {15, 49, "R_PARISC_SEGREL32"},
      {15, 112, "R_PARISC_SEGREL64"},
      {15, 131, nullptr},
      {15, 153, "R_PARISC_TPREL32"},
      {15, 245, "R_PARISC_TLS_DTPOFF64"},
      {115, 2, "R_XGATE_PCREL_8"},
      {115, 19, "R_XGATE_RL_GROUP"},
      {115, 20, nullptr},
      {45, 4, "R_ARC_32"},
      {93, 5, nullptr},
      {195, 35, "R_AC_SECTOFF_U8"},
      {195, 55, "R_ARC_JMP_SLOT"},
      {195, 79, nullptr},
      {195, 105, "R_ARC_32_ME_S"},
      {46, 1, "R_H8_DIR32"},
      {47, 5, nullptr},
      {48, 31, "R_H8_PCREL16"},
      {48, 128, "R_H8_SYM"},
      {36, 1, "R_V810_BYTE"},
      {36, 0x0e, nullptr},  // reserved by the ABI
      {36, 0x16, "R_V850_PCR22"},
      {36, 0xa0, "R_V810_ABS32"},
      {36, 0xe4, "R_V850_OPsub"},
      {167, 2, "R_NDS32_32"},
      {167, 20, "R_NDS32_32_RELA"},
      {167, 41, "R_NDS32_JMP_SLOT"},
      {167, 100, nullptr},
      {167, 213, "R_NDS32_EMPTY"},
  };
  for (const Case& c : cases) {
    const char* got = reloc_type_name(c.machine, c.type);
    if (c.name == nullptr)
      EXPECT_EQ(got, nullptr) << c.machine << "/" << c.type << " gave " << got;
    else
      EXPECT_STREQ(got, c.name) << c.machine << "/" << c.type;
  }
}

// Machine 105 has two numberings; the object's flags and OS/ABI choose.
TEST(RelocNames, Msp430NumberingFollowsTheObject) {
  struct Case {
    unsigned machine;
    uint32_t flags;
    unsigned char osabi;
    uint64_t type;
    const char* name;  // null: unrecognized
  } cases[] = {
      {105, 0, 255, 5, "R_MSP430_16_BYTE"},
      {105, 45, 255, 5, "R_MSP430X_PCR20_EXT_SRC"},
      {105, 0, 0, 5, "R_MSP430X_PCR20_EXT_SRC"},
      {105, 0x12d, 255, 1, "R_MSP430_ABS32"},  // only the low byte is the machine
      {105, 44, 255, 1, "R_MSP430_32"},
      {105, 45, 255, 0, nullptr},  // the extended numbering has no null type
      {105, 45, 255, 13, "R_MSP430X_PCR16"},
      {105, 45, 255, 21, "R_MSP430X_SYM_DIFF"},
      {105, 45, 255, 22, nullptr},
      {105, 0, 255, 13, nullptr},
      {0x1059, 45, 0, 5, "R_MSP430_16_BYTE"},
      {62, 45, 0, 2, "R_X86_64_PC32"},
  };
  for (const Case& c : cases) {
    const char* got = reloc_type_name_for_object(c.machine, c.flags, c.osabi, c.type);
    if (c.name == nullptr)
      EXPECT_EQ(got, nullptr) << c.machine << "/" << c.flags << "/" << c.type << " gave " << got;
    else
      EXPECT_STREQ(got, c.name) << c.machine << "/" << c.flags << "/" << c.type;
  }
}

}  // namespace
}  // namespace elf_names
