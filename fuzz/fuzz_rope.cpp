// links: platform_rope
// Fuzzer bytes drive inserts and removes on a rope and on a plain scalar string with a naive
// line index; every query must agree after each step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rope.hpp"

// The model, its walks and the text it expects are not traced for coverage: the search learns
// from the rope's branches, and tracing every comparison of a walk over thousands of
// characters cost about as much as the rope queries it checks.
#define UNTRACED __attribute__((no_sanitize("coverage")))

namespace {

const char32_t kAlphabet[] = {U'a', U'\n', U'\r', U'\v', U'\f', 0x85, 0x2028, 0x2029,
                              U'é', U'€', 0x1F600, U' ', U'\r', U'\n', U'z', U'\t'};

// Writes c as UTF-8 at out (room for four bytes); answers the bytes written.
UNTRACED std::size_t put(char* out, char32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// UTF-8 of t[from, to), in one allocation.
UNTRACED std::string encode(const std::u32string& t, std::size_t from, std::size_t to) {
  std::string out(4 * (to - from), '\0');
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) n += put(out.data() + n, t[i]);
  out.resize(n);
  return out;
}

UNTRACED std::size_t utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

UNTRACED bool is_break(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// A break ends at t[i] (a CR followed by LF ends nothing: the pair is one break).
UNTRACED bool ends_line(const std::u32string& t, std::size_t i) {
  return is_break(t[i]) && !(t[i] == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n');
}

// The model's answers at the given offsets (sorted, each <= t.size()) and at up to `max_lines`
// of the lines they fall in, in one pass over the text; the rope is asked only there. Each
// query walks a chunk of up to a kilobyte with every comparison traced, so a check costs its
// queries, and the number it asked is returned.
UNTRACED std::size_t check_at(const platform::rope::Rope& r, const std::u32string& t,
                              const std::vector<std::size_t>& at, std::size_t max_lines, bool whole) {
  std::size_t queries = 0;
  std::size_t bytes = 0, lfs = 0, line = 0, line_start = 0, line_byte = 0, lines = 1;
  std::vector<std::size_t> sampled_lines;
  std::vector<std::pair<std::size_t, std::size_t>> line_spans;  // chars, bytes of a sampled line's start
  auto next = at.begin();
  for (std::size_t i = 0;; ++i) {
    // The rope at offset i (each offset asked once, however often it was listed).
    if (next != at.end() && *next == i) {
      while (next != at.end() && *next == i) ++next;
      if (r.char_to_line(i) != line || r.char_to_byte(i) != bytes || r.lfs_before(i) != lfs) std::abort();
      if (i < t.size() && r.char_at(i) != t[i]) std::abort();
      queries += 4;
      if (sampled_lines.size() < max_lines && (sampled_lines.empty() || sampled_lines.back() != line)) {
        sampled_lines.push_back(line);
        line_spans.emplace_back(line_start, line_byte);
      }
    }
    if (i == t.size()) break;
    bytes += utf8_len(t[i]);
    lfs += t[i] == U'\n';
    if (ends_line(t, i)) {
      ++line, ++lines;
      line_start = i + 1, line_byte = bytes;
    }
  }
  if (r.len_chars() != t.size() || r.len_bytes() != bytes || r.len_lines() != lines) std::abort();
  for (std::size_t k = 0; k < sampled_lines.size(); ++k) {
    const std::size_t l = sampled_lines[k];
    if (r.line_to_char(l) != line_spans[k].first || r.line_to_byte(l) != line_spans[k].second) std::abort();
    std::size_t end = line_spans[k].first;
    while (end < t.size() && !ends_line(t, end)) ++end;
    if (end < t.size()) ++end;  // the break that ends it (the LF of a CR LF)
    if (r.line(l) != encode(t, line_spans[k].first, end) || r.line_len(l) != end - line_spans[k].first)
      std::abort();
    queries += 6;
  }
  if (whole) {
    if (r.to_string() != encode(t, 0, t.size())) std::abort();
    auto it = r.lines();
    std::size_t n = 0;
    while (it.next()) ++n;
    if (n != lines) std::abort();
  }
  return queries;
}

// Inserts `len` alphabet characters picked by the input's bytes into the model and the rope.
UNTRACED void insert_run(platform::rope::Rope& rope, std::u32string& model, std::size_t at, std::size_t len,
                         const std::uint8_t* data, std::size_t size, std::size_t& i) {
  std::u32string ins(len, U'\0');
  for (std::size_t k = 0; k < len; ++k) ins[k] = kAlphabet[((i < size ? data[i++] : 0) + k) % std::size(kAlphabet)];
  model.insert(at, ins);
  rope.insert(at, encode(ins, 0, len));
}

}  // namespace

// Each input's work is bounded: the document by its length (12000 characters reach trees of
// three levels), the checks after each step by the characters their passes read and the rope
// queries they ask; past either budget the steps go on unchecked. Each step is checked at both
// ends of its edit and at one offset the input picks; the last state at every offset of a
// small document, at a spread of offsets of a larger one.
constexpr std::size_t kMaxChars = 12000;
constexpr std::size_t kPassBudget = 16000;
constexpr std::size_t kQueryBudget = 160;
constexpr std::size_t kWholeCheck = 24;
constexpr std::size_t kFinalOffsets = 10;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The model keeps its storage from input to input (under AddressSanitizer a fresh one is
  // fresh pages each time); the rope is new for each.
  static std::u32string model;
  model.clear();
  platform::rope::Rope rope;
  std::size_t i = 0;
  auto byte = [&]() -> unsigned { return i < size ? data[i++] : 0; };
  int steps = 0;
  std::size_t passed = 0, queries = 0;
  while (i < size && steps++ < 48 && model.size() < kMaxChars) {
    const unsigned op = byte();
    const std::size_t at = model.empty() ? 0 : (byte() << 8 | byte()) % (model.size() + 1);
    std::size_t end = at;
    if (op & 1) {
      // Insert: a run of alphabet chars, sometimes long enough to split chunks.
      std::size_t len = (op >> 1) & 0x0F;
      if (op & 0x80) len = len * 64 + 1;
      insert_run(rope, model, at, len, data, size, i);
      end = at + len;
    } else {
      std::size_t len = (op >> 1) % 8;
      if (op & 0x80) len *= 200;
      len = std::min(len, model.size() - at);
      model.erase(at, len);
      rope.remove(at, at + len);
    }
    const std::size_t n = model.size();
    const std::size_t picked = (byte() << 8 | byte()) % (n + 1);
    if (passed + n > kPassBudget || queries >= kQueryBudget) continue;
    passed += n;
    std::vector<std::size_t> offsets{at, end, std::min(n, end + 1), picked};
    if (at > 0) offsets.push_back(at - 1);
    std::sort(offsets.begin(), offsets.end());
    queries += check_at(rope, model, offsets, 1, false);
  }
  const std::size_t n = model.size();
  std::vector<std::size_t> offsets;
  const std::size_t stride = n <= kWholeCheck ? 1 : n / kFinalOffsets + 1;
  for (std::size_t o = byte() % stride; o <= n; o += stride) offsets.push_back(o);
  offsets.push_back(n);
  std::sort(offsets.begin(), offsets.end());
  check_at(rope, model, offsets, n <= kWholeCheck ? n + 1 : 4, true);
  return 0;
}
