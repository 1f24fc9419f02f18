#pragma once
// The syntax tree of a parsed resource, shared by the parser and the resolver.
#include "platform/fluent.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::fluent::detail {

struct Expression;
using ExprPtr = std::unique_ptr<Expression>;

// Text pieces and placeables, already dedented and joined.
using PatternElement = std::variant<std::string, ExprPtr>;
struct Pattern {
  std::vector<PatternElement> elements;
};

struct StringLiteral {
  std::string value;  // escapes resolved
};
struct NumberLiteral {
  double value = 0;
  std::uint32_t fraction_digits = 0;  // as written: "1.50" keeps two
};
struct NamedArgument {
  std::string name;
  std::variant<StringLiteral, NumberLiteral> value;
};
struct FunctionReference {
  std::string name;
  std::vector<ExprPtr> positional;
  std::vector<NamedArgument> named;
};
struct MessageReference {
  std::string id;
  std::string attribute;  // empty: the value
};
struct TermReference {
  std::string id;
  std::string attribute;
  std::vector<NamedArgument> named;  // positional arguments of a term call carry no meaning
};
struct VariableReference {
  std::string name;
};
struct Placeable {
  ExprPtr inner;
};
using VariantKey = std::variant<std::string, NumberLiteral>;
struct Variant {
  VariantKey key;
  Pattern value;
};
struct SelectExpression {
  ExprPtr selector;
  std::vector<Variant> variants;
  std::size_t default_index = 0;
};

struct Expression {
  std::variant<StringLiteral, NumberLiteral, FunctionReference, MessageReference, TermReference,
               VariableReference, Placeable, SelectExpression>
      node;
};

struct Attribute {
  std::string id;
  Pattern value;
};
struct Message {
  std::string id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
};
struct Term {
  std::string id;
  Pattern value;
  std::vector<Attribute> attributes;
};

struct ResourceData {
  std::vector<Message> messages;
  std::vector<Term> terms;
  std::vector<ParseError> errors;
};

ResourceData parse(std::string_view source);

}  // namespace platform::fluent::detail
