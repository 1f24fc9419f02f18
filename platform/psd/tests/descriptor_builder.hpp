#pragma once
// Descriptors as the format writes them, for the tests that build tagged blocks by hand.
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "psd_builder.hpp"

namespace psd_test {

// A key or class id: a four-character one is written with a zero length.
inline void id(Bytes& o, const std::string& k) {
  be(o, k.size() == 4 ? 0 : k.size(), 4);
  text(o, k);
}
inline Bytes descriptor(const std::string& cls, const std::vector<std::pair<std::string, Bytes>>& items) {
  Bytes o;
  be(o, 0, 4);  // an empty name
  id(o, cls);
  be(o, items.size(), 4);
  for (const auto& [k, v] : items) {
    id(o, k);
    append(o, v);
  }
  return o;
}
inline Bytes boolean(bool v) {
  Bytes o;
  text(o, "bool");
  o.push_back(v ? 1 : 0);
  return o;
}
inline Bytes untf(const std::string& unit, double v) {
  Bytes o;
  text(o, "UntF");
  text(o, unit);
  be(o, std::bit_cast<std::uint64_t>(v), 8);
  return o;
}
inline Bytes objc(const Bytes& d) {
  Bytes o;
  text(o, "Objc");
  append(o, d);
  return o;
}
inline Bytes versioned(const Bytes& d) {
  Bytes o;
  be(o, 16, 4);
  append(o, d);
  return o;
}
// The layer effects block over a descriptor of `items`.
inline Bytes lfx2(const std::vector<std::pair<std::string, Bytes>>& items) {
  Bytes o;
  be(o, 0, 4);
  append(o, versioned(descriptor("null", items)));
  return block("lfx2", o);
}

}  // namespace psd_test
