#pragma once
// Helpers for the tree tests: parse a text, find nodes by id, wrap a body in an <svg> root.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/svg.hpp"

namespace svg_test {

using namespace platform::svg;

inline std::expected<Tree, Error> parse_text(std::string_view s) {
  return parse(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

inline std::string doc(std::string_view body, std::string_view attrs = R"(width="100" height="100")") {
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )") +
         std::string(attrs) + ">" + std::string(body) + "</svg>";
}

inline Tree parse_ok(std::string_view s) {
  auto t = parse_text(s);
  if (!t) {
    ADD_FAILURE() << "refused: " << t.error().mensaje() << "\n" << s;
    return {};
  }
  return std::move(*t);
}

template <class T>
const T* find(const Group& g, std::string_view id) {
  for (const Node& n : g.children) {
    if (const T* x = std::get_if<T>(&n); x && x->id == id) return x;
    if (const auto* c = std::get_if<Group>(&n))
      if (const T* x = find<T>(*c, id)) return x;
  }
  return nullptr;
}

inline void collect(const Group& g, std::vector<const Path*>& out) {
  for (const Node& n : g.children) {
    if (const auto* p = std::get_if<Path>(&n)) out.push_back(p);
    else collect(std::get<Group>(n), out);
  }
}

inline std::vector<const Path*> paths(const Tree& t) {
  std::vector<const Path*> out;
  collect(t.root, out);
  return out;
}

}  // namespace svg_test
