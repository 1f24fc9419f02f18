#pragma once
// Reading a file from outside whole, only after its first bytes and its size have been judged:
// a file that is not what its reader wants, or declares more than it may hold, costs one small
// read instead of all of its bytes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/sys.hpp"

namespace platform::sys {

// Given the file's size and its first bytes (up to the `head` asked for; all of them when the
// file is shorter), answers the most bytes the file may hold, or the text of a refusal.
using HeadCheck =
    std::function<std::expected<std::uint64_t, std::string>(std::span<const std::uint8_t> head, std::uint64_t size)>;

// Reads a regular file whole, once `check` has accepted its head and size. A refusal comes back
// as an Error with code 0 and the check's text; a file past the allowed size (also one that
// grows while it is read) as EFBIG. Bytes are read once, straight into the result.
std::expected<std::vector<std::uint8_t>, Error> read_file_checked(const std::filesystem::path& path,
                                                                  std::size_t head, const HeadCheck& check);

}  // namespace platform::sys
