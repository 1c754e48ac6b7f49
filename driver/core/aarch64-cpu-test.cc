// CPU detection over cpuinfo fixtures, and -mcpu rewriting.
#include "driver/core/aarch64-cpu.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/core/specs.h"
#include "driver/core/test-run.h"
#include "tests/support/test-support.h"

using namespace driver_core;

namespace {

// One processor block per core.
std::string cores(int count, const char* implementer, const char* variant, const char* part, const char* features) {
  std::string text;
  // Numbering starts at 0 in each call, so two joined results repeat processor numbers; the
  // detection does not read those lines.
  for (int i = 0; i < count; ++i)
    text += "processor\t: " + std::to_string(i) + "\nBogoMIPS\t: 100.00\nFeatures\t: " + features +
            "\nCPU implementer\t: " + implementer + "\nCPU architecture: 8\nCPU variant\t: " + variant +
            "\nCPU part\t: " + part + "\nCPU revision\t: 2\n\n";
  return text;
}

std::string detect(const std::string& cpuinfo, const char* kind) {
  test_support::Temp_dir dir;
  std::string path = dir.write("cpuinfo", cpuinfo);
  const char* argv[] = {kind, nullptr};
  return host_detect_local_cpu(1, argv, path.c_str());
}

TEST(CpuDetect, FromCpuinfo) {
  const char* a72_features = "fp asimd evtstrm aes pmull sha1 sha2 crc32";
  std::string a72 = cores(8, "0x41", "0x0", "0xd08", a72_features);
  // The features give 0xf (fp, simd, crypto, crc). The CPU's own default is 0xb, so only crypto is
  // spelled out; armv8-a's default is 0x3, so the next line gets crc as well.
  EXPECT_EQ(detect(a72, "cpu"), "-mcpu=cortex-a72+crypto");
  EXPECT_EQ(detect(a72, "arch"), "-march=armv8-a+crypto+crc");
  // Tuning never carries extensions.
  EXPECT_EQ(detect(a72, "tune"), "-mtune=cortex-a72");
  // An unknown kind gives "" before the file is opened.
  EXPECT_EQ(detect(a72, "bogus"), "");

  // big.LITTLE, in either order.
  std::string big_little = cores(2, "0x41", "0x0", "0xd03", "fp asimd crc32") + cores(2, "0x41", "0x0", "0xd07", "");
  // Parts 0xd03 and 0xd07 match the pair row 0xd07d03. The first Features line gives 0xb, the
  // row's default, and the second cluster's empty one is not looked at, so no extension follows.
  EXPECT_EQ(detect(big_little, "cpu"), "-mcpu=cortex-a57.cortex-a53");
  big_little = cores(2, "0x41", "0x0", "0xd07", "fp asimd crc32") + cores(2, "0x41", "0x0", "0xd03", "");
  EXPECT_EQ(detect(big_little, "cpu"), "-mcpu=cortex-a57.cortex-a53");

  // Every doubt gives nothing.
  EXPECT_EQ(detect(big_little + cores(1, "0x41", "0x0", "0xd08", ""), "cpu"), "");
  // In turn: two implementers, implementer 0xff, a part with no row, and no implementer at all.
  EXPECT_EQ(detect(cores(1, "0x41", "0x0", "0xd08", "") + cores(1, "0x43", "0x0", "0xd08", ""), "cpu"), "");
  EXPECT_EQ(detect(cores(1, "0xff", "0x0", "0xd08", ""), "cpu"), "");
  EXPECT_EQ(detect(cores(1, "0x41", "0x0", "0x123", ""), "cpu"), "");
  EXPECT_EQ(detect("", "cpu"), "");

  // fp is not among the features.
  EXPECT_EQ(detect(cores(4, "0x41", "0x0", "0xd03", "asimd crc32"), "cpu"), "-mcpu=cortex-a53+nofp");
  // The variant picks the T88 revision.
  EXPECT_EQ(detect(cores(1, "0x43", "0x0", "0x0a1", "fp asimd aes pmull sha1 sha2 crc32"), "cpu"),
            "-mcpu=thunderxt88p1");
  // Variant 1 passes over the thunderxt88p1 row, which wants 0, and lands on the row for any
  // variant.
  EXPECT_EQ(detect(cores(1, "0x43", "0x1", "0x0a1", "fp asimd aes pmull sha1 sha2 crc32"), "cpu"), "-mcpu=thunderxt88");

  // A missing file is a doubt too.
  const char* argv[] = {"cpu", nullptr};
  EXPECT_EQ(host_detect_local_cpu(1, argv, "/nonexistent/cpuinfo"), "");
}

TEST(CpuDetect, RewriteMcpu) {
  EXPECT_EQ(rewrite_cpu_name("cortex-a53+crypto"), "armv8-a+crypto+crc");
  EXPECT_EQ(rewrite_cpu_name("thunderx2t99"), "armv8.1-a+crypto");
  // generic has 0x3; removing fp clears 0x207, which takes simd along, so both defaults are
  // written as removed.
  EXPECT_EQ(rewrite_cpu_name("generic+nofp"), "armv8-a+nofp+nosimd");
  EXPECT_EQ(rewrite_cpu_name("cortex-a53+nocrc+lse"), "armv8-a+lse");
  // Unknown or empty items change nothing.
  EXPECT_EQ(rewrite_cpu_name("generic+bogus"), "armv8-a");
  EXPECT_EXIT(rewrite_cpu_name("bogus"), testing::ExitedWithCode(1), "unknown value 'bogus' for -mcpu");

  uint64_t bits = 0x3;
  EXPECT_EQ(parse_extension_list("+crypto", &bits), 0);
  // 0x3 with crypto's 0x4 and the 0x3 it brings is 0x7.
  EXPECT_EQ(bits, 0x7u);
  EXPECT_EQ(parse_extension_list("+", &bits), 1);
  EXPECT_EQ(parse_extension_list("+no", &bits), 1);
  EXPECT_EQ(parse_extension_list("+sve", &bits), 2);
  // 0x19 has lse beyond 0xb and lacks its fp (0x2); additions are written before removals.
  EXPECT_EQ(extension_string_for_flags(0x19, 0xb), "+lse+nofp");
}

using CpuDetectSpecs = DriverCoreTest;

// The assembler's options after the target's self spec.
TEST_F(CpuDetectSpecs, AsmSpecAfterTheTargetSelfSpec) {
  process({"-mcpu=cortex-a53+crypto"});
  // The order is that of the driver's run: the self spec must come before %(asm) is expanded, as
  // it supplies -mlittle-endian and -mabi=lp64, which the command line lacks.
  init_builtin_specs();
  apply_self_spec(target_self_spec);
  EXPECT_EQ(expand_spec("%(asm)"), 0);
  EXPECT_EQ(spec_arguments(), (std::vector<std::string>{"-EL", "-march=armv8-a+crypto+crc", "-mabi=lp64"}));
}

}  // namespace
