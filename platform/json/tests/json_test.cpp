/*
 * Checks the JSON library from text to value and back: number kinds, error places, size and depth
 * limits, the exact pretty form, and strict record reading. Most tests are tables of inputs with
 * expected results, and they print the input when a row fails. The record tests share a small
 * struct and its reader, which run over a document in some tests and over a Value in others,
 * because duplicates and positions exist only in the first.
 */
#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace platform::json;

namespace {

Value obj(std::initializer_list<std::pair<const std::string, Value>> kv) { return Value::object(Value::Object(kv)); }

// The integer rows sit on the edges of the 64-bit ranges: 2^64 - 1 and -2^63 stay integers, and
// one step beyond either becomes a float. A fraction or an exponent makes a float even when the
// number is whole, as in 1e2.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    Kind kind;
  };
  const Case cases[] = {
      {"0", Kind::Unsigned},
      {"-0", Kind::Unsigned},  // the integer zero, not a negative number
      {"18446744073709551615", Kind::Unsigned},
      {"-1", Kind::Negative},
      {"-9223372036854775808", Kind::Negative},
      {"1.0", Kind::Float},
      {"1e2", Kind::Float},
      {"18446744073709551616", Kind::Float},  // beyond u64: only a float can hold it
      {"-9223372036854775809", Kind::Float},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
  }
  // The kind alone would not show lost digits. A detour through double would round 2^64 - 1 up to
  // 2^64.
  EXPECT_EQ(*parse("18446744073709551615")->if_unsigned(), UINT64_MAX);
  EXPECT_EQ(*parse("-9223372036854775808")->if_negative(), INT64_MIN);
}

TEST(JsonParse, StrictEqualityTellsNumberKindsApart) {
  EXPECT_FALSE(*parse("1") == *parse("1.0"));
  EXPECT_TRUE(*parse("1.0") == *parse("1.00"));
  EXPECT_FALSE(*parse("[1]") == *parse("[1.0]"));
  // A member that holds null is not the same as an absent member.
  EXPECT_FALSE(*parse("{\"a\":null}") == *parse("{}"));
  // Member order in the text has no influence on equality.
  EXPECT_TRUE(*parse("{\"b\":1,\"a\":[true,\"x\"]}") == *parse("{\"a\":[true,\"x\"],\"b\":1}"));
}

TEST(JsonParse, RepeatedKeyKeepsTheLaterValue) {
  auto v = parse(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v->find("a")->if_unsigned(), 3u);
  // The repeated key replaces its entry and adds none, so two members remain.
  EXPECT_EQ(v->if_object()->size(), 2u);
}

TEST(JsonParse, ErrorsNameAPlaceButNeverQuoteTheInput) {
  struct Case {
    // A std::string built with an explicit length can carry NUL bytes, where a plain C string
    // would end at the first one.
    std::string text;
    std::string what;
    std::uint64_t line, column;
  };
  const Case cases[] = {
      {"{\"token\": secreto}", "error de sintaxis", 1, 11},
      {"{\"a\": 1}\n  sk-live-123", "caracteres después del valor", 2, 3},
      // A NUL byte ends no text: what follows the value is refused whatever stands after it.
      {std::string("{\"a\":1}\0sk-live", 15), "caracteres después del valor", 1, 8},
      {std::string("{\"a\":1}\0", 8), "caracteres después del valor", 1, 8},
      {std::string("{\"a\":1}\n\0\0", 10), "caracteres después del valor", 2, 1},
      {std::string("\"sk-\0\"", 6), "carácter de control sin escapar en un texto", 1, 5},
      {"{\"a\": [1, 2", "fin inesperado de la entrada", 1, 11},
      {"", "fin inesperado de la entrada", 1, 1},
      {"\"sk-\x01live\"", "carácter de control sin escapar en un texto", 1, 5},
      {"\"sk-\xff\"", "texto UTF-8 inválido", 1, 5},
      {"1e999", "número fuera de rango", 1, 5},
      {"[\"\\ud800\"]", "secuencia \\u inválida", 1, 9},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().what, c.what) << c.text;
    ASSERT_TRUE(v.error().where) << c.text;
    EXPECT_EQ(v.error().where->line, c.line) << c.text;
    EXPECT_EQ(v.error().where->column, c.column) << c.text;
    std::string m = v.error().message();
    // Each message is searched for all three fragments, so a text that repeats part of its input
    // fails here, the digits of the number included.
    for (const char* secret : {"secreto", "sk-", "999"}) EXPECT_EQ(m.find(secret), std::string::npos) << m;
  }
}

