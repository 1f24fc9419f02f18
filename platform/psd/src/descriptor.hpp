#pragma once
// Photoshop's "Descriptor" structure, the keyed tree that fill layers, effects and most later
// blocks are written in. Read from untrusted bytes: every length and count is checked against
// what remains, nesting is bounded, and a value kind we do not know ends the read with a
// Failure (the block that held it is then ignored by its caller).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::psd::detail {

struct Value;

struct Descriptor {
  std::string class_id;
  std::vector<std::pair<std::string, Value>> items;
  // The first item under the key, or null.
  const Value* get(std::string_view key) const;
  // Typed look-ups; the fallback when the key is absent or holds another kind.
  double number(std::string_view key, double fallback) const;  // doub, UntF, long
  bool flag(std::string_view key, bool fallback) const;
  std::string_view enumeration(std::string_view key) const;  // its value, "" when absent
  const Descriptor* object(std::string_view key) const;
  const std::vector<Value>* list(std::string_view key) const;
};

struct Enumerated {
  std::string type;
  std::string value;
};

struct UnitFloat {
  std::string unit;  // "#Ang", "#Pxl", "#Prc", …
  double value = 0;
};

struct RawData {
  std::span<const std::uint8_t> bytes;
};

struct Value : std::variant<std::monostate, double, std::int64_t, bool, std::string, Enumerated, UnitFloat,
                            Descriptor, std::vector<Value>, RawData> {
  using variant::variant;
};

inline constexpr int kMaxDescriptorDepth = 32;

// A descriptor as it follows a block's version field: its name, class and items. `used`, when
// given, gets the number of bytes read.
Descriptor read_descriptor(std::span<const std::uint8_t> bytes, std::size_t* used = nullptr);

// The block's 4-byte descriptor version (16) and the descriptor after it.
Descriptor read_versioned_descriptor(std::span<const std::uint8_t> bytes);

}  // namespace platform::psd::detail
