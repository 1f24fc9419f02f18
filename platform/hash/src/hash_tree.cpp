// The kept BLAKE3 tree. Chunks and parents are hashed through the C library's many-input
// kernels (its SIMD dispatch); the shape of the tree is BLAKE3's: a subtree's left part is the
// largest power of two of chunks smaller than the whole, so every aligned, complete
// power-of-two run of chunks is a node, and the nodes along the right edge are made at the end.
#include "platform/hash_tree.hpp"
#include "platform/sys.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

extern "C" {
#include "blake3_impl.h"
}

namespace platform::hash {

namespace {

using u8 = std::uint8_t;
using Cv = std::array<u8, 32>;

constexpr std::size_t kChunk = BLAKE3_CHUNK_LEN;
constexpr std::size_t kBlock = BLAKE3_BLOCK_LEN;
constexpr std::size_t kLeafChunks = TreeHash::kLeafBytes / kChunk;
static_assert(std::has_single_bit(kLeafChunks));
// Leaves per work item and per call into the kernels: 256 KiB of input.
constexpr std::size_t kBatchLeaves = 64;
constexpr std::size_t kBatchChunks = kBatchLeaves * kLeafChunks;
// Below this much input a thread costs more than it saves.
constexpr std::size_t kBytesPerThread = std::size_t{1} << 20;
constexpr unsigned kMaxThreads = 16;

std::size_t chunk_count(std::size_t size) { return std::max<std::size_t>(1, (size + kChunk - 1) / kChunk); }

Cv from_words(const std::uint32_t w[8]) {
  Cv out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<u8>(w[i]);
    out[4 * i + 1] = static_cast<u8>(w[i] >> 8);
    out[4 * i + 2] = static_cast<u8>(w[i] >> 16);
    out[4 * i + 3] = static_cast<u8>(w[i] >> 24);
  }
  return out;
}

// The chunk of `len` bytes at `data` (at most one chunk; the buffer's last may be short),
// counter `c`.
Cv chunk_cv_of(const u8* data, std::size_t len, std::size_t c, bool root) {
  const std::size_t blocks = std::max<std::size_t>(1, (len + kBlock - 1) / kBlock);
  std::uint32_t cv[8];
  std::memcpy(cv, IV, sizeof cv);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t n = std::min(kBlock, len - std::min(len, b * kBlock));
    u8 block[kBlock] = {};
    if (n) std::memcpy(block, data + b * kBlock, n);
    u8 flags = 0;
    if (b == 0) flags |= CHUNK_START;
    if (b + 1 == blocks) flags |= CHUNK_END | (root ? ROOT : 0);
    blake3_compress_in_place(cv, block, static_cast<u8>(n), c, flags);
  }
  return from_words(cv);
}

// Chunk `c` of `bytes`: the last chunk may be short (or empty, for the empty buffer).
Cv chunk_cv(std::span<const u8> bytes, std::size_t c, bool root) {
  const std::size_t off = c * kChunk;
  return chunk_cv_of(bytes.data() + off, std::min(kChunk, bytes.size() - off), c, root);
}

Cv parent_cv(const Cv& left, const Cv& right, bool root) {
  u8 block[kBlock];
  std::memcpy(block, left.data(), 32);
  std::memcpy(block + 32, right.data(), 32);
  std::uint32_t cv[8];
  std::memcpy(cv, IV, sizeof cv);
  blake3_compress_in_place(cv, block, kBlock, 0, static_cast<u8>(PARENT | (root ? ROOT : 0)));
  return from_words(cv);
}

// `count` parents of the adjacent pairs starting at `pairs` (2 × count values) into `out`.
void parents(const Cv* pairs, std::size_t count, Cv* out) {
  const u8* inputs[kBatchChunks];
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(count - done, kBatchChunks);
    for (std::size_t i = 0; i < n; ++i) inputs[i] = pairs[2 * (done + i)].data();
    blake3_hash_many(inputs, n, 1, IV, 0, false, PARENT, 0, 0, out[done].data());
    done += n;
  }
}

