// Recursive-descent parser for Fluent 1.0 resources. An entry that fails to parse becomes
// junk: it is skipped up to the next line that can start an entry, with one error.
#include "ast.hpp"
#include "platform/unicode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform::fluent::detail {
namespace {

// Outside 0 to 255, the range at() gives for real bytes, so it cannot be mistaken for input.
constexpr int kEof = -1;

// Thrown by fail and caught in run, which abandons the entry being parsed. pos is a byte offset,
// turned into line and column there.
struct Failure {
  std::size_t pos;
  std::string message;
};

// These take int so that kEof can be passed and simply belongs to no class.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_id_char(int c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Before dedenting, a pattern is text, indents (line ends plus the next line's indentation)
// and placeables.
struct Indent {
  // Kept apart from text so that dedent trims indentation without touching spaces the text itself
  // contains.
  std::string value;
};
using Piece = std::variant<std::string, Indent, ExprPtr>;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Parses entry by entry; a failure costs one error and the junk around it, then the loop goes
  // on. skip_junk passes at least one line or reaches the end, so the loop terminates.
  ResourceData run() {
    ResourceData out;
    skip_blank_block();
    while (cur() != kEof) {
      const std::size_t start = i_;
      try {
        parse_entry(out);
        // Patterns and comments stop at a line end or at the end of input, so an entry already
        // stored in out passes this check.
        expect_line_end();
      } catch (const Failure& f) {
        // Skips from the start of the entry, not from the failure: an unclosed placeable may have
        // read across lines that begin valid entries.
        skip_junk(start);
        // Report inside the junk: at most at its last line end.
        std::size_t limit = i_;
        // Steps back over the final line end, one byte for LF and two for CRLF, so that an error
        // found further on is not placed on the following line.
        if (limit > start && s_[limit - 1] == '\n') limit -= (limit - 1 > start && s_[limit - 2] == '\r') ? 2 : 1;
        out.errors.push_back(position(std::min(f.pos, limit), f.message));
      }
      skip_blank_block();
    }
    return out;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  // Open placeables and argument lists; it has to be back at zero when the next entry starts.
  int depth_ = 0;

  // ---- the character stream: CRLF reads as one LF --------------------------------------
  int at(std::size_t p) const {
    if (p >= s_.size()) return kEof;
    const char c = s_[p];
    if (c == '\r' && p + 1 < s_.size() && s_[p + 1] == '\n') return '\n';
    return static_cast<unsigned char>(c);
  }
  // Bytes taken by the character at p, which must lie inside the text. Advancing by 1 on CRLF
  // would show the same line end twice.
  std::size_t width(std::size_t p) const {
    return (s_[p] == '\r' && p + 1 < s_.size() && s_[p + 1] == '\n') ? 2 : 1;
  }
  int cur() const { return at(i_); }
  // Moves one byte except at CRLF. Multi-byte characters are walked byte by byte, which works
  // because the syntax characters are ASCII. At the end it stays put.
  void next() {
    if (i_ < s_.size()) i_ += width(i_);
  }

  // Reports the current position, so checks are made before the offending character is consumed.
  [[noreturn]] void fail(std::string message) const { throw Failure{i_, std::move(message)}; }

  ParseError position(std::size_t pos, std::string message) const {
    ParseError e;
    e.line = 1 + static_cast<std::size_t>(std::count(s_.begin(), s_.begin() + pos, '\n'));
    std::size_t from = 0;
    // Without this guard pos - 1 would wrap around at the start of the text.
    if (pos > 0) {
      const std::size_t nl = s_.rfind('\n', pos - 1);
      if (nl != std::string_view::npos) from = nl + 1;
    }
    std::size_t col = 1;
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx). Just after "ñ" at a line
    // start, two bytes have passed but one is counted, giving column 2.
    for (std::size_t k = from; k < pos; ++k)
      if ((static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80) ++col;
    e.column = col;
    e.message = std::move(message);
    return e;
  }

  void expect(char c) {
    if (cur() != static_cast<unsigned char>(c)) fail(std::string("se esperaba «") + c + "»");
    next();
  }
  void expect_line_end() {
    // The last line needs no line end.
    if (cur() == kEof) return;
    if (cur() != '\n') fail("se esperaba un fin de línea");
    next();
  }

  // Spaces alone count as blank, not tabs. The returned count serves as the indentation width.
  std::size_t skip_blank_inline() {
    const std::size_t from = i_;
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    return i_ - from;
  }
  // Looks ahead across lines without moving, so a caller can give up and leave i_ at the line end
  // that others still need.
  std::size_t peek_blank(std::size_t p) const {
    for (;;) {
      const int c = at(p);
      if (c == ' ' || c == '\n') p += width(p);
      else return p;
    }
  }
  void skip_blank() { i_ = peek_blank(i_); }
  // Skips blank lines from `p` (a line start or a line end); returns how many line ends it
  // passed and the start of the first line that is not blank.
  std::pair<std::size_t, std::size_t> peek_blank_block(std::size_t p) const {
    std::size_t lines = 0;
    for (;;) {
      std::size_t q = p;
      while (q < s_.size() && s_[q] == ' ') ++q;
      const int c = at(q);
      if (c == '\n') {
        ++lines;
        p = q + width(q);
        continue;
      }
      if (c == kEof) return {lines, q};
      return {lines, p};
    }
  }
  void skip_blank_block() { i_ = peek_blank_block(i_).second; }

  // A line that is part of a multi-line pattern: indented and not starting with a character
  // that opens a variant or an attribute, or any line starting with a placeable.
  bool is_value_continuation(std::size_t line_start) const {
    std::size_t q = line_start;
    while (q < s_.size() && s_[q] == ' ') ++q;
    const int c = at(q);
    if (c == '{') return true;
    // A visible character in the first column belongs to the next entry, unless it is the brace
    // handled above.
    if (q == line_start) return false;
    return c != kEof && c != '}' && c != '.' && c != '[' && c != '*';
  }

  void skip_junk(std::size_t start) {
    i_ = start;
    for (;;) {
      while (cur() != kEof && cur() != '\n') next();
      if (cur() == kEof) return;
      next();
      // Tests the first column alone; indented lines remain part of the junk.
      const int c = cur();
      if (is_alpha(c) || c == '-' || c == '#') return;
    }
  }

  // Bounds the parser's recursion, which passes through placeable or call_arguments. The count is
  // undone before failing because the destructor does not run when a constructor throws; otherwise
  // depth_ would stay raised for later entries.
  struct DepthGuard {
    Parser& p;
    explicit DepthGuard(Parser& parser) : p(parser) {
      if (++p.depth_ > kMaxDepth) {
        --p.depth_;
        p.fail("anidamiento demasiado profundo");
      }
    }
    ~DepthGuard() { --p.depth_; }
  };

  // ---- entries ------------------------------------------------------------------------
  void parse_entry(ResourceData& out) {
    const int c = cur();
    if (c == '#') return parse_comment();
    if (c == '-') {
      out.terms.push_back(parse_term());
      return;
    }
    if (is_alpha(c)) {
      out.messages.push_back(parse_message());
      return;
    }
    fail("se esperaba el comienzo de una entrada");
  }

  void parse_comment() {
    // Takes at most three marks; a fourth fails at the required space and the line becomes junk.
    // The comment text is not stored.
    int n = 0;
    while (cur() == '#' && n < 3) {
      next();
      ++n;
    }
    if (cur() == '\n' || cur() == kEof) return;
    expect(' ');
    while (cur() != '\n' && cur() != kEof) next();
  }

  // Needs a letter first, then reads bytes directly, since the accepted characters are single
  // ASCII bytes.
  std::string identifier() {
    if (!is_alpha(cur())) fail("se esperaba un carácter de [a-zA-Z]");
    const std::size_t from = i_;
    while (i_ < s_.size() && is_id_char(static_cast<unsigned char>(s_[i_]))) ++i_;
    return std::string(s_.substr(from, i_ - from));
  }

  Message parse_message() {
    Message m;
    m.id = identifier();
    skip_blank_inline();
    expect('=');
    // May be empty: a message can consist of attributes alone, which is checked once these have
    // been read.
    m.value = maybe_pattern();
    m.attributes = attributes();
    if (!m.value && m.attributes.empty()) fail("el mensaje «" + m.id + "» no tiene valor ni atributos");
    return m;
  }

  Term parse_term() {
    Term t;
    expect('-');
    t.id = identifier();
    skip_blank_inline();
    expect('=');
    // Unlike a message, a term must have a value, even when attributes follow.
    auto value = maybe_pattern();
    if (!value) fail("el término «-" + t.id + "» no tiene valor");
    t.value = std::move(*value);
    t.attributes = attributes();
    return t;
  }

  std::vector<Attribute> attributes() {
    std::vector<Attribute> out;
    for (;;) {
      // i_ moves only once a dot is seen. Otherwise it stays at the line end of the previous
      // pattern, where run expects it.
      const std::size_t p = peek_blank(i_);
      if (at(p) != '.') return out;
      i_ = p;
      next();
      Attribute a;
      a.id = identifier();
      skip_blank_inline();
      expect('=');
      auto value = maybe_pattern();
      if (!value) fail("se esperaba un valor");
      a.value = std::move(*value);
      out.push_back(std::move(a));
    }
  }

  // ---- patterns -----------------------------------------------------------------------
  std::optional<Pattern> maybe_pattern() {
    std::size_t p = i_;
    while (p < s_.size() && s_[p] == ' ') ++p;
    if (at(p) != '\n' && at(p) != kEof) {
      i_ = p;
      return pattern(false);
    }
    const std::size_t line = peek_blank_block(p).second;
    if (is_value_continuation(line)) {
      i_ = line;
      return pattern(true);
    }
    return std::nullopt;
  }

  Pattern pattern(bool block) {
    std::vector<Piece> pieces;
    // Smallest indentation seen so far. Text that begins on the line of the "=" has no indentation
    // to count, so the maximum stands until a continuation line lowers it.
    std::size_t common = std::numeric_limits<std::size_t>::max();
    if (block) {
      // The first line of a block counts towards the common indentation but gets no line end in
      // front.
      const std::size_t n = skip_blank_inline();
      pieces.emplace_back(Indent{std::string(n, ' ')});
      common = n;
    }
    for (;;) {
      const int c = cur();
      if (c == kEof) break;
      if (c == '\n') {
        const auto [lines, line] = peek_blank_block(i_);
        // Leaves i_ at the line end, not after it, as expect_line_end and attributes rely on that.
        if (!is_value_continuation(line)) break;
        i_ = line;
        const std::size_t n = skip_blank_inline();
        common = std::min(common, n);
        // Blank lines in between survive as extra line ends, and CRLF becomes LF.
        pieces.emplace_back(Indent{std::string(lines, '\n') + std::string(n, ' ')});
        continue;
      }
      if (c == '{') {
        pieces.emplace_back(placeable());
        continue;
      }
      // A literal closing brace has to be written as a string inside a placeable.
      if (c == '}') fail("llave de cierre «}» sin abrir");
      const std::size_t from = i_;
      while (cur() != kEof && cur() != '\n' && cur() != '{' && cur() != '}') next();
      pieces.emplace_back(std::string(s_.substr(from, i_ - from)));
    }
    return dedent(std::move(pieces), common);
  }

  // Removes the common indentation, joins neighbouring text and trims the ends. Lines indented by
  // 4 and 6 have common 4 and keep 0 and 2 spaces.
  static Pattern dedent(std::vector<Piece> pieces, std::size_t common) {
    Pattern out;
    // Merging makes a pattern without placeables a single element, the case Bundle::format answers
    // directly.
    auto add_text = [&](std::string text) {
      if (!out.elements.empty()) {
        if (auto* prev = std::get_if<std::string>(&out.elements.back())) {
          *prev += text;
          return;
        }
      }
      out.elements.emplace_back(std::move(text));
    };
    for (auto& piece : pieces) {
      if (auto* e = std::get_if<ExprPtr>(&piece)) {
        out.elements.emplace_back(std::move(*e));
      } else if (auto* ind = std::get_if<Indent>(&piece)) {
        // Cuts from the right, where the spaces are. common is at most the width of any indent, so
        // the line ends in front remain.
        ind->value.resize(ind->value.size() - std::min(common, ind->value.size()));
        if (!ind->value.empty()) add_text(std::move(ind->value));
      } else {
        add_text(std::move(std::get<std::string>(piece)));
      }
    }
    if (!out.elements.empty()) {
      if (auto* first = std::get_if<std::string>(&out.elements.front())) {
        const auto skip = first->find_first_not_of('\n');
        first->erase(0, skip == std::string::npos ? first->size() : skip);
      }
      // Trims trailing spaces alone. In "{ $x }  " the last text becomes empty and is erased
      // below.
      if (auto* last = std::get_if<std::string>(&out.elements.back())) {
        const auto keep = last->find_last_not_of(' ');
        last->resize(keep == std::string::npos ? 0 : keep + 1);
      }
      std::erase_if(out.elements, [](const PatternElement& el) {
        const auto* text = std::get_if<std::string>(&el);
        return text && text->empty();
      });
    }
    return out;
  }

  // ---- expressions --------------------------------------------------------------------
  ExprPtr placeable() {
    DepthGuard guard(*this);
    expect('{');
    // Accepts line ends too, so an expression may start on the line after the brace.
    skip_blank();
    ExprPtr e = expression();
    expect('}');
    return e;
  }

  static ExprPtr make(auto node) {
    auto e = std::make_unique<Expression>();
    e->node = std::move(node);
    return e;
  }

  // Reads an inline expression and, if "->" follows, turns it into the selector of a select.
  // Literals, variables, function calls and term attributes may select; messages, whole terms and
  // nested placeables may not.
  ExprPtr expression() {
    ExprPtr selector = inline_expression();
    skip_blank();
    if (cur() == '-' && at(i_ + 1) == '>') {
      const auto& n = selector->node;
      if (const auto* m = std::get_if<MessageReference>(&n))
        fail(m->attribute.empty() ? "una referencia a un mensaje no puede ser selector"
                                  : "un atributo de un mensaje no puede ser selector");
      if (const auto* t = std::get_if<TermReference>(&n); t && t->attribute.empty())
        fail("un término no puede ser selector");
      if (std::holds_alternative<Placeable>(n)) fail("un placeable no puede ser selector");
      i_ += 2;
      skip_blank_inline();
      // Variants have to begin on a new line.
      expect_line_end();
      SelectExpression sel;
      sel.selector = std::move(selector);
      variants(sel);
      return make(std::move(sel));
    }
    // The reverse of the selector rule: a term attribute may choose a variant but not be shown as
    // text.
    if (const auto* t = std::get_if<TermReference>(&selector->node); t && !t->attribute.empty())
      fail("un atributo de un término no puede ser placeable");
    return selector;
  }

  void variants(SelectExpression& sel) {
    skip_blank();
    bool has_default = false;
    for (;;) {
      const int c = cur();
      // A star counts as a default mark when the bracket follows at once.
      if (!(c == '[' || (c == '*' && at(i_ + 1) == '['))) break;
      const bool is_default = c == '*';
      if (is_default) {
        if (has_default) fail("sólo una variante puede ser la de por defecto (*)");
        next();
      }
      expect('[');
      skip_blank();
      Variant v;
      if (cur() == kEof) fail("se esperaba la clave de la variante");
      // Identifiers start with a letter, so a digit or a minus can begin nothing but a number.
      if (is_digit(cur()) || cur() == '-') v.key = number();
      else v.key = identifier();
      skip_blank();
      expect(']');
      auto value = maybe_pattern();
      if (!value) fail("se esperaba un valor");
      v.value = std::move(*value);
      if (is_default) {
        has_default = true;
        // Taken before push_back, when the size is the index this variant is about to get.
        sel.default_index = sel.variants.size();
      }
      sel.variants.push_back(std::move(v));
      // Ends each variant with its line, so the closing brace of the select goes on a line below.
      expect_line_end();
      skip_blank();
    }
    if (sel.variants.empty()) fail("una expresión de selección necesita variantes");
    // write_select depends on this: default_index is its fallback whenever nothing matches.
    if (!has_default) fail("falta la variante por defecto (*)");
  }

  // Tells -5 from -marca by the character after the minus; inline_expression must therefore ask
  // this before it tries a term reference.
  bool number_start() const { return cur() == '-' ? is_digit(at(i_ + 1)) : is_digit(cur()); }

  ExprPtr inline_expression() {
    const int c = cur();
    if (c == '{') return make(Placeable{placeable()});
    if (number_start()) return make(number());
    if (c == '"') return make(string_literal());
    if (c == '$') {
      next();
      return make(VariableReference{identifier()});
    }
    if (c == '-') {
      next();
      TermReference t;
      t.id = identifier();
      if (cur() == '.') {
        next();
        t.attribute = identifier();
      }
      // Blanks and line ends may stand before the parenthesis; i_ passes them only if there is
      // one.
      const std::size_t p = peek_blank(i_);
      if (at(p) == '(') {
        i_ = p;
        // Parsed for their syntax and then discarded.
        std::vector<ExprPtr> positional;
        call_arguments(positional, t.named);
      }
      return make(std::move(t));
    }
    if (is_alpha(c)) {
      std::string id = identifier();
      const std::size_t p = peek_blank(i_);
      if (at(p) == '(') {
        // The case rule applies only when a parenthesis follows; without one the same name is a
        // message reference.
        const bool upper = std::all_of(id.begin(), id.end(), [](char ch) {
          return (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_' || ch == '-';
        });
        if (!upper) fail("el nombre de una función va en mayúsculas");
        i_ = p;
        FunctionReference f;
        f.name = std::move(id);
        call_arguments(f.positional, f.named);
        return make(std::move(f));
      }
      MessageReference m;
      m.id = std::move(id);
      if (cur() == '.') {
        next();
        m.attribute = identifier();
      }
      return make(std::move(m));
    }
    fail("se esperaba una expresión");
  }

  // Reads arguments up to the closing parenthesis. A trailing comma is accepted, because the loop
  // condition is tested again after it.
  void call_arguments(std::vector<ExprPtr>& positional, std::vector<NamedArgument>& named) {
    DepthGuard guard(*this);
    expect('(');
    skip_blank();
    while (cur() != ')') {
      ExprPtr arg = inline_expression();
      skip_blank();
      if (cur() == ':') {
        // A name looks like a message reference until the colon appears, so it is parsed as one
        // and reinterpreted here; a reference with an attribute cannot be a name.
        const auto* m = std::get_if<MessageReference>(&arg->node);
        if (!m || !m->attribute.empty())
          fail("el nombre de un argumento con nombre debe ser un identificador simple");
        next();
        skip_blank();
        NamedArgument a;
        a.name = m->id;
        if (number_start()) a.value = number();
        else if (cur() == '"') a.value = string_literal();
        else fail("se esperaba un literal");
        for (const auto& other : named)
          if (other.name == a.name) fail("los argumentos con nombre no se repiten");
        named.push_back(std::move(a));
      } else {
        if (!named.empty()) fail("los argumentos posicionales van antes de los argumentos con nombre");
        positional.push_back(std::move(arg));
      }
      skip_blank();
      if (cur() != ',') break;
      next();
      skip_blank();
    }
    expect(')');
  }

  NumberLiteral number() {
    const std::size_t from = i_;
    if (cur() == '-') next();
    auto digits = [&] {
      if (!is_digit(cur())) fail("se esperaba un carácter de [0-9]");
      while (is_digit(cur())) next();
    };
    digits();
    bool int_nonzero = false;
    // Remembers whether the integer part has a nonzero digit, which later separates overflow from
    // underflow.
    for (std::size_t k = from; k < i_; ++k) int_nonzero |= s_[k] >= '1' && s_[k] <= '9';
    NumberLiteral n;
    if (cur() == '.') {
      next();
      const std::size_t frac = i_;
      digits();
      n.fraction_digits = static_cast<std::uint32_t>(
          std::min<std::size_t>(i_ - frac, std::numeric_limits<std::uint32_t>::max()));
    }
    const char* b = s_.data() + from;
    const char* e = s_.data() + i_;
    auto [ptr, ec] = std::from_chars(b, e, n.value);
    // from_chars leaves the value untouched in this case, so it is set here. A nonzero integer
    // part can only be too large, and a zero one, as in 0.000…1 with 400 zeros, can only be too
    // small.
    if (ec == std::errc::result_out_of_range) {
      // Beyond double's range: the nearest representable magnitude.
      n.value = int_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
      if (*b == '-') n.value = -n.value;
    }
    (void)ptr;
    return n;
  }

  StringLiteral string_literal() {
    expect('"');
    StringLiteral lit;
    for (;;) {
      const int c = cur();
      if (c == '"') break;
      // A literal must close on its own line, so a forgotten quote cannot swallow the lines after
      // it.
      if (c == '\n' || c == kEof) fail("cadena sin cerrar");
      if (c != '\\') {
        lit.value.push_back(s_[i_]);
        next();
        continue;
      }
      next();
      const int e = cur();
      if (e == '\\' || e == '"') {
        lit.value.push_back(static_cast<char>(e));
        next();
      } else if (e == 'u' || e == 'U') {
        const int count = e == 'u' ? 4 : 6;
        next();
        char32_t cp = 0;
        for (int k = 0; k < count; ++k) {
          const int h = cur();
          if (!is_hex(h)) fail(std::string("secuencia de escape Unicode inválida en «\\") + static_cast<char>(e) + "»");
          cp = cp * 16 + static_cast<char32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
          next();
        }
        // Surrogates and values beyond U+10FFFF are not characters.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        unicode::append_utf8(lit.value, cp);
      } else {
        std::string seq = "\\";
        // Keeps line ends out of the message and has nothing to add at the end of input.
        if (e != kEof && e != '\n') seq.push_back(static_cast<char>(e));
        fail("secuencia de escape desconocida: «" + seq + "»");
      }
    }
    next();
    return lit;
  }
};

}  // namespace

ResourceData parse(std::string_view source) {
  // Invalid UTF-8 refuses the whole source with one error, so the parser itself can assume
  // well-formed text.
  if (!unicode::valid_utf8(source)) {
    ResourceData out;
    out.errors.push_back(ParseError{1, 1, "el texto no es UTF-8 válido"});
    return out;
  }
  return Parser(source).run();
}

}  // namespace platform::fluent::detail

namespace platform::fluent {

std::string ParseError::texto() const {
  return "línea " + std::to_string(line) + ", columna " + std::to_string(column) + ": " + message;
}

Resource Resource::parse(std::string_view source) {
  Resource r;
  // The tree owns its strings, so source need not outlive this call.
  r.data_ = std::make_shared<const detail::ResourceData>(detail::parse(source));
  return r;
}

const std::vector<ParseError>& Resource::errors() const {
  // A default-constructed Resource has no tree, yet a reference must be returned; this shared
  // empty list provides one.
  static const std::vector<ParseError> none;
  return data_ ? data_->errors : none;
}

// An id defined twice appears twice, since duplicates are settled later by Bundle::add_resource.
std::vector<std::string> Resource::message_ids() const {
  std::vector<std::string> ids;
  if (data_)
    for (const auto& m : data_->messages) ids.push_back(m.id);
  return ids;
}

}  // namespace platform::fluent
