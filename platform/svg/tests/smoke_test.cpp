#include <gtest/gtest.h>
#include "platform/svg.hpp"
TEST(Smoke, Parses) {
  std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="5" height="5"/></svg>)";
  auto t = platform::svg::parse(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  ASSERT_TRUE(t) << t.error().mensaje();
}