// The values of the complete leaves [first, first + count), count ≤ kBatchLeaves.
void leaves(std::span<const u8> bytes, std::size_t first, std::size_t count, Cv* out) {
  assert(count <= kBatchLeaves);
  Cv cvs[kBatchChunks], up[kBatchChunks / 2];
  const u8* inputs[kBatchChunks];
  const std::size_t c0 = first * kLeafChunks, n = count * kLeafChunks;
  // Only the buffer's last chunk can be short; it is hashed on its own.
  std::size_t full = n;
  if ((c0 + n) * kChunk > bytes.size()) --full;
  for (std::size_t i = 0; i < full; ++i) inputs[i] = bytes.data() + (c0 + i) * kChunk;
  blake3_hash_many(inputs, full, kChunk / kBlock, IV, c0, true, 0, CHUNK_START, CHUNK_END, cvs[0].data());
  if (full < n) cvs[full] = chunk_cv(bytes, c0 + full, false);
  for (std::size_t width = n; width > count; width /= 2) {
    parents(cvs, width / 2, up);
    std::copy_n(up, width / 2, cvs);
  }
  std::copy_n(cvs, count, out);
}

// f(0) … f(items - 1) on up to `threads` threads (the calling one among them).
template <class F>
void on_threads(std::size_t items, unsigned threads, const F& f) {
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, items));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < items;) f(k);
  };
  std::vector<std::jthread> helpers;
  try {
    for (unsigned i = 1; i < threads; ++i) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads: the ones running take every item.
  }
  work();
}

unsigned thread_count(unsigned asked, std::size_t bytes) {
  const unsigned hw = asked ? asked : platform::sys::usable_cores();
  const std::size_t useful = std::max<std::size_t>(1, bytes / kBytesPerThread);
  return static_cast<unsigned>(std::min<std::size_t>({hw, kMaxThreads, useful}));
}

struct Run {
  std::size_t begin, end;
};

// Sorted, with overlapping and touching runs joined.
void merge(std::vector<Run>& runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.begin < b.begin; });
  std::size_t w = 0;
  for (const Run& r : runs) {
    if (w && r.begin <= runs[w - 1].end)
      runs[w - 1].end = std::max(runs[w - 1].end, r.end);
    else
      runs[w++] = r;
  }
  runs.resize(w);
}

// The leaves of `runs` as work items of at most kBatchLeaves, hashed on `threads` threads.
void hash_leaves(std::span<const u8> bytes, const std::vector<Run>& runs, Cv* level, unsigned threads) {
  std::vector<Run> items;
  for (const Run& r : runs)
    for (std::size_t a = r.begin; a < r.end; a += kBatchLeaves) items.push_back({a, std::min(r.end, a + kBatchLeaves)});
  on_threads(items.size(), threads, [&](std::size_t k) {
    leaves(bytes, items[k].begin, items[k].end - items[k].begin, level + items[k].begin);
  });
}

}  // namespace

TreeHash::TreeHash() : starts_{0, 0} { finish({}); }

TreeHash TreeHash::of(std::span<const u8> bytes, unsigned threads) {
  TreeHash t;
  t.size_ = bytes.size();
  t.starts_.assign(1, 0);
  for (std::size_t n = chunk_count(bytes.size()) / kLeafChunks; n; n /= 2) t.starts_.push_back(t.starts_.back() + n);
  if (t.starts_.size() == 1) t.starts_.push_back(0);  // an empty level 0
  t.cvs_.resize(t.starts_.back());
  hash_leaves(bytes, {Run{0, t.level_size(0)}}, t.level(0), thread_count(threads, bytes.size()));
  for (std::size_t l = 0; l + 1 < t.levels(); ++l) parents(t.level(l), t.level_size(l + 1), t.level(l + 1));
  t.finish(bytes);
  return t;
}

