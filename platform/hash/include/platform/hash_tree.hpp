#pragma once
// The BLAKE3 tree of a large buffer kept alongside it: the chaining value of every complete
// leaf (four 1 KiB chunks) and of every complete subtree above them. After a change confined
// to some byte ranges only the leaves there and their path to the root are hashed again; the
// digest is always BLAKE3 of the whole buffer, equal to `blake3(bytes)`.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/hash.hpp"

namespace platform::hash {

class TreeHash {
 public:
  // The unit of re-hashing: a change anywhere in a leaf hashes the whole leaf again.
  static constexpr std::size_t kLeafBytes = 4096;

  struct Range {
    std::size_t offset = 0, length = 0;
  };

  // The tree of the empty buffer.
  TreeHash();
  // The whole buffer, on up to `threads` threads (0: the hardware's concurrency). The digest
  // does not depend on the thread count.
  static TreeHash of(std::span<const std::uint8_t> bytes, unsigned threads = 0);

  // `bytes` is the buffer this tree was made of, changed only within `changed` (ranges in any
  // order, overlapping or not; parts past the end are ignored). Hashes the leaves they touch
  // again and their path to the root. False, with the tree left as it was, when the length is
  // not the tree's: a change of length needs a new tree.
  bool update(std::span<const std::uint8_t> bytes, std::span<const Range> changed, unsigned threads = 0);

  const Digest& digest() const noexcept { return root_; }
  std::size_t size() const noexcept { return size_; }
  // What the kept chaining values take.
  std::size_t memory_bytes() const noexcept;
  // The kept value of the aligned subtree of 4 · 2^level chunks (a leaf's at level 0) at
  // `index` along its level; none past the levels kept.
  const std::array<std::uint8_t, 32>* node(std::size_t level, std::size_t index) const noexcept;

 private:
  using Cv = std::array<std::uint8_t, 32>;
  void finish(std::span<const std::uint8_t> bytes);

  Cv* level(std::size_t l) noexcept { return cvs_.data() + starts_[l]; }
  std::size_t level_size(std::size_t l) const noexcept { return starts_[l + 1] - starts_[l]; }
  std::size_t levels() const noexcept { return starts_.size() - 1; }

  std::size_t size_ = 0;
  // Every level in one block, so that a copy is one allocation. Level 0 holds one value per
  // complete leaf; value i of level l + 1 joins values 2i and 2i + 1 of level l. Level l runs
  // from starts_[l] to starts_[l + 1].
  std::vector<Cv> cvs_;
  std::vector<std::size_t> starts_;
  Digest root_{};
};

// BLAKE3 of `size` bytes that are zero outside `pieces` (their offsets ascending, none
// overlapping another, each inside the buffer), equal to `blake3` of those bytes laid out whole:
// only the 1 KiB chunks the pieces meet are compressed, and a subtree of zero chunks within the
// first 256 KiB takes a value made once per process (a shape's tile: a few rows of 256 KiB).
// A larger buffer's zero subtrees come from the tree of `size` zero bytes (`zero_tree`), and its
// zero chunks' values from a table made with it (a 32nd of `size`), so a buffer of that size with
// a small painted part costs the chunks that part meets, once the tree and table are made.
struct Piece {
  std::size_t offset = 0;
  std::span<const std::uint8_t> bytes;
};
Digest hash_sparse(std::size_t size, std::span<const Piece> pieces);

// The tree of `size` zero bytes, made once (hashing that much, the pages read never written)
// and kept for the last four sizes asked; shared, so callers on any thread may hold it.
std::shared_ptr<const TreeHash> zero_tree(std::size_t size);

}  // namespace platform::hash
