// The answer every back end's TLS relaxation choice gives, shared so that a
// back end's scan and its application (which must agree on it) and the
// generic code speak of the same values.
#ifndef LINKER_RELOCS_TLS_RELAX_H
#define LINKER_RELOCS_TLS_RELAX_H

namespace quarry {

// 1 (to general dynamic) is produced by no back end of this linker.
enum Tls_relaxation_kind : int {
  tls_no_relaxation = 0,
  tls_to_local_exec = 2,
  tls_to_initial_exec = 3,
};

}  // namespace quarry

#endif
