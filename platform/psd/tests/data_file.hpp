/*
 * Turns a name under TEST_DATA_DIR into bytes; a file that cannot be opened fails the test yet
 * returns empty.
 */
#pragma once
// A file of tests/data, read whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> load(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR "/") + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
