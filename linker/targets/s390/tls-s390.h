// The s390 TLS code rewrites: the load of a thread-pointer offset from the
// GOT becomes a register move (initial exec to local exec), and the call to
// __tls_get_offset becomes a no-op of its length (to local exec) or the GOT
// load of the initial-exec form. Each works on the bytes from the
// relocation's place, of which ROOM lie inside the section, and writes
// nothing unless the whole instruction does.
#ifndef LINKER_TARGETS_S390_TLS_S390_H
#define LINKER_TARGETS_S390_TLS_S390_H

#include <cstdint>

namespace quarry::s390 {

enum class Tls_rewrite {
  done,
  out_of_range,  // "TLS relocation out of range"
  unsupported,   // "unsupported op for ..."
};

// l or lg of the offset through %r12 (TLS_LOAD).
Tls_rewrite tls_ie_to_le(unsigned char* place, uint64_t room);
// The call of a general-dynamic access (TLS_GDCALL) to a no-op.
Tls_rewrite tls_gd_to_le(unsigned char* place, uint64_t room);
// The call of a local-dynamic access (TLS_LDCALL) to a no-op.
Tls_rewrite tls_ld_to_le(unsigned char* place, uint64_t room);
// The call of a general-dynamic access to the load of its GOT entry, which
// %r2 indexes from %r12: lg in 64-bit code, l and a no-op in 31-bit code.
Tls_rewrite tls_gd_to_ie(unsigned char* place, uint64_t room, bool is64);

}  // namespace quarry::s390

#endif
