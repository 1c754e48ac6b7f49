// The target's two spec functions: the host CPU as an -march/-mcpu/-mtune
// option (for "native"), and a -mcpu value as the -march value the
// assembler is given.
#ifndef DRIVER_CORE_AARCH64_CPU_H
#define DRIVER_CORE_AARCH64_CPU_H

#include <cstdint>
#include <string>

namespace driver_core {

// The option for the first argument ("arch", "cpu" or "tune") from the
// CPU description at CPUINFO, or "" when anything is in doubt.
std::string host_detect_local_cpu(int argc, const char* const* argv, const char* cpuinfo = "/proc/cpuinfo");
std::string aarch64_rewrite_mcpu(int argc, const char* const* argv);
std::string rewrite_cpu_name(const char* value);
// True when rewrite_cpu_name knows the CPU of VALUE (its name before "+").
bool known_cpu_name(const char* value);
// 0, 1 for an empty item or a bare "no", 2 for an unknown name.
int parse_extension_list(const char* text, uint64_t* bits);
std::string extension_string_for_flags(uint64_t bits, uint64_t default_bits);

}  // namespace driver_core

#endif
