#pragma once
// Fluent 1.0: parsing resources (with junk recovery and error reports), BCP 47 language
// identifiers, and bundles that format messages with string and number arguments.
// Formatting never inserts bidirectional isolation marks.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::fluent {

// ---- language identifiers ------------------------------------------------------
// language[-script][-region](-variant)*, separated by "-" or "_", case-insensitive;
// kept in canonical case (language lower, script title, region upper, variants lower).
struct LanguageId {
  std::string language;
  std::string script;
  std::string region;
  std::vector<std::string> variants;

  std::string to_string() const;  // joined with "-"
  bool operator==(const LanguageId&) const = default;
};
std::expected<LanguageId, std::string> parse_language_id(std::string_view text);

// ---- resources -------------------------------------------------------------------
struct ParseError {
  std::size_t line = 0;    // 1-based
  std::size_t column = 0;  // 1-based, in characters
  std::string message;
  std::string texto() const;  // "línea L, columna C: message"
};

namespace detail {
struct ResourceData;
}

// A parsed resource. Entries that do not parse are skipped as junk, each with one error;
// the rest of the resource stays usable. Copies share the immutable tree.
class Resource {
 public:
  static Resource parse(std::string_view source);

  const std::vector<ParseError>& errors() const;
  std::vector<std::string> message_ids() const;  // in source order

 private:
  friend class Bundle;
  std::shared_ptr<const detail::ResourceData> data_;
};

// ---- values and arguments ----------------------------------------------------------
enum class PluralType { cardinal, ordinal };

struct NumberOptions {
  PluralType type = PluralType::cardinal;
  std::optional<std::uint32_t> minimum_fraction_digits;
};

struct Number {
  double value = 0;
  NumberOptions options;
};

using Value = std::variant<std::string, Number>;

// Named arguments; setting a name again replaces its value.
class Args {
 public:
  void set(std::string_view name, Value value);
  const Value* find(std::string_view name) const;
  bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, Value>> items_;
};

// ---- bundles -----------------------------------------------------------------------
// Resolution limits: outside input must not make formatting overflow the stack or run away.
inline constexpr int kMaxPlaceables = 100;           // placeables resolved in one call
inline constexpr int kMaxDepth = 64;                 // nesting of placeables and references
inline constexpr std::size_t kMaxOutput = 1u << 20;  // bytes of formatted text

// Messages and terms for one locale. Formatting is safe from many threads at once; the
// plural rules it memoises sit behind a lock of their own.
class Bundle {
 public:
  explicit Bundle(LanguageId locale);
  ~Bundle();
  Bundle(Bundle&&) noexcept;
  Bundle& operator=(Bundle&&) noexcept;

  const LanguageId& locale() const { return locale_; }

  // Adds every message and term of the resource. Without overriding, an id that is already
  // defined keeps its first definition and yields one error text; with overriding, the new
  // definition replaces it.
  std::vector<std::string> add_resource(const Resource& resource, bool allow_overrides);

  bool has_message(std::string_view id) const;
  // The formatted value of the message, or nothing when the message does not exist or has
  // no value. Errors are appended to `errors`; the text then holds Fluent's placeholder
  // ("{$name}", "{id}", "{-term}", "{FUNC()}") where a placeable failed.
  std::optional<std::string> format(std::string_view id, const Args& args,
                                    std::vector<std::string>& errors) const;

 private:
  struct Impl;
  LanguageId locale_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::fluent