bool TreeHash::update(std::span<const u8> bytes, std::span<const Range> changed, unsigned threads) {
  if (bytes.size() != size_) return false;
  std::vector<Run> runs;
  const std::size_t n = level_size(0);
  for (const Range& r : changed) {
    if (r.offset >= size_ || r.length == 0) continue;
    const std::size_t last = r.offset + std::min(r.length, size_ - r.offset) - 1;
    const std::size_t a = r.offset / kLeafBytes, b = std::min(n, last / kLeafBytes + 1);
    if (a < b) runs.push_back({a, b});  // the short tail past the leaves is redone by finish
  }
  merge(runs);
  std::size_t dirty = 0;
  for (const Run& r : runs) dirty += r.end - r.begin;
  hash_leaves(bytes, runs, level(0), thread_count(threads, dirty * kLeafBytes));
  for (std::size_t l = 0; l + 1 < levels() && !runs.empty(); ++l) {
    for (Run& r : runs) r = {r.begin / 2, std::min(level_size(l + 1), (r.end - 1) / 2 + 1)};
    std::erase_if(runs, [](const Run& r) { return r.begin >= r.end; });
    merge(runs);
    for (const Run& r : runs) parents(level(l) + 2 * r.begin, r.end - r.begin, level(l + 1) + r.begin);
  }
  finish(bytes);
  return true;
}

const std::array<std::uint8_t, 32>* TreeHash::node(std::size_t l, std::size_t index) const noexcept {
  if (l >= levels() || index >= level_size(l)) return nullptr;
  return &cvs_[starts_[l] + index];
}

std::size_t TreeHash::memory_bytes() const noexcept {
  return cvs_.capacity() * sizeof(Cv) + starts_.capacity() * sizeof(std::size_t);
}

void TreeHash::finish(std::span<const u8> bytes) {
  const std::size_t n = chunk_count(bytes.size());
  // An aligned power-of-two subtree: kept when it spans whole leaves, else made from the bytes.
  auto subtree = [&](auto& self, std::size_t start, std::size_t count) -> Cv {
    if (count >= kLeafChunks) {
      const auto lv = static_cast<std::size_t>(std::countr_zero(count / kLeafChunks));
      assert(lv < levels() && start / count < level_size(lv));
      return cvs_[starts_[lv] + start / count];
    }
    if (count == 1) return chunk_cv(bytes, start, false);
    return parent_cv(self(self, start, count / 2), self(self, start + count / 2, count / 2), false);
  };
  // The right edge: from `start` to the last chunk.
  auto edge = [&](auto& self, std::size_t start, std::size_t count) -> Cv {
    if (std::has_single_bit(count)) return subtree(subtree, start, count);
    const std::size_t left = std::bit_floor(count - 1);
    return parent_cv(subtree(subtree, start, left), self(self, start + left, count - left), false);
  };
  if (n == 1) {
    root_ = chunk_cv(bytes, 0, true);
    return;
  }
  const std::size_t left = std::bit_floor(n - 1);
  root_ = parent_cv(subtree(subtree, 0, left), edge(edge, left, n - left), true);
}

namespace {


// The values of every aligned power-of-two subtree of whole zero chunks inside the first
// kZeroChunks: level l holds kZeroChunks >> l of them.
constexpr std::size_t kZeroChunks = 256;
constexpr std::size_t kZeroLevels = 9;  // 1, 2, … 256 chunks
static_assert(std::size_t{1} << (kZeroLevels - 1) == kZeroChunks);

const std::array<std::vector<Cv>, kZeroLevels>& zero_subtrees() {
  static std::array<std::vector<Cv>, kZeroLevels> levels;
  static std::once_flag once;
  std::call_once(once, [] {
    static const u8 zeros[kChunk] = {};
    const u8* inputs[kZeroChunks];
    for (auto& p : inputs) p = zeros;
    levels[0].resize(kZeroChunks);
    blake3_hash_many(inputs, kZeroChunks, kChunk / kBlock, IV, 0, true, 0, CHUNK_START, CHUNK_END,
                     levels[0][0].data());
    for (std::size_t l = 1; l < kZeroLevels; ++l) {
      levels[l].resize(levels[l - 1].size() / 2);
      for (std::size_t i = 0; i < levels[l].size(); ++i)
        levels[l][i] = parent_cv(levels[l - 1][2 * i], levels[l - 1][2 * i + 1], false);
    }
  });
  return levels;
}

}  // namespace

// Past the zero subtrees made once (256 KiB), a sparse hash takes its zero subtrees from the
// zero tree: once made it serves every later buffer of that size, where compressing the zero
// chunks again cost each one the whole buffer (a 64 × 64 image on a 1000² canvas, 12 ms).
constexpr std::size_t kBytesZeroTree = kZeroChunks * kChunk + 1;

