// The table-driven tokenizer and the tokenizers of data and markup formats. Every rule works
// on one line decoded to chars, so positions are char columns.
#include "quandor_widget_text_editor_core/sintaxis.hpp"

#include <platform/unicode.hpp>

#include <string>

namespace quandor_widget_text_editor_core::sintaxis {

namespace {

namespace uni = platform::unicode;
using K = TokenKind;

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char32_t c) { return ascii_letter(c) || ascii_digit(c); }
bool hex_digit(char32_t c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Code points 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. The ASCII
// branch here and in the helpers below avoids the Unicode lookup for common text.
bool space(char32_t c) { return c < 128 ? (c == ' ' || (c >= 9 && c <= 13)) : uni::is_white_space(c); }
bool letter(char32_t c) { return c < 128 ? ascii_letter(c) : uni::is_alphabetic(c); }
bool letter_or_digit(char32_t c) { return c < 128 ? ascii_alnum(c) : uni::is_alphanumeric(c); }
bool capital(char32_t c) { return c < 128 ? (c >= 'A' && c <= 'Z') : uni::is_uppercase(c); }
bool contains(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }

// One line of the text as chars; the buffer is reused from line to line.
class Line {
 public:
  // The returned view points into buf_, so the next call overwrites it. Callers must finish with
  // one line before loading another, and keep only columns, not the view.
  std::u32string_view cargar(std::string_view bytes) {
    buf_.clear();
    bool ascii = true;
    // One pass finds out whether each byte is below 0x80. If so, bytes and chars match one to one
    // and can be widened directly; otherwise the line goes through the UTF-8 decoder and columns
    // differ from byte offsets.
    for (unsigned char b : bytes) ascii &= b < 0x80;
    if (ascii) {
      buf_.resize(bytes.size());
      for (std::size_t i = 0; i < bytes.size(); ++i) buf_[i] = static_cast<unsigned char>(bytes[i]);
    } else {
      buf_ = uni::decode(bytes);
    }
    return buf_;
  }

 private:
  std::u32string buf_;
};

// Needs i <= l.size(): the subtraction is unsigned and would wrap beyond that. At i == l.size()
// the answer is false for a non-empty p.
bool begins_with(std::u32string_view l, std::size_t i, std::u32string_view p) {
  return l.size() - i >= p.size() && l.compare(i, p.size(), p) == 0;
}

// A quoted string from the opening quote at i: through the next unescaped same quote, or to
// the end of the line when unclosed. Gives the end column.
std::size_t end_of_chain(std::u32string_view l, std::size_t i) {
  const char32_t q = l[i];
  std::size_t j = i + 1;
  while (j < l.size()) {
    if (l[j] == '\\') {
      // Skips the backslash together with the char it escapes, so in "a\"b" the middle quote does
      // not close. A backslash at the line's end takes j past l.size(); the loop then stops and
      // the final return still gives l.size().
      j += 2;
      continue;
    }
    if (l[j] == q) return j + 1;
    ++j;
  }
  return l.size();
}

// Gives l.size() for an empty or blank line, which callers compare with n to detect that case.
std::size_t first_non_space(std::u32string_view l) {
  std::size_t i = 0;
  while (i < l.size() && space(l[i])) ++i;
  return i;
}

// The next char other than U+0020 after column j, or 0 when none.
char32_t next_after_spaces(std::u32string_view l, std::size_t j) {
  while (j < l.size() && l[j] == ' ') ++j;
  return j < l.size() ? l[j] : 0;
}

// Calls f once per line, in text order, and stores one span list for each. Tokenizers that carry
// state between lines rely on that order, with flags their lambda captures by reference. The view
// given to f is overwritten by the next line.
template <class F>
LineSpans por_lineas(std::string_view text, F&& f) {
  LineSpans out;
  Line linea;
  for (std::string_view bytes : iterate_lines(text)) out.push_back(f(linea.cargar(bytes)));
  return out;
}

}  // namespace

// Finds needle at or after start and gives its column counted from the start of the line, not from
// start. An empty needle is never found.
std::optional<std::size_t> buscar(std::u32string_view line, std::size_t start, std::u32string_view needle) {
  const std::size_t n = needle.size(), len = line.size();
  // n > len must be tested before len - n, which is unsigned. With len 5 and n 2 the last start
  // that can match is 3.
  if (n == 0 || n > len || start > len - n) return std::nullopt;
  const std::size_t p = line.find(needle, start);
  if (p == std::u32string_view::npos) return std::nullopt;
  return p;
}

// Compares table bytes with chars one by one, so it fits ASCII table words; a UTF-8 word with
// multibyte chars has more bytes than chars and fails the size test. With ignora_mayusculas both
// sides are folded, but just for A to Z.
bool clasificar(std::u32string_view word, std::span<const std::string_view> list, bool ignora_mayusculas) {
  auto lower = [](char32_t c) -> char32_t { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::string_view w : list) {
    if (w.size() != word.size()) continue;
    std::size_t i = 0;
    if (ignora_mayusculas) {
      while (i < w.size() && lower(static_cast<unsigned char>(w[i])) == lower(word[i])) ++i;
    } else {
      while (i < w.size() && static_cast<unsigned char>(w[i]) == word[i]) ++i;
    }
    if (i == w.size()) return true;
  }
  return false;
}

bool inicio_ident(char32_t c, std::u32string_view inicio_extra) {
  return c == '_' || letter(c) || contains(inicio_extra, c);
}

// The extra start chars are accepted inside a name too, so a table lists a char such as '$' once
// and still gets `a$b` as one word.
bool cuerpo_ident(char32_t c, const Sintaxis& s) {
  return c == '_' || letter_or_digit(c) || contains(s.cuerpo_extra, c) || contains(s.inicio_extra, c);
}

namespace {

// What a line leaves open for the next: a block comment or a triple-quoted string.
enum class Open { None, Block, Triple };
// Lives for one tokenizar call and passes from line to line. triple_quote has a meaning only while
// open is Triple; it keeps ''' from closing a string opened with """.
struct Carry {
  Open open = Open::None;
  char32_t triple_quote = 0;
};

// Whether a token step took its token (go on), took the rest of the line (stop) or did not apply.
enum class Step { Miss, Next, Stop };

// Closes what the previous line left open: where the line's own tokens start, or nothing when
// the whole line stays inside it.
std::optional<std::size_t> close_carry(std::u32string_view l, const Sintaxis& s, Carry& c, std::vector<Span>& sp) {
  // With nothing open, the line's own tokens start at column 0 and no span is added.
  if (c.open == Open::None) return 0;
  const bool block = c.open == Open::Block;
  const char32_t q3[3] = {c.triple_quote, c.triple_quote, c.triple_quote};
  // Reading s.bloque without a check relies on scan_comment, which sets Open::Block only when the
  // table has a block pair. The same table must therefore serve all lines that share a Carry. q3
  // has no terminator, hence the explicit length 3.
  const std::u32string_view end = block ? s.bloque->second : std::u32string_view{q3, 3};
  const auto p = buscar(l, 0, end);
  // The carry stays as it was, so the next line is searched for the same closer.
  if (!p) return std::nullopt;
  const std::size_t i = *p + end.size();
  sp.push_back({0, i, block ? K::Comment : K::String});
  c.open = Open::None;
  return i;
}

// On Next, i has moved past the comment; on Stop the span already reaches the line's end and i is
// left alone, since the caller returns at once.
Step scan_comment(std::u32string_view l, std::size_t& i, const Sintaxis& s, Carry& c, std::vector<Span>& sp) {
  const std::size_t n = l.size();
  // Block openers go before line prefixes because one can begin with the other: Lua's `--[[`
  // starts with `--`, and would otherwise be taken as a comment to the end of the line.
  if (s.bloque && begins_with(l, i, s.bloque->first)) {
    const auto p = buscar(l, i + s.bloque->first.size(), s.bloque->second);
    if (p) {
      const std::size_t e = *p + s.bloque->second.size();
      sp.push_back({i, e, K::Comment});
      i = e;
      return Step::Next;
    }
    sp.push_back({i, n, K::Comment});
    c.open = Open::Block;
    return Step::Stop;
  }
  for (std::u32string_view pre : s.comentario_linea) {
    if (begins_with(l, i, pre)) {
      sp.push_back({i, n, K::Comment});
      return Step::Stop;
    }
  }
  return Step::Miss;
}

Step scan_string(std::u32string_view l, std::size_t& i, const Sintaxis& s, Carry& c, std::vector<Span>& sp) {
  const std::size_t n = l.size();
  const char32_t q = l[i];
  if (!contains(s.comillas, q)) return Step::Miss;
  // Three equal quotes are tested before the single quote; otherwise `"""` would read as an empty
  // string followed by a new opening quote.
  if (s.triple_comilla && i + 2 < n && l[i + 1] == q && l[i + 2] == q) {
    const char32_t q3[3] = {q, q, q};
    // For `"""a"""` the search from column 3 finds the closer at 4, and the span ends at 7.
    // Backslashes have no effect on this search.
    const auto p = buscar(l, i + 3, {q3, 3});
    if (p) {
      sp.push_back({i, *p + 3, K::String});
      i = *p + 3;
      return Step::Next;
    }
    sp.push_back({i, n, K::String});
    c.open = Open::Triple;
    c.triple_quote = q;
    return Step::Stop;
  }
  // An ordinary string stops at the line's end when unclosed and leaves the carry untouched, so
  // the next line starts fresh.
  const std::size_t e = end_of_chain(l, i);
  sp.push_back({i, e, K::String});
  i = e;
  return Step::Next;
}

// A number: a digit, or a point before a digit that does not follow a word; then letters,
// digits, underscores and single points (a range's ".." ends it).
Step scan_number(std::u32string_view l, std::size_t& i, std::vector<Span>& sp) {
  const std::size_t n = l.size();
  const char32_t c = l[i];
  // `.5` at the start of a line or after a space is a number, while in `x.5` the point follows a
  // word and is left to become an operator.
  if (!(ascii_digit(c) || (c == '.' && i + 1 < n && ascii_digit(l[i + 1]) &&
                           (i == 0 || !(letter_or_digit(l[i - 1]) || l[i - 1] == '_')))))
    return Step::Miss;
  std::size_t j = i;
  while (j < n) {
    const char32_t d = l[j];
    // Letters are taken without checking the base or suffix, so `0xFF` and `10u8` are single
    // tokens. A sign ends the number: `1e-5` gives `1e`, then `-`, then `5`.
    if (ascii_alnum(d) || d == '_') {
      ++j;
    } else if (d == '.') {
      // In `1..10` the first number stops after the 1, because the char after the point is another
      // point. In `1.5` the point is followed by a digit and taken.
      if (j + 1 < n && l[j + 1] == '.') break;
      ++j;
    } else {
      break;
    }
  }
  sp.push_back({i, j, K::Number});
  i = j;
  return Step::Next;
}

// The tests run in order of priority. The word lists come first, so `if (` stays a keyword and is
// not seen as a call; the call test precedes the capital test, so `Foo(x)` is Function and a bare
// `Foo` can be Type. Named constants share the Number kind.
K word_kind(std::u32string_view l, std::size_t i, std::size_t j, const Sintaxis& s) {
  const std::u32string_view w = l.substr(i, j - i);
  if (clasificar(w, s.palabras_clave, s.ignora_mayusculas)) return K::Keyword;
  if (clasificar(w, s.tipos, s.ignora_mayusculas)) return K::Type;
  if (clasificar(w, s.constantes, s.ignora_mayusculas)) return K::Number;
  // Spaces may stand between the name and the parenthesis, as in `f (x)`, but a tab there prevents
  // the match.
  if (j < l.size() && next_after_spaces(l, j) == '(') return K::Function;
  if (s.mayuscula_es_tipo && capital(l[i])) return K::Type;
  return K::Identifier;
}

// A sigil's name, a directive at the line's start, or a word.
Step scan_word(std::u32string_view l, std::size_t& i, const Sintaxis& s, bool line_start, std::vector<Span>& sp) {
  const std::size_t n = l.size();
  const char32_t c = l[i];
  std::size_t j = i + 1;
  // The sigil counts only with a name start right after it. `@name` becomes one Function span; a
  // lone `@` falls through to the later branches and may end up as an operator.
  if (contains(s.sigilos, c) && i + 1 < n && inicio_ident(l[i + 1], s.inicio_extra)) {
    while (j < n && cuerpo_ident(l[j], s)) ++j;
    sp.push_back({i, j, K::Function});
  } else if (s.directivas && line_start && c == '#') {
    while (j < n && ascii_letter(l[j])) ++j;
    sp.push_back({i, j, K::Keyword});
  } else if (inicio_ident(c, s.inicio_extra)) {
    while (j < n && cuerpo_ident(l[j], s)) ++j;
    sp.push_back({i, j, word_kind(l, i, j, s)});
  } else {
    return Step::Miss;
  }
  i = j;
  return Step::Next;
}

// The tokens of one line from i on; a block comment or triple string left open goes to `c`.
void scan_line(std::u32string_view l, std::size_t i, const Sintaxis& s, Carry& c, std::vector<Span>& sp) {
  const std::size_t n = l.size();
  // Spaces, comments, strings and numbers leave this true; a word or a single-char token clears
  // it. A directive is therefore still recognized after indentation or after a block comment
  // closed on the same line.
  bool line_start = true;
  while (i < n) {
    if (space(l[i])) {
      std::size_t j = i + 1;
      while (j < n && space(l[j])) ++j;
      sp.push_back({i, j, K::Plain});
      i = j;
      continue;
    }
    // The order matters. Comments go first because their openers may be chars that a later step
    // would take, such as the '/' operator or a quote. Numbers go before words so that `.5` is a
    // number even where '.' may start a name.
    Step st = scan_comment(l, i, s, c, sp);
    if (st == Step::Miss) st = scan_string(l, i, s, c, sp);
    if (st == Step::Miss) st = scan_number(l, i, sp);
    if (st == Step::Miss && scan_word(l, i, s, line_start, sp) == Step::Next) {
      line_start = false;
      continue;
    }
    if (st == Step::Stop) return;
    if (st == Step::Next) continue;
    // Whatever no step accepted takes exactly one char. Since each branch moves i forward or
    // returns, the loop ends on any input.
    sp.push_back({i, i + 1, contains(U"()[]{},;", l[i]) ? K::Punctuation : K::Operator});
    line_start = false;
    ++i;
  }
}

}  // namespace

// The carry and both buffers live across the loop, so lines must be handled in order: what a line
// means can depend on a comment or string opened far above it.
LineSpans tokenizar(std::string_view text, const Sintaxis& s) {
  Carry carry;
  LineSpans out;
  Line linea;
  std::vector<Span> sp;
  for (std::string_view bytes : iterate_lines(text)) {
    const std::u32string_view l = linea.cargar(bytes);
    sp.clear();
    // This kind is used only when close_carry finds no closer, which can happen only while
    // something is open, so String here stands for Open::Triple.
    const K open_kind = carry.open == Open::Block ? K::Comment : K::String;
    const auto start = close_carry(l, s, carry, sp);
    if (!start) {
      out.push_back({{0, l.size(), open_kind}});
      continue;
    }
    scan_line(l, *start, s, carry, sp);
    out.push_back(fill_gaps(sp, l.size()));
  }
  return out;
}

namespace {

// Turns the spans of `from` whose next non-space char is ':' into Function (keys and fields).
LineSpans mark_keys(std::string_view text, LineSpans spans, TokenKind from) {
  Line linea;
  const auto lines = iterate_lines(text);
  for (std::size_t r = 0; r < lines.size() && r < spans.size(); ++r) {
    // Lines without a candidate span are skipped, which spares decoding them a second time.
    bool any = false;
    for (const Span& s : spans[r]) any |= s.kind == from;
    if (!any) continue;
    // Span columns count chars, so the bytes must be decoded again before s.end can index the
    // line.
    const std::u32string_view l = linea.cargar(lines[r]);
    for (Span& s : spans[r])
      if (s.kind == from && next_after_spaces(l, s.end) == ':') s.kind = K::Function;
  }
  return spans;
}

}  // namespace

// In `{"a": "b"}` the first string ends at column 4, where the ':' stands, and becomes Function;
// the second is followed by '}' and stays String.
LineSpans json(std::string_view text) { return mark_keys(text, tokenizar(text, JSON), K::String); }
// Field names come out of the table as Identifier, so only those are candidates. Words given
// another kind, such as capitalized ones marked Type, keep it even before a colon.
LineSpans ron(std::string_view text) { return mark_keys(text, tokenizar(text, RON), K::Identifier); }

// Scans from i to the line's end and returns an empty list when i is already there. Chars without
// a rule, such as spaces, get no span; the caller passes the result to fill_gaps.
std::vector<Span> valor_toml(std::u32string_view l, std::size_t i) {
  std::vector<Span> sp;
  const std::size_t n = l.size();
  while (i < n) {
    const char32_t c = l[i];
    if (c == '"' || c == '\'') {
      const std::size_t e = end_of_chain(l, i);
      sp.push_back({i, e, K::String});
      i = e;
    } else if (c == '#') {
      sp.push_back({i, n, K::Comment});
      break;
    } else if (ascii_digit(c)) {
      // The extra chars keep times and exponents whole: `07:32:00` and `1e-5` are one token each.
      std::size_t j = i + 1;
      while (j < n && (ascii_alnum(l[j]) || contains(U"+-.:", l[j]))) ++j;
      sp.push_back({i, j, K::Number});
      i = j;
    } else if (letter(c)) {
      std::size_t j = i + 1;
      while (j < n && (letter_or_digit(l[j]) || l[j] == '_' || l[j] == '-')) ++j;
      const std::u32string_view w = l.substr(i, j - i);
      // The whole word is compared, so `true` is a constant and `true-ish` an identifier.
      sp.push_back({i, j, w == U"true" || w == U"false" ? K::Number : K::Identifier});
      i = j;
    } else if (contains(U"[]{},", c)) {
      sp.push_back({i, i + 1, K::Punctuation});
      ++i;
    } else {
      ++i;
    }
  }
  return sp;
}

// The first non-space char picks the line's form: comment, section header, or key and value. With
// ini set, ';' also opens a comment, but only in that first position.
LineSpans toml(std::string_view text, bool ini) {
  return por_lineas(text, [ini](std::u32string_view l) -> std::vector<Span> {
    const std::size_t n = l.size();
    const std::size_t f = first_non_space(l);
    if (f == n) return {{0, n, K::Plain}};
    std::vector<Span> sp;
    if (l[f] == '#' || (ini && l[f] == ';')) {
      sp.push_back({f, n, K::Comment});
    } else if (l[f] == '[') {
      const auto p = buscar(l, f, U"]");
      // The header runs through the first ']'. Without one it takes the line, and valor_toml then
      // starts at n and adds nothing.
      const std::size_t e = p ? *p + 1 : n;
      sp.push_back({f, e, K::Type});
      auto v = valor_toml(l, e);
      sp.insert(sp.end(), v.begin(), v.end());
    } else if (const std::size_t eq = l.find('='); eq != std::u32string_view::npos) {
      // The key span starts at 0 and ends at the first '=', so it includes the indentation and the
      // spaces around the key. Later '=' signs belong to the value, as in `a = "x=y"`.
      sp.push_back({0, eq, K::Function});
      sp.push_back({eq, eq + 1, K::Operator});
      auto v = valor_toml(l, eq + 1);
      sp.insert(sp.end(), v.begin(), v.end());
    } else {
      // A line with no '=' is read as a value from column 0, which covers the inner lines of an
      // array written over several lines.
      sp = valor_toml(l, 0);
    }
    return fill_gaps(sp, n);
  });
}

LineSpans yaml(std::string_view text) {
  return por_lineas(text, [](std::u32string_view l) -> std::vector<Span> {
    const std::size_t n = l.size();
    std::size_t i = first_non_space(l);
    if (i == n) return {{0, n, K::Plain}};
    std::vector<Span> sp;
    if (l[i] == '#') {
      sp.push_back({i, n, K::Comment});
      return fill_gaps(sp, n);
    }
    // A dash is a list mark only before a space or at the line's end, so `-5` and `---` are left
    // for later steps. The loop takes nested marks such as `- - a`.
    while (i < n && l[i] == '-' && (i + 1 == n || l[i + 1] == ' ')) {
      sp.push_back({i, i + 1, K::Punctuation});
      ++i;
      while (i < n && l[i] == ' ') ++i;
    }
    if (i == n) return fill_gaps(sp, n);
    // Document marks, three dashes or three points, take the rest of the line with them.
    if ((l[i] == '-' || l[i] == '.') && i + 2 < n && l[i + 1] == l[i] && l[i + 2] == l[i]) {
      sp.push_back({i, n, K::Punctuation});
      return fill_gaps(sp, n);
    }
    std::size_t v = i;
    for (std::size_t k = i; k < n; ++k) {
      if (l[k] == ':' && (k + 1 == n || l[k + 1] == ' ' || l[k + 1] == '\t')) {
        sp.push_back({i, k, K::Function});
        sp.push_back({k, k + 1, K::Operator});
        v = k + 1;
        break;
      }
    }
    for (std::size_t j = v; j < n;) {
      const char32_t c = l[j];
      if (c == '"' || c == '\'') {
        const std::size_t e = end_of_chain(l, j);
        sp.push_back({j, e, K::String});
        j = e;
      } else if (c == '#') {
        // A '#' opens a comment only at column 0 or after white space, so `a#b` has none.
        if (j == 0 || space(l[j - 1])) {
          sp.push_back({j, n, K::Comment});
          break;
        }
        ++j;
      } else if (c == '&' || c == '*') {
        std::size_t e = j + 1;
        while (e < n && (letter_or_digit(l[e]) || l[e] == '_' || l[e] == '-')) ++e;
        sp.push_back({j, e, K::Type});
        j = e;
      } else if (ascii_digit(c)) {
        std::size_t e = j + 1;
        while (e < n && (ascii_alnum(l[e]) || contains(U"-.:", l[e]))) ++e;
        sp.push_back({j, e, K::Number});
        j = e;
      } else if (letter(c)) {
        std::size_t e = j + 1;
        while (e < n && (letter_or_digit(l[e]) || contains(U"-._", l[e]))) ++e;
        const std::u32string_view w = l.substr(j, e - j);
        // Because the word also takes '-', '.' and '_', `no-cache` is one plain word and its `no`
        // is not marked. The comparison is case-sensitive.
        const bool constant = w == U"true" || w == U"false" || w == U"null" || w == U"yes" ||
                               w == U"no" || w == U"on" || w == U"off";
        sp.push_back({j, e, constant ? K::Number : K::Plain});
        j = e;
      } else if (c == '~' && (j == v || space(l[j - 1])) && (j + 1 == n || space(l[j + 1]))) {
        // The null written as a lone tilde.
        sp.push_back({j, j + 1, K::Number});
        ++j;
      } else {
        ++j;
      }
    }
    return fill_gaps(sp, n);
  });
}

LineSpans markdown(std::string_view text) {
  // Outlives the lambda's calls, so it tells each line whether it lies inside a fenced block.
  bool fence = false;
  return por_lineas(text, [&fence](std::u32string_view l) -> std::vector<Span> {
    const std::size_t n = l.size();
    const std::size_t f = first_non_space(l);
    // Tested before the fence flag is consulted, since the closing line of a block must be seen
    // while fence is still true.
    if (f < n && (l[f] == '`' || l[f] == '~') && f + 2 < n && l[f + 1] == l[f] && l[f + 2] == l[f]) {
      fence = !fence;
      return {{0, n, K::Comment}};
    }
    if (fence) return {{0, n, K::String}};
    if (f == n) return {{0, n, K::Plain}};
    const char32_t c = l[f];
    if (c == '>') return {{0, n, K::Comment}};
    if (c == '#') return {{0, n, K::Keyword}};
    if (n - f >= 3 && contains(U"*-=_", c)) {
      bool dash = true;
      // Accepts only c and white space from f on. This runs before the list test, so `- - -` is a
      // rule and not a bullet.
      for (std::size_t k = f; k < n && dash; ++k) dash = l[k] == c || space(l[k]);
      if (dash) return {{0, n, K::Punctuation}};
    }
    std::vector<Span> sp;
    std::size_t i = f;
    // The space after the mark separates a bullet from emphasis such as `*a*`.
    if (contains(U"*+-", c) && f + 1 < n && l[f + 1] == ' ') {
      sp.push_back({f, f + 1, K::Punctuation});
      i = f + 1;
    } else {
      std::size_t j = f;
      while (j < n && ascii_digit(l[j])) ++j;
      // Needs at least one digit before the point or parenthesis, so `12) x` marks columns 0 to 3
      // and a line starting with ')' marks nothing.
      if (j > f && j < n && (l[j] == '.' || l[j] == ')')) {
        sp.push_back({f, j + 1, K::Punctuation});
        i = j + 1;
      }
    }
    while (i < n) {
      const char32_t d = l[i];
      if (d == '*' || d == '_') {
        const char32_t dd[2] = {d, d};
        // A doubled mark is searched for as a pair: in `**a**` the closer is found at 3 and the
        // span ends at 5. When no closer exists i moves one char, so in `**a*` the second star is
        // tried again and pairs with the last one.
        const std::size_t len = i + 1 < n && l[i + 1] == d ? 2 : 1;
        const auto p = buscar(l, i + len, {dd, len});
        if (p) {
          sp.push_back({i, *p + len, K::Type});
          i = *p + len;
        } else {
          ++i;
        }
      } else if (d == '[') {
        const auto p = buscar(l, i + 1, U"]");
        if (!p) {
          ++i;
          continue;
        }
        sp.push_back({i, *p + 1, K::Function});
        i = *p + 1;
        // The target counts only directly after the ']'. In `[a](b)` the text spans 0 to 3 and the
        // target 3 to 6; an unclosed target runs to the line's end.
        if (i < n && l[i] == '(') {
          const auto q = buscar(l, i, U")");
          const std::size_t e = q ? *q + 1 : n;
          sp.push_back({i, e, K::String});
          i = e;
        }
      } else if (d == '`') {
        const auto p = buscar(l, i + 1, U"`");
        const std::size_t e = p ? *p + 1 : n;
        sp.push_back({i, e, K::String});
        i = e;
      } else if (d == '|') {
        sp.push_back({i, i + 1, K::Punctuation});
        ++i;
      } else {
        ++i;
      }
    }
    return fill_gaps(sp, n);
  });
}

LineSpans marcado(std::string_view text) {
  // Both flags survive line ends, so comments and tags may span several lines. comment is tested
  // first in the loop and hides everything up to its closer.
  bool comment = false, etiqueta = false;
  return por_lineas(text, [&](std::u32string_view l) -> std::vector<Span> {
    const std::size_t n = l.size();
    std::vector<Span> sp;
    std::size_t i = 0;
    while (i < n) {
      if (comment) {
        const auto p = buscar(l, i, U"-->");
        const std::size_t e = p ? *p + 3 : n;
        sp.push_back({i, e, K::Comment});
        comment = !p;
        i = e;
        continue;
      }
      const char32_t c = l[i];
      if (etiqueta) {
        if (c == '"' || c == '\'') {
          const std::size_t e = end_of_chain(l, i);
          // Quoted values are taken whole, so a '>' inside one does not close the tag.
          sp.push_back({i, e, K::String});
          i = e;
        } else if (c == '/' || c == '=') {
          sp.push_back({i, i + 1, K::Operator});
          ++i;
        } else if (c == '>') {
          sp.push_back({i, i + 1, K::Punctuation});
          etiqueta = false;
          ++i;
        } else if (c == '_' || letter(c)) {
          std::size_t e = i + 1;
          while (e < n && (letter_or_digit(l[e]) || contains(U"-:_", l[e]))) ++e;
          sp.push_back({i, e, K::Function});
          i = e;
        } else {
          ++i;
        }
        continue;
      }
      if (c == '&') {
        // Looks for ';' at most 11 columns after the '&', which allows 10 chars between them.
        // `&amp;` stops at column 4 and gives a span of 5; without a near ';' the '&' is ordinary
        // text.
        std::size_t k = i + 1;
        while (k < n && k <= i + 11 && l[k] != ';') ++k;
        if (k < n && k <= i + 11) {
          sp.push_back({i, k + 1, K::Number});
          i = k + 1;
        } else {
          ++i;
        }
      } else if (c == '<') {
        if (begins_with(l, i + 1, U"!--")) {
          comment = true;  // the search for its end starts at the '<'
          continue;
        }
        // The opener is two chars for `</`, `<?` and `<!`. `</p>` gives punctuation 0 to 2,
        // keyword 2 to 3 and, through the etiqueta branch, punctuation 3 to 4.
        const std::size_t p = i + 1 < n && contains(U"/?!", l[i + 1]) ? 2 : 1;
        sp.push_back({i, i + p, K::Punctuation});
        i += p;
        std::size_t e = i;
        while (e < n && (letter_or_digit(l[e]) || contains(U"-:_", l[e]))) ++e;
        if (e > i) sp.push_back({i, e, K::Keyword});
        i = e;
        etiqueta = true;
      } else {
        ++i;
      }
    }
    return fill_gaps(sp, n);
  });
}

LineSpans css(std::string_view text) {
  bool comment = false, bloque = false;
  return por_lineas(text, [&](std::u32string_view l) -> std::vector<Span> {
    const std::size_t n = l.size();
    std::vector<Span> sp;
    std::size_t i = 0;
    // Adds a comment span from desde through the closer found from search on, or to the line's
    // end, and updates both comment and i. The two arguments differ only when the opener is on
    // this line.
    auto cerrar = [&](std::size_t desde, std::size_t search) {
      const auto p = buscar(l, search, U"*/");
      const std::size_t e = p ? *p + 2 : n;
      sp.push_back({desde, e, K::Comment});
      comment = !p;
      i = e;
    };
    while (i < n) {
      if (comment) {
        cerrar(i, i);
        continue;
      }
      const char32_t c = l[i];
      const char32_t d = i + 1 < n ? l[i + 1] : 0;
      if (c == '/' && d == '*') {
        // The close is searched after the opener, so "/*/" does not close itself.
        cerrar(i, i + 2);
      } else if (c == '"' || c == '\'') {
        const std::size_t e = end_of_chain(l, i);
        sp.push_back({i, e, K::String});
        i = e;
      } else if (c == '#' && bloque && hex_digit(d)) {
        std::size_t e = i + 1;
        while (e < n && hex_digit(l[e])) ++e;
        sp.push_back({i, e, K::Number});
        i = e;
      } else if (c == '/' && d == '/') {
        sp.push_back({i, n, K::Comment});
        i = n;
      } else if (c == '@') {
        std::size_t e = i + 1;
        while (e < n && (letter_or_digit(l[e]) || l[e] == '-')) ++e;
        sp.push_back({i, e, K::Keyword});
        i = e;
      } else if (c == '{' || c == '}') {
        sp.push_back({i, i + 1, K::Punctuation});
        bloque = c == '{';
        ++i;
      } else if (ascii_digit(c)) {
        std::size_t e = i + 1;
        while (e < n && (ascii_alnum(l[e]) || l[e] == '%' || l[e] == '.')) ++e;
        sp.push_back({i, e, K::Number});
        i = e;
      } else if (letter(c) || contains(U"#$-.", c)) {
        std::size_t e = i + 1;
        while (e < n && (letter_or_digit(l[e]) || contains(U"#$-._", l[e]))) ++e;
        K kind;
        // Outside braces a word is part of a selector. Inside, in `color: red;`, `color` is
        // followed by ':' and becomes Function, while `red` is Identifier.
        if (!bloque) kind = K::Type;
        else if (e < n && next_after_spaces(l, e) == ':') kind = K::Function;
        else kind = K::Identifier;
        sp.push_back({i, e, kind});
        i = e;
      } else if (c == ':' || c == ';' || c == ',') {
        sp.push_back({i, i + 1, K::Punctuation});
        ++i;
      } else {
        ++i;
      }
    }
    return fill_gaps(sp, n);
  });
}

LineSpans diff(std::string_view text) {
  return por_lineas(text, [](std::u32string_view l) -> std::vector<Span> {
    K kind = K::Plain;
    // The three-char marks are tested before the single '+' and '-', which would otherwise claim
    // the file header lines.
    if (l.starts_with(U"+++") || l.starts_with(U"---")) kind = K::Keyword;
    else if (l.starts_with(U"@@")) kind = K::Function;
    else if (l.starts_with(U"+")) kind = K::String;
    else if (l.starts_with(U"-")) kind = K::Number;
    else if (l.starts_with(U"diff ") || l.starts_with(U"index ")) kind = K::Type;
    return {{0, l.size(), kind}};
  });
}

LineSpans wat(std::string_view text) {
  static constexpr std::u32string_view kKeywords[] = {
      U"module", U"func", U"param", U"result", U"local", U"import", U"export", U"memory", U"data",
      U"table", U"elem", U"type", U"global", U"start", U"block", U"loop", U"if", U"then", U"else",
      U"end", U"br", U"br_if", U"br_table", U"return", U"call", U"call_indirect"};
  static constexpr std::u32string_view kTypes[] = {U"i32", U"i64", U"f32", U"f64", U"v128",
                                                   U"funcref", U"externref", U"anyref"};
  // The set contains '.', so `i32.add` is read as one word instead of the type `i32` and a
  // remainder.
  auto idchar = [](char32_t c) { return ascii_alnum(c) || contains(U"!#$%&'*+-./:<=>?@\\^_|~`", c); };
  auto en = [](std::u32string_view w, const auto& lista) {
    for (std::u32string_view x : lista)
      if (x == w) return true;
    return false;
  };
  return por_lineas(text, [&](std::u32string_view l) -> std::vector<Span> {
    const std::size_t n = l.size();
    std::vector<Span> sp;
    std::size_t i = 0;
    while (i < n) {
      const char32_t c = l[i];
      const char32_t d = i + 1 < n ? l[i + 1] : 0;
      // Each branch starts with a one-char token and may extend e; the shared i = e below then
      // always moves forward.
      std::size_t e = i + 1;
      if (space(c)) {
        while (e < n && space(l[e])) ++e;
        sp.push_back({i, e, K::Plain});
      } else if (c == '"') {
        e = end_of_chain(l, i);
        sp.push_back({i, e, K::String});
      } else if (c == '$') {
        while (e < n && idchar(l[e])) ++e;
        sp.push_back({i, e, K::Identifier});
      } else if (c == '(' || c == ')') {
        sp.push_back({i, e, K::Punctuation});
      } else if (ascii_digit(c) || (c == '-' && ascii_digit(d))) {
        while (e < n && (hex_digit(l[e]) || l[e] == '.' || l[e] == 'x')) ++e;
        sp.push_back({i, e, K::Number});
      } else if (c == ';' && d == ';') {
        sp.push_back({i, n, K::Comment});
        break;
      } else if (c == '_' || ascii_letter(c)) {
        while (e < n && idchar(l[e])) ++e;
        const std::u32string_view w = l.substr(i, e - i);
        K kind = K::Identifier;
        // Whole words are compared, so `local` is a keyword while `local.get` matches neither list
        // and becomes Function through its point.
        if (en(w, kKeywords)) kind = K::Keyword;
        else if (en(w, kTypes)) kind = K::Type;
        else if (w.find('.') != std::u32string_view::npos) kind = K::Function;
        sp.push_back({i, e, kind});
      } else {
        sp.push_back({i, e, K::Operator});
      }
      i = e;
    }
    return fill_gaps(sp, n);
  });
}

}  // namespace quandor_widget_text_editor_core::sintaxis