TEST(JsonParse, DepthAndSizeAreCapped) {
  // The limit is 128 levels: 129 nested lists are refused, and 128 pass.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().what.find("anidamiento"), std::string::npos);
  std::string ok(128, '[');
  ok += std::string(128, ']');
  EXPECT_TRUE(parse(ok));

  // Far deeper than any stack would survive with a recursive parser.
  std::string hostile(1 << 20, '[');
  // These brackets are never closed, so a refusal is certain either way. What counts is that the
  // call returns without exhausting the stack.
  EXPECT_FALSE(parse(hostile));

  Limits small;
  // The limit is inclusive: "[1,2]" has five bytes and fails, while "[12]" has exactly four and
  // passes.
  small.max_bytes = 4;
  EXPECT_FALSE(parse("[1,2]", small));
  EXPECT_TRUE(parse("[12]", small));
}

TEST(JsonWrite, PrettyFormWithSortedKeysAndNoTrailingNewline) {
  // Members are listed out of order on purpose, so the expected text also proves the sorting. It
  // covers both empty containers, which stay on one line, and a control character without a short
  // escape.
  Value v = obj({{"b", Value::array({Value::unsigned_int(1), Value::integer(-2), Value::number(0.5)})},
                 {"a", Value::string("ñ \"q\" \\ \n\x01")},
                 {"c", Value::object()},
                 {"d", Value::array()},
                 {"e", obj({{"z", Value::null()}, {"y", Value::boolean(false)}})}});
  EXPECT_EQ(write_pretty(v),
            "{\n"
            "  \"a\": \"ñ \\\"q\\\" \\\\ \\n\\u0001\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": [],\n"
            "  \"e\": {\n"
            "    \"y\": false,\n"
            "    \"z\": null\n"
            "  }\n"
            "}");
  EXPECT_EQ(write_pretty(Value::object()), "{}");
  // The byte 0x7f is not escaped, since only those below 0x20 must be.
  EXPECT_EQ(quote("a\"b\\c\td\x7f"), "\"a\\\"b\\\\c\\td\x7f\"");
}

TEST(JsonWrite, KeysAreOrderedByBytes) {
  // By bytes, B is 0x42, a is 0x61, b is 0x62, and the accented letter starts with 0xc3, so it
  // comes last.
  Value v = obj({{"b", Value::null()}, {"B", Value::null()}, {"\xc3\xa1", Value::null()}, {"a", Value::null()}});
  EXPECT_EQ(write_pretty(v), "{\n  \"B\": null,\n  \"a\": null,\n  \"b\": null,\n  \"\xc3\xa1\": null\n}");
}

TEST(JsonWrite, FloatsReadBackAsTheSameFloat) {
  // Includes the smallest subnormal and the largest finite double. 1.0 and 100.0 need the added
  // ".0" to stay floats, and so does -0.0, because "-0" would read back as the unsigned integer
  // zero.
  const double cases[] = {1.0, 0.1, -0.0, 1e20, 1e-7, 1712345678.123456, 5e-324, 1.7976931348623157e308, 100.0};
  for (double d : cases) {
    std::string t = write_pretty(Value::number(d));
    auto back = parse(t);
    ASSERT_TRUE(back) << t;
    ASSERT_EQ(back->kind(), Kind::Float) << t;
    EXPECT_EQ(*back->if_float(), d) << t;
    // -0.0 == 0.0 holds, so the sign has to be compared separately.
    EXPECT_EQ(std::signbit(*back->if_float()), std::signbit(d)) << t;
  }
  EXPECT_EQ(write_pretty(Value::number(1.0)), "1.0");
  EXPECT_EQ(write_pretty(Value::number(1e20)), "1e20");
  EXPECT_EQ(write_pretty(Value::number(1e-7)), "1e-7");
  EXPECT_EQ(write_pretty(Value::number(std::nan(""))), "null");
  // Value::number has already turned NaN into null in the check above, so only a direct call
  // reaches the writer's own test for non-finite numbers.
  PrettyWriter w;
  w.number(INFINITY);
  EXPECT_EQ(w.take(), "null");
}

