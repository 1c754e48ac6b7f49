// A readable spelling of IEEE-695 debugging bytes for the tests: words
// separated by blanks.
//   BB BE NN TY ATN ASN   the record bytes (ATN and ASN with their 0xCE)
//   CE                    the byte 0xCE
//   12 0x1f               a number in its shortest encoding
//   "name" "" "a~b"       an identifier ("~" stands for a blank)
//   @X                    the character X as one byte (type codes)
//   #9a                   one raw byte
//   SEC PLUS MINUS END    expression operators 0xD2, 0xA5, 0xA6, 0x90
#ifndef TOOLS_DEBUG_INFO_IEEE_TEST_TEXT_H
#define TOOLS_DEBUG_INFO_IEEE_TEST_TEXT_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace dumper {

inline void ieee_text_number(std::vector<uint8_t>* out, uint64_t v) {
  if (v <= 0x7f) {
    out->push_back(static_cast<uint8_t>(v));
    return;
  }
  int n = 0;
  for (uint64_t x = v; x; x >>= 8) ++n;
  out->push_back(static_cast<uint8_t>(0x80 + n));
  for (int i = n - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> ieee_text(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w) {
    if (w == "BB")
      out.push_back(0xf8);
    else if (w == "BE")
      out.push_back(0xf9);
    else if (w == "NN")
      out.push_back(0xf0);
    else if (w == "TY")
      out.push_back(0xf2);
    else if (w == "ATN")
      out.insert(out.end(), {0xf1, 0xce});
    else if (w == "ASN")
      out.insert(out.end(), {0xe2, 0xce});
    else if (w == "CE")
      out.push_back(0xce);
    else if (w == "SEC")
      out.push_back(0xd2);
    else if (w == "PLUS")
      out.push_back(0xa5);
    else if (w == "MINUS")
      out.push_back(0xa6);
    else if (w == "END")
      out.push_back(0x90);
    else if (w[0] == '@')
      out.push_back(static_cast<uint8_t>(w[1]));
    else if (w[0] == '#')
      out.push_back(static_cast<uint8_t>(strtoul(w.c_str() + 1, nullptr, 16)));
    else if (w[0] == '"') {
      std::string id = w.substr(1, w.size() - 2);
      std::replace(id.begin(), id.end(), '~', ' ');
      if (id.size() > 0xff) {
        out.insert(out.end(), {0xdf, static_cast<uint8_t>(id.size() >> 8), static_cast<uint8_t>(id.size())});
      } else if (id.size() > 0x7f) {
        out.insert(out.end(), {0xde, static_cast<uint8_t>(id.size())});
      } else {
        out.push_back(static_cast<uint8_t>(id.size()));
      }
      out.insert(out.end(), id.begin(), id.end());
    } else {
      ieee_text_number(&out, strtoull(w.c_str(), nullptr, 0));
    }
  }
  return out;
}

}  // namespace dumper

#endif
