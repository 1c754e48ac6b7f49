// Comparisons of section names. Section names start with '.', so the byte
// after it rules most names out before the library's comparison is called.
#ifndef LINKER_BASE_SECTION_NAMES_H
#define LINKER_BASE_SECTION_NAMES_H

#include <cstring>

namespace quarry {

inline bool same_section_name(const char* name, const char* other) {
  if (name[0] != other[0] || (name[0] != '\0' && name[1] != other[1])) return false;
  return strcmp(name, other) == 0;
}

inline bool section_name_starts_with(const char* name, const char* prefix) {
  if (prefix[0] != '\0' && (name[0] != prefix[0] || (prefix[1] != '\0' && name[1] != prefix[1]))) return false;
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

}  // namespace quarry

#endif
