#pragma once
// JSON for settings files: an in-memory value whose objects keep their keys in byte order, a
// parse tree that keeps a text's document order (duplicate keys and positions included) for
// strict record reading, and a pretty writer. The parser underneath stays out of this header.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::json {

// Numbers keep their kind: 1, -1 and 1.0 are three different things.
enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

struct Position {
  std::uint64_t line = 0;    // 1-based
  std::uint64_t column = 0;  // 1-based, in bytes
};

// Error texts never quote the input, so a file full of secrets cannot leak into a message.
struct Error {
  std::string what;
  std::optional<Position> where;
  std::string message() const;  // "what en la línea L, columna C" when the position is known
};

struct Limits {
  std::uint64_t max_bytes = std::uint64_t{16} << 20;
  std::uint32_t max_depth = 128;
};

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value, std::less<>>;

  Value() = default;  // null
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value unsigned_int(std::uint64_t u);
  static Value integer(std::int64_t i);  // non-negative values become Unsigned
  static Value number(double d);         // Float; a non-finite value becomes null
  static Value string(std::string s);
  static Value array(Array a = {});
  static Value object(Object o = {});

  Kind kind() const noexcept;
  bool is_object() const noexcept { return kind() == Kind::Object; }

  const bool* if_bool() const noexcept { return std::get_if<bool>(&v_); }
  const std::uint64_t* if_unsigned() const noexcept { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* if_negative() const noexcept { return std::get_if<std::int64_t>(&v_); }
  const double* if_float() const noexcept { return std::get_if<double>(&v_); }
  const std::string* if_string() const noexcept { return std::get_if<std::string>(&v_); }
  const Array* if_array() const noexcept { return std::get_if<Array>(&v_); }
  Array* if_array() noexcept { return std::get_if<Array>(&v_); }
  const Object* if_object() const noexcept { return std::get_if<Object>(&v_); }
  Object* if_object() noexcept { return std::get_if<Object>(&v_); }

  // Object helpers; on a value that is not an object, `find` gives null and `set` first makes
  // it an empty object.
  const Value* find(std::string_view key) const;
  Value& set(std::string key, Value v);

  // Same kind and equal contents: numbers of different kinds differ (1 is not 1.0).
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

// Parses one JSON text (only white space may follow the value); a key repeated in an object
// keeps its later value.
std::expected<Value, Error> parse(std::string_view text, const Limits& limits = {});

// Two-space indentation, one key or element per line, keys in byte order, UTF-8 unescaped
// (only quotes, backslashes and control characters escaped), no trailing newline.
std::string write_pretty(const Value& v);
// `s` as a JSON string literal, quotes included.
std::string quote(std::string_view s);

// Streaming form of the same pretty format, for records written in their own key order.
class PrettyWriter {
 public:
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void null();
  void boolean(bool b);
  void unsigned_int(std::uint64_t u);
  void integer(std::int64_t i);
  void number(double d);  // shortest round-trip text, always with a fraction or exponent
  void string(std::string_view s);
  void value(const Value& v);
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close(char c);
  std::string out_;
  std::vector<std::uint64_t> counts_;  // elements written per open container
  bool after_key_ = false;
};

namespace detail {
struct DocData;
}

// A read-only view of one value, either of a parsed text (document order, duplicates and
// positions known) or of an in-memory `Value` (keys sorted and unique, no positions).
class Node {
 public:
  explicit Node(const Value& v) : value_(&v) {}

  Kind kind() const noexcept;
  bool as_bool() const noexcept;
  std::uint64_t as_unsigned() const noexcept;
  std::int64_t as_negative() const noexcept;
  double as_float() const noexcept;
  std::string_view as_string() const noexcept;

  struct Member;
  std::vector<Node> elements() const;   // of an array
  std::vector<Member> members() const;  // of an object, in document order
  std::optional<Position> position() const;

 private:
  friend class Document;
  Node(const detail::DocData* d, std::uint32_t i) : doc_(d), index_(i) {}
  const Value* value_ = nullptr;
  const detail::DocData* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

struct Node::Member {
  std::string_view key;
  Node value;
};

class Document {
 public:
  static std::expected<Document, Error> parse(std::string_view text, const Limits& limits = {});
  Node root() const { return Node(d_.get(), 0); }
  Value to_value() const;

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

 private:
  explicit Document(std::unique_ptr<detail::DocData> d);
  std::unique_ptr<detail::DocData> d_;
};

// ---- strict record reading ------------------------------------------------------------------
// A record is read from an object (keys matched exactly, unknown keys skipped with their
// values, a known key given twice refused) or, with `allow_array`, from an array of its field
// values in declaration order (more elements than fields refused). `read` is called once per
// field present; the result has bit i set for each field i that was present. Fields absent keep
// whatever the caller put there before. `name` is the expectation text ("struct X").
using FieldReader = std::function<std::expected<void, Error>(std::size_t field, Node value)>;
std::expected<std::uint64_t, Error> read_record(Node node, std::string_view name,
                                                std::span<const std::string_view> keys,
                                                const FieldReader& read, bool allow_array = true);

Error type_error(Node node, std::string_view expected);
Error missing_field(Node record, std::string_view key);
std::string_view kind_name(Kind k) noexcept;

std::expected<std::string, Error> read_string(Node n);
std::expected<bool, Error> read_bool(Node n);
// A JSON integer from 0 to `max`; `type` names it in errors ("u32").
std::expected<std::uint64_t, Error> read_unsigned(Node n, std::uint64_t max, std::string_view type);
// Any JSON number; null is refused.
std::expected<double, Error> read_f64(Node n);
std::expected<std::vector<std::string>, Error> read_string_list(Node n);
std::expected<std::vector<std::uint64_t>, Error> read_unsigned_list(Node n);
// Objects read into ordered maps: a key repeated in a text keeps its later value.
std::expected<std::map<std::string, std::string>, Error> read_string_map(Node n);
std::expected<std::map<std::string, bool>, Error> read_bool_map(Node n);

}  // namespace platform::json
