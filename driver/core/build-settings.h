// What the build decides for the compiler drivers: the configured machine,
// the version, the texts of --version and -v, and the bug-report address.
// One place, so that a packager changes them without reading the driver.
#ifndef DRIVER_CORE_BUILD_SETTINGS_H
#define DRIVER_CORE_BUILD_SETTINGS_H

namespace driver_core {

inline constexpr const char* configured_machine = "aarch64-veltra-linux";
// The version setting; paths use it up to its first blank.
inline constexpr const char* driver_version = "1.0.0";
// The compilers proper are built from the same tree, so they carry the
// driver's version (-v tells the two apart when they differ).
inline constexpr const char* compiler_version = "1.0.0";
inline constexpr const char* package_version_prefix = "(ORX) ";
inline constexpr const char* configuration_command_line = "cmake -G Ninja (the toolchain's own build)";
inline constexpr const char* thread_model = "posix";
inline constexpr const char* driver_copyright_notice = "Copyright (C) 2026 The Corvid Tools developers.\n";
inline constexpr const char* driver_warranty_notice =
    "This program is free software; you may redistribute it under the terms of\n"
    "its licence. This program has absolutely no warranty.\n";
#ifndef ORX_BUG_REPORT_URL
#define ORX_BUG_REPORT_URL "the section \"Reporting a bug\" of the toolchain's README"
#endif
inline constexpr const char* bug_report_address = ORX_BUG_REPORT_URL;

// The target's library directories that the build found beside the start
// files (the C++ runtime's, which also holds the runtime libraries users
// name on the line, and the C library's), with a final '/': searched for
// libraries and -print-file-name after the driver's own directories.
// Empty where the build found none.
#ifndef ORX_CXX_RUNTIME_DIR
#define ORX_CXX_RUNTIME_DIR ""
#endif
#ifndef ORX_CROSS_LIBC_DIR
#define ORX_CROSS_LIBC_DIR ""
#endif

}  // namespace driver_core

#endif