TEST(JsonWrite, RoundTripOfParsedText) {
  const char* text = R"({"x": [1, -1, 1.5, "a", {"k": [[], {}]}], "y": {"b": true, "a": null}})";
  auto v = parse(text);
  ASSERT_TRUE(v);
  auto again = parse(write_pretty(*v));
  ASSERT_TRUE(again);
  // Equality is strict about number kinds, so this also fails if 1 came back as 1.0.
  EXPECT_TRUE(*v == *again);
}

TEST(JsonDocument, KeepsDocumentOrderDuplicatesAndPositions) {
  auto d = Document::parse("{\n  \"b\": 1,\n  \"a\": \"x\",\n  \"b\": [true]\n}");
  ASSERT_TRUE(d);
  auto ms = d->root().members();
  // Both b members are still there at this stage. Folding into a Value, checked below, keeps only
  // the later one.
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].key, "b");
  EXPECT_EQ(ms[1].key, "a");
  EXPECT_EQ(ms[2].key, "b");
  EXPECT_EQ(ms[1].value.as_string(), "x");
  ASSERT_EQ(ms[2].value.elements().size(), 1u);
  EXPECT_TRUE(ms[2].value.elements()[0].as_bool());
  ASSERT_TRUE(ms[1].value.position());
  EXPECT_EQ(ms[1].value.position()->line, 3u);
  EXPECT_EQ(d->to_value(), *parse("{\"a\":\"x\",\"b\":[true]}"));
  EXPECT_FALSE(Node(Value()).position());
}

// ---- the record reader ---------------------------------------------------------------------

struct Rec {
  // The defaults differ from the values that the accepted inputs supply, so a field still holding
  // its default was not read.
  std::string name = "missing";
  std::uint64_t n = 7;
  bool on = true;
};

// The order matters twice: it fixes the indices used in the switch of read_rec, and the positions
// of the fields in the array form.
constexpr std::array<std::string_view, 3> kRecKeys{"name", "n", "on"};

// The callback fills r field by field. The returned mask is only tested for failure, so absent
// fields keep their defaults.
std::expected<Rec, Error> read_rec(Node node) {
  Rec r;
  auto seen = read_record(node, "struct Rec", kRecKeys, [&](std::size_t i, Node v) -> std::expected<void, Error> {
    switch (i) {
      case 0: {
        auto s = read_string(v);
        if (!s) return std::unexpected(s.error());
        r.name = *s;
        return {};
      }
      case 1: {
        // 255 is what enforces the range; "u8" only appears in the message.
        auto u = read_unsigned(v, 255, "u8");
        if (!u) return std::unexpected(u.error());
        r.n = *u;
        return {};
      }
      default: {
        auto b = read_bool(v);
        if (!b) return std::unexpected(b.error());
        r.on = *b;
        return {};
      }
    }
  });
  if (!seen) return std::unexpected(seen.error());
  return r;
}

// The document stays alive until read_rec returns. The record owns a copy of its string, so it can
// outlive the document.
std::expected<Rec, Error> read_rec_text(std::string_view t) {
  auto d = Document::parse(t);
  if (!d) return std::unexpected(d.error());
  return read_rec(d->root());
}

TEST(JsonRecord, ObjectAndPositionalForms) {
  struct Case {
    const char* text;
    std::string name;
    std::uint64_t n;
    bool on;
  };
  // Keys match exactly, so "Name" is ignored like any unknown key. In the array form, missing
  // trailing elements leave the defaults in place.
  const Case cases[] = {
      {R"({})", "missing", 7, true},
      {R"({"n": 3, "extra": {"deep": [1, null]}, "Name": 5})", "missing", 3, true},
      {R"({"on": false, "name": "x"})", "x", 7, false},
      {R"(["a"])", "a", 7, true},
      {R"(["a", 255, false])", "a", 255, false},
      {R"([])", "missing", 7, true},
  };
  for (const Case& c : cases) {
    auto r = read_rec_text(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->name, c.name) << c.text;
    EXPECT_EQ(r->n, c.n) << c.text;
    EXPECT_EQ(r->on, c.on) << c.text;
  }
}

