// The only translation unit that sees nlohmann-json: its SAX parser fills our flat tree.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "doc_data.hpp"

namespace platform::json {

using detail::DocData;
using detail::DocNode;

namespace {

// Counts the bytes the lexer has taken, so every event knows where in the text it happened.
struct CountingIter {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  std::uint64_t* consumed = nullptr;

  reference operator*() const { return *p; }
  CountingIter& operator++() {
    ++p;
    ++*consumed;
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIter& a, const CountingIter& b) { return a.p == b.p; }
};

// Sorts nlohmann's error into one of our texts; its own messages quote the input.
std::string describe(const nlohmann::detail::exception& ex, bool at_end) {
  if (ex.id == 406) return "número fuera de rango";
  std::string_view m = ex.what();
  if (m.find("UTF-8") != std::string_view::npos) return "texto UTF-8 inválido";
  if (m.find("control character") != std::string_view::npos)
    return "carácter de control sin escapar en un texto";
  if (m.find("surrogate") != std::string_view::npos || m.find("\\u") != std::string_view::npos)
    return "secuencia \\u inválida";
  // "unexpected end of input" contains "expected end of input": ask in this order.
  if (at_end || m.find("unexpected end of input") != std::string_view::npos)
    return "fin inesperado de la entrada";
  if (m.find("expected end of input") != std::string_view::npos) return "caracteres después del valor";
  return "error de sintaxis";
}

class Builder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  Builder(DocData& d, const std::uint64_t& consumed, std::uint64_t total, std::uint32_t max_depth)
      : d_(d), consumed_(consumed), total_(total), max_depth_(max_depth) {}

  bool null() { return leaf(Kind::Null); }
  bool boolean(bool b) {
    if (!leaf(Kind::Bool)) return false;
    d_.nodes.back().flag = b;
    return true;
  }
  bool number_integer(number_integer_t v) {
    // Only "-0" arrives here without being negative: it is the integer zero.
    if (v >= 0) return number_unsigned(static_cast<number_unsigned_t>(v));
    if (!leaf(Kind::Negative)) return false;
    d_.nodes.back().bits = static_cast<std::uint64_t>(v);
    return true;
  }
  bool number_unsigned(number_unsigned_t v) {
    if (!leaf(Kind::Unsigned)) return false;
    d_.nodes.back().bits = v;
    return true;
  }
  bool number_float(number_float_t v, const string_t&) {
    if (!leaf(Kind::Float)) return false;
    d_.nodes.back().bits = std::bit_cast<std::uint64_t>(v);
    return true;
  }
  bool string(string_t& s) {
    if (!leaf(Kind::String)) return false;
    d_.nodes.back().str_off = static_cast<std::uint32_t>(d_.pool.size());
    d_.nodes.back().str_len = static_cast<std::uint32_t>(s.size());
    d_.pool += s;
    return true;
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Kind::Object); }
  bool key(string_t& k) {
    key_off_ = static_cast<std::uint32_t>(d_.pool.size());
    key_len_ = static_cast<std::uint32_t>(k.size());
    d_.pool += k;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = Error{describe(ex, consumed_ >= total_), d_.position_of(consumed_)};
    return false;
  }

  std::optional<Error> error_;

 private:
  bool leaf(Kind k) {
    DocNode n;
    n.kind = k;
    n.consumed = consumed_;
    if (!open_.empty() && d_.nodes[open_.back()].kind == Kind::Object) {
      n.key_off = key_off_;
      n.key_len = key_len_;
    }
    n.end = static_cast<std::uint32_t>(d_.nodes.size() + 1);
    d_.nodes.push_back(n);
    return true;
  }
  bool open(Kind k) {
    if (open_.size() >= max_depth_) {
      error_ = Error{"anidamiento demasiado profundo (más de " + std::to_string(max_depth_) + " niveles)",
                     d_.position_of(consumed_)};
      return false;
    }
    leaf(k);
    open_.push_back(static_cast<std::uint32_t>(d_.nodes.size() - 1));
    return true;
  }
  bool close() {
    d_.nodes[open_.back()].end = static_cast<std::uint32_t>(d_.nodes.size());
    open_.pop_back();
    return true;
  }

  DocData& d_;
  const std::uint64_t& consumed_;
  std::uint64_t total_;
  std::uint32_t max_depth_;
  std::vector<std::uint32_t> open_;
  std::uint32_t key_off_ = 0, key_len_ = 0;
};

}  // namespace

std::expected<Document, Error> Document::parse(std::string_view text, const Limits& limits) {
  // Node indices and pool offsets are 32-bit; no settings file comes anywhere near that.
  const std::uint64_t cap = std::min<std::uint64_t>(limits.max_bytes, std::uint64_t{1} << 31);
  if (text.size() > cap)
    return std::unexpected(Error{"entrada demasiado grande (más de " + std::to_string(cap) + " bytes)", {}});

  auto d = std::make_unique<DocData>();
  d->line_starts.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') d->line_starts.push_back(i + 1);

  std::uint64_t consumed = 0;
  Builder b(*d, consumed, text.size(), std::max<std::uint32_t>(limits.max_depth, 1));
  CountingIter first{text.data(), &consumed};
  CountingIter last{text.data() + text.size(), &consumed};
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &b, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{"memoria insuficiente para leer el JSON", {}});
  }
  if (!ok || d->nodes.empty()) {
    if (b.error_) return std::unexpected(*b.error_);
    return std::unexpected(Error{"error de sintaxis", d->position_of(consumed)});
  }
  // The lexer takes a NUL byte outside a string for the end of the text (inside one it is an
  // unescaped control character): whatever stands from the first NUL on follows the value.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return std::unexpected(Error{"caracteres después del valor", d->position_of(nul + 1)});
  return Document(std::move(d));
}

}  // namespace platform::json
