/*
 * Folds parsed JSON into values, writes values back as indented text, and reads typed records out
 * of either form. A document is a flat array of nodes, and parse turns that array into a Value
 * tree that owns its strings. A Node looks at a document or at a Value through one interface, so
 * the record readers at the end accept both. Only the document side keeps source order, repeated
 * keys and positions. Failures travel back as Error values, and the first one stops the read.
 */
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "doc_data.hpp"

namespace platform::json {

using detail::DocData;
using detail::DocNode;

std::string Error::message() const {
  if (!where) return what;
  return what + " en la línea " + std::to_string(where->line) + ", columna " + std::to_string(where->column);
}

Position DocData::position_of(std::uint64_t consumed) const {
  // The position of the last byte taken: an event fires just after its token.
  std::uint64_t at = consumed > 0 ? consumed - 1 : 0;
  auto it = std::upper_bound(line_starts.begin(), line_starts.end(), at);
  std::size_t line = static_cast<std::size_t>(it - line_starts.begin());
  return Position{line, at - line_starts[line - 1] + 1};
}

// ---- Value --------------------------------------------------------------------------------

Value Value::boolean(bool b) {
  Value v;
  v.v_ = b;
  return v;
}
Value Value::unsigned_int(std::uint64_t u) {
  Value v;
  v.v_ = u;
  return v;
}
// Zero and positive numbers go to the unsigned kind, so a given integer has one representation and
// equality can compare the stored alternatives directly.
Value Value::integer(std::int64_t i) {
  if (i >= 0) return unsigned_int(static_cast<std::uint64_t>(i));
  Value v;
  v.v_ = i;
  return v;
}
Value Value::number(double d) {
  Value v;
  // JSON has no infinity or NaN, so for those the value stays as constructed, which is null.
  if (std::isfinite(d)) v.v_ = d;
  return v;
}
Value Value::string(std::string s) {
  Value v;
  v.v_ = std::move(s);
  return v;
}
Value Value::array(Array a) {
  Value v;
  v.v_ = std::move(a);
  return v;
}
Value Value::object(Object o) {
  Value v;
  v.v_ = std::move(o);
  return v;
}

// The variant's index is cast straight to Kind, so the alternatives of v_ and the enumerators of
// Kind must stay in the same order.
Kind Value::kind() const noexcept { return static_cast<Kind>(v_.index()); }

// A null result means either that the key is absent or that this value is no object.
const Value* Value::find(std::string_view key) const {
  const Object* o = if_object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

Value& Value::set(std::string key, Value v) {
  // Anything that is not an object is replaced by an empty one, and its old content is lost. An
  // existing key gets the new value.
  if (!is_object()) v_ = Object{};
  Object& o = std::get<Object>(v_);
  return o.insert_or_assign(std::move(key), std::move(v)).first->second;
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

std::expected<Value, Error> parse(std::string_view text, const Limits& limits) {
  auto doc = Document::parse(text, limits);
  if (!doc) return std::unexpected(std::move(doc).error());
  return doc->to_value();
}

// ---- writing --------------------------------------------------------------------------------

namespace {
// Appends the quoted form to out without checking that the bytes are valid UTF-8. Bytes from 0x20
// up, including 0x7f and multi-byte sequences, are copied as they are, apart from the quote and
// the backslash.
void escape_into(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test c < 0x20, so
    // the comparison is made on the unsigned value.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Shortest text that reads back to the same double, and reads back as a float (never as an
// integer): "1.0", "0.1", "1e20", "1e-7".
std::string float_text(double d) {
  // The shortest form of a double is far shorter than 64 characters. The argument must be finite,
  // which PrettyWriter::number checks first.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  auto e = s.find('e');
  if (e == std::string::npos) {
    // A whole number such as 100 comes out as "100" and would read back as an integer, so ".0" is
    // added.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  std::string mant = s.substr(0, e), exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
  // Drops the zeros that pad the exponent but keeps at least one digit. 1e-7 is first written
  // "1e-07": the sign is taken off, "07" becomes "7", and the parts join as "1e-7".
  exp.erase(0, std::min(exp.find_first_not_of('0'), exp.size() - 1));
  return mant + "e" + (neg ? "-" : "") + exp;
}
}  // namespace

// Writes whatever must stand between the previous output and the next value or key. counts_ has
// one entry per open container, holding the number of children written so far. A value that
// follows its key needs no separator and is not counted again, because key() already went through
// here. At the top level nothing is written.
void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  out_.push_back('\n');
  out_.append(2 * counts_.size(), ' ');
}

void PrettyWriter::close(char c) {
  std::uint64_t n = counts_.back();
  // Popping before the indent is computed puts the closing bracket at the depth of the line that
  // opened it. An empty container gets no line break and stays "{}" or "[]". A begin call must
  // have come first, since counts_.back() needs an entry.
  counts_.pop_back();
  if (n > 0) {
    out_.push_back('\n');
    out_.append(2 * counts_.size(), ' ');
  }
  out_.push_back(c);
}

void PrettyWriter::begin_object() {
  // The separator belongs to the parent, so it has to be written before the new level is pushed.
  before_value();
  out_.push_back('{');
  counts_.push_back(0);
}
void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::begin_array() {
  before_value();
  out_.push_back('[');
  counts_.push_back(0);
}
void PrettyWriter::end_array() { close(']'); }
void PrettyWriter::key(std::string_view k) {
  before_value();
  escape_into(out_, k);
  out_ += ": ";
  // Tells before_value that the next value continues this line. Exactly one value has to follow
  // each key.
  after_key_ = true;
}
void PrettyWriter::null() {
  before_value();
  out_ += "null";
}
void PrettyWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void PrettyWriter::unsigned_int(std::uint64_t u) {
  before_value();
  out_ += std::to_string(u);
}
void PrettyWriter::integer(std::int64_t i) {
  before_value();
  out_ += std::to_string(i);
}
void PrettyWriter::number(double d) {
  // null() calls before_value itself, so this return has to come first, or the separator would be
  // written twice.
  if (!std::isfinite(d)) return null();
  before_value();
  out_ += float_text(d);
}
void PrettyWriter::string(std::string_view s) {
  before_value();
  escape_into(out_, s);
}

// Recurses once per nesting level. The switch on kind guarantees that the matching accessor
// returns a pointer, which is why it is dereferenced without a test.
void PrettyWriter::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return null();
    case Kind::Bool: return boolean(*v.if_bool());
    case Kind::Unsigned: return unsigned_int(*v.if_unsigned());
    case Kind::Negative: return integer(*v.if_negative());
    case Kind::Float: return number(*v.if_float());
    case Kind::String: return string(*v.if_string());
    case Kind::Array:
      begin_array();
      for (const Value& e : *v.if_array()) value(e);
      return end_array();
    case Kind::Object:
      begin_object();
      for (const auto& [k, e] : *v.if_object()) {
        key(k);
        value(e);
      }
      return end_object();
  }
}

std::string quote(std::string_view s) {
  std::string out;
  escape_into(out, s);
  return out;
}

std::string write_pretty(const Value& v) {
  PrettyWriter w;
  w.value(v);
  return w.take();
}

// ---- Node and Document ------------------------------------------------------------------------

Kind Node::kind() const noexcept { return doc_ ? doc_->nodes[index_].kind : value_->kind(); }

// On a document, this and the accessors below read the stored field without looking at the kind,
// so callers check kind() first. On a Value, a wrong kind gives false, zero or an empty view.
bool Node::as_bool() const noexcept {
  if (doc_) return doc_->nodes[index_].flag;
  const bool* b = value_->if_bool();
  return b && *b;
}
std::uint64_t Node::as_unsigned() const noexcept {
  if (doc_) return doc_->nodes[index_].bits;
  const std::uint64_t* u = value_->if_unsigned();
  return u ? *u : 0;
}
std::int64_t Node::as_negative() const noexcept {
  if (doc_) return static_cast<std::int64_t>(doc_->nodes[index_].bits);
  const std::int64_t* i = value_->if_negative();
  return i ? *i : 0;
}
double Node::as_float() const noexcept {
  // One 64-bit field holds unsigned integers, negative integers and the bit pattern of doubles.
  // The kind says which reading applies.
  if (doc_) return std::bit_cast<double>(doc_->nodes[index_].bits);
  const double* d = value_->if_float();
  return d ? *d : 0.0;
}
// The view points into the document or the Value, so it must not outlive its source.
std::string_view Node::as_string() const noexcept {
  if (doc_) {
    const DocNode& n = doc_->nodes[index_];
    return doc_->str(n.str_off, n.str_len);
  }
  const std::string* s = value_->if_string();
  return s ? std::string_view(*s) : std::string_view();
}

std::vector<Node> Node::elements() const {
  std::vector<Node> out;
  if (doc_) {
    const DocNode& n = doc_->nodes[index_];
    if (n.kind != Kind::Array) return out;
    // A node's subtree follows it directly, and end is the index just past that subtree, so
    // jumping to end moves to the next sibling. For [1,[2,3],4] the nodes are 0 to 5, the inner
    // list at 2 has end 5, and the loop visits 1, 2 and 5.
    for (std::uint32_t c = index_ + 1; c < n.end; c = doc_->nodes[c].end) out.push_back(Node(doc_, c));
    return out;
  }
  if (const Value::Array* a = value_->if_array())
    for (const Value& e : *a) out.emplace_back(e);
  return out;
}

// From a document the members come in source order with repeated keys kept. From a Value they come
// in the order of its map, each key once. The keys are views into the source.
std::vector<Node::Member> Node::members() const {
  std::vector<Member> out;
  if (doc_) {
    const DocNode& n = doc_->nodes[index_];
    if (n.kind != Kind::Object) return out;
    for (std::uint32_t c = index_ + 1; c < n.end; c = doc_->nodes[c].end) {
      const DocNode& m = doc_->nodes[c];
      out.push_back(Member{doc_->str(m.key_off, m.key_len), Node(doc_, c)});
    }
    return out;
  }
  if (const Value::Object* o = value_->if_object())
    for (const auto& [k, e] : *o) out.push_back(Member{k, Node(e)});
  return out;
}

std::optional<Position> Node::position() const {
  if (!doc_) return std::nullopt;
  return doc_->position_of(doc_->nodes[index_].consumed);
}

// The constructor, the moves and the destructor are defined here because unique_ptr needs the
// complete DocData to delete it. A moved-from Document holds no data and must not be read.
Document::Document(std::unique_ptr<DocData> d) : d_(std::move(d)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {
// Builds the subtree at node i, recursing once per nesting level and copying all strings, so the
// result does not depend on the document.
Value to_value_at(const DocData& d, std::uint32_t i) {
  const DocNode& n = d.nodes[i];
  switch (n.kind) {
    case Kind::Null: return Value();
    case Kind::Bool: return Value::boolean(n.flag);
    case Kind::Unsigned: return Value::unsigned_int(n.bits);
    case Kind::Negative: return Value::integer(static_cast<std::int64_t>(n.bits));
    case Kind::Float: return Value::number(std::bit_cast<double>(n.bits));
    case Kind::String: return Value::string(std::string(d.str(n.str_off, n.str_len)));
    case Kind::Array: {
      Value::Array a;
      for (std::uint32_t c = i + 1; c < n.end; c = d.nodes[c].end) a.push_back(to_value_at(d, c));
      return Value::array(std::move(a));
    }
    case Kind::Object: {
      Value::Object o;
      for (std::uint32_t c = i + 1; c < n.end; c = d.nodes[c].end) {
        const DocNode& m = d.nodes[c];
        // A later duplicate overwrites the earlier one: {"a":1,"b":2,"a":3} ends with a = 3 and
        // two members.
        o.insert_or_assign(std::string(d.str(m.key_off, m.key_len)), to_value_at(d, c));
      }
      return Value::object(std::move(o));
    }
  }
  return Value();
}
}  // namespace

// The root is node 0, so the document must have at least one node.
Value Document::to_value() const { return to_value_at(*d_, 0); }

// ---- strict record reading ----------------------------------------------------------------------

std::string_view kind_name(Kind k) noexcept {
  switch (k) {
    case Kind::Null: return "null";
    case Kind::Bool: return "booleano";
    case Kind::Unsigned: return "entero sin signo";
    case Kind::Negative: return "entero negativo";
    case Kind::Float: return "número con decimales";
    case Kind::String: return "texto";
    case Kind::Array: return "lista";
    case Kind::Object: return "objeto";
  }
  return "valor";
}

Error type_error(Node node, std::string_view expected) {
  return Error{"tipo inválido: " + std::string(kind_name(node.kind())) + ", se esperaba " + std::string(expected),
               node.position()};
}

Error missing_field(Node record, std::string_view key) {
  return Error{"falta el campo `" + std::string(key) + "`", record.position()};
}

// Passes each known field to read with its index in keys, and returns a mask with bit i set for
// every key found, so the caller can tell which ones were absent. With keys name, n, on, an object
// holding on and name gives binary 101, or 5. The mask has 64 bits, so keys may hold at most 64
// names.
std::expected<std::uint64_t, Error> read_record(Node node, std::string_view name,
                                                std::span<const std::string_view> keys,
                                                const FieldReader& read, bool allow_array) {
  std::uint64_t seen = 0;
  if (node.kind() == Kind::Object) {
    for (const Node::Member& m : node.members()) {
      auto it = std::find(keys.begin(), keys.end(), m.key);
      // Unknown keys are skipped, even when repeated.
      if (it == keys.end()) continue;
      auto i = static_cast<std::size_t>(it - keys.begin());
      // The check runs before read, but the first occurrence has already been handed over by then,
      // so on failure the caller must discard what it collected.
      if (seen & (std::uint64_t{1} << i))
        return std::unexpected(Error{"campo duplicado `" + std::string(m.key) + "`", m.value.position()});
      seen |= std::uint64_t{1} << i;
      if (auto r = read(i, m.value); !r) return std::unexpected(std::move(r).error());
    }
    return seen;
  }
  if (allow_array && node.kind() == Kind::Array) {
    std::vector<Node> elems = node.elements();
    if (elems.size() > keys.size())
      return std::unexpected(Error{"longitud inválida " + std::to_string(elems.size()) + ", se esperaba " +
                                       std::string(name) + " con a lo sumo " + std::to_string(keys.size()) +
                                       " elementos",
                                   node.position()});
    // In the array form, position i stands for keys[i]. A shorter array leaves the trailing fields
    // unset: ["a"] yields mask 1.
    for (std::size_t i = 0; i < elems.size(); ++i) {
      seen |= std::uint64_t{1} << i;
      if (auto r = read(i, elems[i]); !r) return std::unexpected(std::move(r).error());
    }
    return seen;
  }
  return std::unexpected(type_error(node, name));
}

std::expected<std::string, Error> read_string(Node n) {
  if (n.kind() != Kind::String) return std::unexpected(type_error(n, "un texto"));
  return std::string(n.as_string());
}

std::expected<bool, Error> read_bool(Node n) {
  if (n.kind() != Kind::Bool) return std::unexpected(type_error(n, "un booleano"));
  return n.as_bool();
}

std::expected<std::uint64_t, Error> read_unsigned(Node n, std::uint64_t max, std::string_view type) {
  std::string expected = "un " + std::string(type);
  switch (n.kind()) {
    case Kind::Unsigned:
      if (n.as_unsigned() > max)
        return std::unexpected(Error{"valor inválido: entero fuera de rango, se esperaba " + expected, n.position()});
      return n.as_unsigned();
    case Kind::Negative:
      return std::unexpected(Error{"valor inválido: entero negativo, se esperaba " + expected, n.position()});
    default:
      return std::unexpected(type_error(n, expected));
  }
}

// Integers are converted, so those beyond 2^53 may be rounded. Null is refused like any other kind
// that is not a number.
std::expected<double, Error> read_f64(Node n) {
  switch (n.kind()) {
    case Kind::Unsigned: return static_cast<double>(n.as_unsigned());
    case Kind::Negative: return static_cast<double>(n.as_negative());
    case Kind::Float: return n.as_float();
    default: return std::unexpected(type_error(n, "un f64"));
  }
}

namespace {
template <typename T, typename F>
std::expected<std::vector<T>, Error> read_list(Node n, F&& one) {
  if (n.kind() != Kind::Array) return std::unexpected(type_error(n, "una lista"));
  std::vector<T> out;
  for (Node e : n.elements()) {
    auto v = one(e);
    if (!v) return std::unexpected(std::move(v).error());
    out.push_back(std::move(*v));
  }
  return out;
}

template <typename T, typename F>
std::expected<std::map<std::string, T>, Error> read_map(Node n, F&& one) {
  if (n.kind() != Kind::Object) return std::unexpected(type_error(n, "un mapa"));
  std::map<std::string, T> out;
  for (const Node::Member& m : n.members()) {
    auto v = one(m.value);
    if (!v) return std::unexpected(std::move(v).error());
    // For repeated keys the last value wins, but each occurrence must still convert, so a bad
    // earlier one fails the whole map.
    out.insert_or_assign(std::string(m.key), std::move(*v));
  }
  return out;
}
}  // namespace

std::expected<std::vector<std::string>, Error> read_string_list(Node n) {
  return read_list<std::string>(n, read_string);
}
std::expected<std::vector<std::uint64_t>, Error> read_unsigned_list(Node n) {
  return read_list<std::uint64_t>(n, [](Node e) { return read_unsigned(e, UINT64_MAX, "u64"); });
}
std::expected<std::map<std::string, std::string>, Error> read_string_map(Node n) {
  return read_map<std::string>(n, read_string);
}
std::expected<std::map<std::string, bool>, Error> read_bool_map(Node n) {
  return read_map<bool>(n, read_bool);
}

}  // namespace platform::json