TEST(JsonRecord, Refusals) {
  struct Case {
    const char* text;
    const char* what;
  };
  // Whole floats such as 1.0 and 1e0 are refused for an integer field. A fourth element is one
  // more than the record has keys.
  const Case cases[] = {
      {R"({"n": 1, "n": 2})", "campo duplicado `n`"},
      {R"({"n": 256})", "valor inválido: entero fuera de rango, se esperaba un u8"},
      {R"({"n": -1})", "valor inválido: entero negativo, se esperaba un u8"},
      {R"({"n": 1.0})", "tipo inválido: número con decimales, se esperaba un u8"},
      {R"({"n": 1e0})", "tipo inválido: número con decimales, se esperaba un u8"},
      {R"({"n": "1"})", "tipo inválido: texto, se esperaba un u8"},
      {R"({"name": null})", "tipo inválido: null, se esperaba un texto"},
      {R"({"on": 1})", "tipo inválido: entero sin signo, se esperaba un booleano"},
      {R"(["a", 1, true, 4])", "longitud inválida 4, se esperaba struct Rec con a lo sumo 3 elementos"},
      {R"(null)", "tipo inválido: null, se esperaba struct Rec"},
      {R"("x")", "tipo inválido: texto, se esperaba struct Rec"},
  };
  for (const Case& c : cases) {
    auto r = read_rec_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().what, c.what) << c.text;
    // These records are read from a document, so each error must carry a place.
    EXPECT_TRUE(r.error().where) << c.text;
  }
  // Unknown keys may repeat: only the record's own keys are checked.
  EXPECT_TRUE(read_rec_text(R"({"x": 1, "x": 2})"));
}

TEST(JsonRecord, ValueReadingSeesNoDuplicatesAndNoPositions) {
  // Folding into a Value has already dropped n = 1, so the record is accepted, although the same
  // text read as a document is refused as a duplicate.
  Value v = *parse(R"({"n": 1, "n": 2})");
  auto r = read_rec(Node(v));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->n, 2u);
  auto bad = read_rec(Node(*parse(R"({"n": true})")));
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().where);
}

TEST(JsonRecord, ListsAndMaps) {
  auto d = Document::parse(R"({"m": {"b": "1", "a": "2", "b": "3"}, "l": [1, 2], "bad": [1, -2], "s": ["x", 1]})");
  ASSERT_TRUE(d);
  // Members come in document order, so indices 0 to 3 are m, l, bad and s.
  auto ms = d->root().members();
  auto m = read_string_map(ms[0].value);
  ASSERT_TRUE(m);
  // A map accepts the repeated key b and keeps the later value, unlike a record, which refuses
  // repeated fields.
  EXPECT_EQ(m->at("b"), "3");
  EXPECT_EQ(m->size(), 2u);
  EXPECT_EQ(*read_unsigned_list(ms[1].value), (std::vector<std::uint64_t>{1, 2}));
  // One bad element fails the whole list: -2 here, and the number 1 among strings in the next
  // check.
  EXPECT_FALSE(read_unsigned_list(ms[2].value));
  EXPECT_FALSE(read_string_list(ms[3].value));
  EXPECT_FALSE(read_bool_map(ms[0].value));
  EXPECT_FALSE(read_string_map(ms[1].value));
}

TEST(JsonRecord, FloatFieldsTakeAnyNumberButNotNull) {
  Value v = *parse(R"([3, -2, 0.25, null])");
  auto e = Node(v).elements();
  EXPECT_EQ(*read_f64(e[0]), 3.0);
  EXPECT_EQ(*read_f64(e[1]), -2.0);
  EXPECT_EQ(*read_f64(e[2]), 0.25);
  // Null is not taken as a missing number or as NaN; it is an error.
  EXPECT_FALSE(read_f64(e[3]));
}

}  // namespace
