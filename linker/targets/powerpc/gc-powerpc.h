// Garbage collection through the function descriptors of 64-bit ELFv1
// objects. A function's symbol names its descriptor in .opd, and each
// descriptor's relocation names the function's code; the .opd section is
// kept whole, so its own relocations would keep every function. Instead a
// reference to a descriptor counts as a reference to the code it names,
// and the relocations of .opd are not walked.
#ifndef LINKER_TARGETS_POWERPC_GC_POWERPC_H
#define LINKER_TARGETS_POWERPC_GC_POWERPC_H

namespace quarry {

class Global_symbol_table;
template <int size, bool big_endian>
class Powerpc_relobj;

namespace powerpc {

// The descriptor part of OBJECT's reference scan of section DATA_SHNDX: its
// first call makes the object's descriptors ready; for .opd itself it
// records the references that were parked before and queues the code of
// descriptors marked live before, and answers true (nothing more is
// walked there).
template <int size, bool big_endian>
bool gc_take_descriptor_section(Global_symbol_table* symtab, Powerpc_relobj<size, big_endian>* object,
                                unsigned int data_shndx);

}  // namespace powerpc

}  // namespace quarry

#endif
