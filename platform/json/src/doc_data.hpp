#pragma once
// The flat parse tree behind `Document`: nodes in document order, each subtree contiguous.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace platform::json::detail {

struct DocNode {
  Kind kind = Kind::Null;
  bool flag = false;            // Bool
  std::uint32_t end = 0;        // one past the last node of this subtree
  std::uint32_t key_off = 0;    // member key in the pool (children of objects)
  std::uint32_t key_len = 0;
  std::uint32_t str_off = 0;    // String
  std::uint32_t str_len = 0;
  std::uint64_t bits = 0;       // Unsigned, Negative (two's complement) or Float (IEEE bits)
  std::uint64_t consumed = 0;   // bytes read when the value was seen
};

struct DocData {
  std::vector<DocNode> nodes;
  std::string pool;                      // string and key bytes
  std::vector<std::uint64_t> line_starts;  // byte offset of each line

  std::string_view str(std::uint32_t off, std::uint32_t len) const {
    return std::string_view(pool).substr(off, len);
  }
  Position position_of(std::uint64_t consumed) const;
};

}  // namespace platform::json::detail
