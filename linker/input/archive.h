// Archives and library groups. Until the input subsystem lands, only what
// the symbol table's cross-reference recorder reads of an archive.
#ifndef LINKER_INPUT_ARCHIVE_H
#define LINKER_INPUT_ARCHIVE_H

#include <cstddef>
#include <string>

namespace quarry {

class Library_base {
 public:
  const std::string& name() const;
  const std::string& filename() const;
  // The number of members, by walking the member headers.
  size_t count_archive_members();
};

class Archive : public Library_base {};

}  // namespace quarry

#endif
