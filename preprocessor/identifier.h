// An identifier of the preprocessor: one node per distinct spelling,
// compared by address everywhere else.
#ifndef PREPROCESSOR_IDENTIFIER_H
#define PREPROCESSOR_IDENTIFIER_H

#include <cstdint>

struct prepx_macro;

struct prepx_identifier {
  const unsigned char* text;  // NUL-terminated spelling
  uint32_t length;
  uint32_t hash;
  uint8_t directive;  // bit 0 is-directive, bits 1-7 the directive row
  uint8_t rid_code;   // the host's own
  uint16_t node_type : 6;
  uint16_t id_flags : 10;
  union {
    prepx_macro* macro;
    const void* answer;
    uint32_t builtin;
    uint32_t parameter_index;
  } value;
};

#endif