std::shared_ptr<const TreeHash> zero_tree(std::size_t size) {
  // The last few sizes asked (a canvas's layers and its masks' take turns).
  constexpr std::size_t kKept = 4;
  static std::mutex mutex;
  static std::array<std::shared_ptr<const TreeHash>, kKept> kept;
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < kKept; ++i)
    if (kept[i] && kept[i]->size() == size) {
      std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1);
      return kept[0];
    }
  // calloc's pages of a large block are mapped on first use: read only, they stay the zero page.
  std::unique_ptr<u8, decltype(&std::free)> zeros(static_cast<u8*>(std::calloc(std::max<std::size_t>(size, 1), 1)),
                                                 &std::free);
  if (!zeros) return nullptr;
  std::rotate(kept.begin(), kept.end() - 1, kept.end());
  kept[0] = std::make_shared<const TreeHash>(TreeHash::of({zeros.get(), size}));
  return kept[0];
}

namespace {

// The value of a zero chunk at every chunk counter of a buffer of `size` bytes (its whole
// chunks), made once for the last few sizes asked: a piece's row met by a leaf in part then costs
// its own chunks, not the leaf's. A 1 KiB chunk's value is 32 bytes, a 32nd of the buffer's size.
std::shared_ptr<const std::vector<Cv>> zero_chunks(std::size_t size) {
  constexpr std::size_t kKept = 4;
  static std::mutex mutex;
  static std::array<std::shared_ptr<const std::vector<Cv>>, kKept> kept;
  const std::size_t n = size / kChunk;
  std::lock_guard lock(mutex);
  for (std::size_t i = 0; i < kKept; ++i)
    if (kept[i] && kept[i]->size() == n) {
      std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1);
      return kept[0];
    }
  auto cvs = std::make_shared<std::vector<Cv>>(n);
  static const u8 zeros[kChunk] = {};
  constexpr std::size_t kTanda = 256;
  const u8* inputs[kTanda];
  for (auto& p : inputs) p = zeros;
  for (std::size_t c = 0; c < n; c += kTanda)
    blake3_hash_many(inputs, std::min(kTanda, n - c), kChunk / kBlock, IV, c, true, 0, CHUNK_START, CHUNK_END,
                     (*cvs)[c].data());
  std::rotate(kept.begin(), kept.end() - 1, kept.end());
  kept[0] = std::move(cvs);
  return kept[0];
}

// The chunks a sparse buffer's pieces meet, ascending, each with its bytes: read in place from
// the piece that holds all of it (nearly every chunk of a wide piece's rows), else laid out from
// the pieces it meets in a chunk of its own, so the pieces are never copied whole.
struct ChunksMet {
  std::size_t size = 0;
  std::vector<std::size_t> met;
  std::vector<const u8*> bytes_of;
  std::vector<u8>& own;  // the chunks laid out from several pieces (the thread's scratch)
  std::size_t length(std::size_t c) const { return std::min(kChunk, size - std::min(size, c * kChunk)); }
};

// The chunks laid out are this thread's, kept from one hash to the next (a page of thin strokes
// lays out some thousands a shape): fresh pages cost more to map than to clear.
std::vector<u8>& own_scratch() {
  thread_local std::vector<u8> own;
  return own;
}

