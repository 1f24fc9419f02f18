#pragma once
// What the fluent tests share: a bundle of one resource, formatting with its errors, argument
// lists and test names from parameters.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fluent.hpp"

using namespace platform::fluent;

namespace {

inline Bundle bundle_of(std::string_view source, std::string_view locale = "en-US") {
  Bundle b(*parse_language_id(locale));
  Resource r = Resource::parse(source);
  EXPECT_TRUE(r.errors().empty()) << (r.errors().empty() ? "" : r.errors().front().texto());
  b.add_resource(r, false);
  return b;
}

struct Formatted {
  std::optional<std::string> text;
  std::vector<std::string> errors;
};

inline Formatted format(const Bundle& b, std::string_view id, const Args& args = {}) {
  Formatted f;
  f.text = b.format(id, args, f.errors);
  return f;
}

inline Args args_of(std::initializer_list<std::pair<const char*, Value>> list) {
  Args a;
  for (const auto& [n, v] : list) a.set(n, v);
  return a;
}

inline Number num(double v) { return Number{v, {}}; }

inline std::string sanitized(std::string n, std::size_t index) {
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n + "_" + std::to_string(index);
}
constexpr auto by_name = [](const auto& info) { return sanitized(info.param.name, info.index); };

}  // namespace

// One message `key`, its formatted text and how many errors formatting reports.
struct FormatCase {
  const char* name;
  const char* source;
  const char* expected;
  std::size_t errors = 0;
};

class Formats : public testing::TestWithParam<FormatCase> {};
