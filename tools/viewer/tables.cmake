# The table displays of hexlens: dynamic section, relocations with their type
# names, symbol tables and hash histograms, version sections, symbol
# information and library lists. Included by CMakeLists.txt beside it.
target_sources(hexlens_core PRIVATE
  dynamic.cc
  liblist.cc
  relocs.cc
  symbols.cc
  versions.cc)
set(HEXLENS_TABLES_BUILT TRUE)

toolchain_gtest(hexlens_tables_test
  SOURCES histogram-test.cc
  LIBS hexlens_core)

# Whole-program dumps of clang-made objects of every target, the Debian
# AArch64 C library and corrupted copies of both.
toolchain_gtest(hexlens_tables_dump_test
  SOURCES dump-test.cc corrupt-test.cc
  LIBS hexlens_core)
add_dependencies(hexlens_tables_dump_test hexlens)