ChunksMet chunks_met(std::size_t size, std::span<const Piece> pieces) {
  ChunksMet m{.size = size, .met = {}, .bytes_of = {}, .own = own_scratch()};
  auto& met = m.met;
  for (const Piece& p : pieces) {
    if (p.bytes.empty()) continue;
    assert(p.offset + p.bytes.size() <= size);
    const std::size_t a = p.offset / kChunk, b = (p.offset + p.bytes.size() - 1) / kChunk;
    for (std::size_t c = met.empty() ? a : std::max(a, met.back() + 1); c <= b; ++c) met.push_back(c);
  }
  constexpr std::size_t kInPiece = ~std::size_t{0};
  m.bytes_of.assign(met.size(), nullptr);
  std::vector<std::size_t> own_index(met.size(), kInPiece);
  {
    std::size_t k = 0;
    for (const Piece& p : pieces) {
      if (p.bytes.empty()) continue;
      const std::size_t a = p.offset / kChunk, b = (p.offset + p.bytes.size() - 1) / kChunk;
      while (met[k] < a) ++k;
      for (std::size_t j = k; j < met.size() && met[j] <= b; ++j) {
        const std::size_t from = met[j] * kChunk;
        if (from >= p.offset && from + m.length(met[j]) <= p.offset + p.bytes.size())
          m.bytes_of[j] = p.bytes.data() + (from - p.offset);
      }
    }
  }
  std::size_t owned = 0;
  for (std::size_t j = 0; j < met.size(); ++j)
    if (!m.bytes_of[j]) own_index[j] = owned++;
  m.own.assign(owned * kChunk, 0);
  std::size_t k = 0;
  for (const Piece& p : pieces) {
    for (std::size_t done = 0; done < p.bytes.size();) {
      const std::size_t at = p.offset + done, c = at / kChunk;
      while (met[k] < c) ++k;
      const std::size_t n_here = std::min(p.bytes.size() - done, (c + 1) * kChunk - at);
      if (own_index[k] != kInPiece)
        std::memcpy(m.own.data() + own_index[k] * kChunk + at % kChunk, p.bytes.data() + done, n_here);
      done += n_here;
    }
  }
  for (std::size_t j = 0; j < met.size(); ++j)
    if (own_index[j] != kInPiece) m.bytes_of[j] = m.own.data() + own_index[j] * kChunk;
  return m;
}

// Which met chunks lie in a whole leaf met only in part: that leaf is hashed whole where the
// tree reaches it, so its met chunks are not hashed beforehand as well.
std::vector<bool> in_partial_leaves(const ChunksMet& m, std::size_t n) {
  const auto& met = m.met;
  std::vector<bool> in_leaf(met.size(), false);
  for (std::size_t i = 0; i < met.size();) {
    const std::size_t leaf = met[i] / kLeafChunks * kLeafChunks;
    std::size_t j = i;
    while (j < met.size() && met[j] < leaf + kLeafChunks) ++j;
    if (j - i < kLeafChunks && leaf + kLeafChunks <= n && m.length(leaf + kLeafChunks - 1) == kChunk)
      std::fill(in_leaf.begin() + std::ptrdiff_t(i), in_leaf.begin() + std::ptrdiff_t(j), true);
    i = j;
  }
  return in_leaf;
}

// The values of the met chunks outside such leaves: runs of whole chunks with consecutive
// counters through the many-input kernels, a short last chunk on its own.
std::vector<Cv> met_chunk_values(const ChunksMet& m, const std::vector<bool>& in_leaf) {
  const auto& met = m.met;
  std::vector<Cv> cvs(met.size());
  const u8* inputs[kBatchChunks];
  for (std::size_t i = 0; i < met.size();) {
    if (in_leaf[i]) {
      ++i;
      continue;
    }
    if (m.length(met[i]) < kChunk) {
      cvs[i] = chunk_cv_of(m.bytes_of[i], m.length(met[i]), met[i], false);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < met.size() && j - i < kBatchChunks && met[j] == met[i] + (j - i) && m.length(met[j]) == kChunk &&
           !in_leaf[j]) {
      inputs[j - i] = m.bytes_of[j];
      ++j;
    }
    blake3_hash_many(inputs, j - i, kChunk / kBlock, IV, met[i], true, 0, CHUNK_START, CHUNK_END, cvs[i].data());
    i = j;
  }
  return cvs;
}

const u8 kZeroChunk[kChunk] = {};

// The tree over the met chunks' values, zero subtrees taken from the tables and the zero tree.
struct SparseTree {
  const ChunksMet& m;
  const std::vector<bool>& in_leaf;
  const std::vector<Cv>& cvs;
  const TreeHash* zero_tree;  // none below its size
  std::size_t n;
  const std::vector<Cv>* zero_chunks;  // with the zero tree: no leaf is hashed whole

  // A leaf that the pieces meet only in part: its zero chunks and its met ones in one pass of
  // the many-input kernels (one by one, its zero chunks cost a row of a small box three times
  // what its own chunk does).
  Cv partial_leaf(std::size_t start, std::size_t first) const {
    const u8* inputs[kLeafChunks];
    std::size_t k = first;
    for (std::size_t j = 0; j < kLeafChunks; ++j)
      inputs[j] = k < m.met.size() && m.met[k] == start + j ? m.bytes_of[k++] : kZeroChunk;
    Cv leaf[kLeafChunks];
    blake3_hash_many(inputs, kLeafChunks, kChunk / kBlock, IV, start, true, 0, CHUNK_START, CHUNK_END, leaf[0].data());
    for (std::size_t w = kLeafChunks; w > 1; w /= 2)
      for (std::size_t i = 0; i < w / 2; ++i) leaf[i] = parent_cv(leaf[2 * i], leaf[2 * i + 1], false);
    return leaf[0];
  }

  // The subtree of chunks [start, start + count), as BLAKE3 shapes it; the met chunks in it are
  // met[first, last) (ascending and apart, so all of them are met when there are count).
  Cv node(std::size_t start, std::size_t count, std::size_t first, std::size_t last) const {
    const bool none = first == last;
    if (!zero_chunks && !none && count == kLeafChunks && start % kLeafChunks == 0 && start + count <= n &&
        m.length(start + count - 1) == kChunk && last - first < count)
      return partial_leaf(start, first);
    if (count == 1) {
      if (!none) return in_leaf[first] ? chunk_cv_of(m.bytes_of[first], m.length(start), start, false) : cvs[first];
      if (start < kZeroChunks && m.length(start) == kChunk) return zero_subtrees()[0][start];
      if (zero_chunks && start < zero_chunks->size()) return (*zero_chunks)[start];
      return chunk_cv_of(kZeroChunk, m.length(start), start, false);
    }
    if (none && std::has_single_bit(count) && start + count <= kZeroChunks && m.length(start + count - 1) == kChunk) {
      const auto l = static_cast<std::size_t>(std::countr_zero(count));
      return zero_subtrees()[l][start / count];
    }
    // An aligned subtree of whole leaves: the zero tree's node (the tree keeps every one).
    if (none && zero_tree && std::has_single_bit(count) && count >= kLeafChunks && start % count == 0)
      if (const auto* cv = zero_tree->node(static_cast<std::size_t>(std::countr_zero(count / kLeafChunks)), start / count))
        return *cv;
    const std::size_t left = std::bit_floor(count - 1);
    const std::size_t mid = split(start + left, first, last);
    return parent_cv(node(start, left, first, mid), node(start + left, count - left, mid, last), false);
  }
  // The first of met[first, last) at or past chunk c.
  std::size_t split(std::size_t c, std::size_t first, std::size_t last) const {
    const auto b = m.met.begin();
    return static_cast<std::size_t>(std::lower_bound(b + std::ptrdiff_t(first), b + std::ptrdiff_t(last), c) - b);
  }
};

}  // namespace

Digest hash_sparse(std::size_t size, std::span<const Piece> pieces) {
  const std::size_t n = chunk_count(size);
  const std::shared_ptr<const TreeHash> tree = size >= kBytesZeroTree ? zero_tree(size) : nullptr;
  const std::shared_ptr<const std::vector<Cv>> zeros = tree ? zero_chunks(size) : nullptr;
  const ChunksMet m = chunks_met(size, pieces);
  if (n == 1) return chunk_cv_of(m.met.empty() ? kZeroChunk : m.bytes_of[0], size, 0, true);
  const std::vector<bool> in_leaf = zeros ? std::vector<bool>(m.met.size(), false) : in_partial_leaves(m, n);
  const std::vector<Cv> cvs = met_chunk_values(m, in_leaf);
  const SparseTree t{m, in_leaf, cvs, tree.get(), n, zeros.get()};
  const std::size_t left = std::bit_floor(n - 1);
  const std::size_t mid = t.split(left, 0, m.met.size());
  const Digest d = parent_cv(t.node(0, left, 0, mid), t.node(left, n - left, mid, m.met.size()), true);
  // A rare huge layout is not kept.
  if (m.own.capacity() > (std::size_t{16} << 20)) std::vector<u8>().swap(m.own);
  return d;
}

}  // namespace platform::hash
