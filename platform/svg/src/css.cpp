// The style cascade: presentation attributes, then `<style>` rules by specificity and order,
// then `style=`, then the !important declarations in the same order of origins.
#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document.hpp"
#include "limits.hpp"
#include "local_files.hpp"
#include "values.hpp"
#include "text.hpp"

namespace platform::svg {

namespace {

struct Decl {
  Prop prop;
  std::string value;
  bool important = false;
};

// Removes comments, keeping strings intact.
std::string strip_comments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      out += c;
      if (c == '\\' && i + 1 < s.size()) out += s[++i];
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      out += c;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const auto end = s.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The first position from `from` on, outside quoted strings, where f answers true; npos if none.
template <class F>
std::size_t find_outside_strings(std::string_view s, std::size_t from, F&& f) {
  char quote = 0;
  for (std::size_t k = from; k < s.size(); ++k) {
    const char c = s[k];
    if (quote) {
      if (c == '\\') ++k;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (f(k)) {
      return k;
    }
  }
  return std::string_view::npos;
}

// Splits at `sep` outside strings, parentheses and brackets.
std::vector<std::string_view> split_top(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  find_outside_strings(s, 0, [&](std::size_t i) {
    const char c = s[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      --depth;
    } else if (c == sep && depth == 0) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
    return false;
  });
  parts.push_back(s.substr(start));
  return parts;
}

void parse_declarations(std::string_view block, std::vector<Decl>& out) {
  for (std::string_view d : split_top(block, ';')) {
    const auto colon = d.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim(d.substr(0, colon)));
    auto prop = prop_by_name(name);
    // The `marker` shorthand, which only style sheets may use, sets all three markers.
    const bool markers = !prop && name == "marker";
    if (markers) prop = Prop::MarkerStart;
    if (!prop) continue;
    std::string_view value = trim(d.substr(colon + 1));
    bool important = false;
    if (const auto bang = value.rfind('!'); bang != std::string_view::npos) {
      if (ascii_lower(trim(value.substr(bang + 1))) == "important") {
        important = true;
        value = trim(value.substr(0, bang));
      }
    }
    if (value.empty()) continue;
    out.push_back({*prop, std::string(value), important});
    if (markers)
      for (Prop p : {Prop::MarkerMid, Prop::MarkerEnd}) out.push_back({p, std::string(value), important});
  }
}

struct AttrCond {
  enum class Op : std::uint8_t { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
  std::string name, value;
  Op op = Op::Exists;
};

struct Compound {
  std::string tag;  // empty: any
  std::string id;
  std::vector<std::string> classes;
  std::vector<AttrCond> attrs;
  bool first_child = false;
  bool never = false;  // a pseudo-class or pseudo-element that never matches a static document
};

enum class Combinator : std::uint8_t { Descendant, Child, Adjacent, Sibling };

struct Selector {
  std::vector<Compound> compounds;        // left to right
  std::vector<Combinator> combinators;    // combinators[i] joins compounds[i] and [i + 1]
  std::uint32_t specificity = 0;
};

constexpr std::size_t kMaxCompounds = 32;

bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80 || c == '\\';
}

std::string read_ident(std::string_view s, std::size_t& i) {
  std::string out;
  while (i < s.size() && ident_char(s[i])) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i++];
  }
  return out;
}

std::optional<std::string> read_value(std::string_view s, std::size_t& i) {
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
    const char q = s[i++];
    std::string out;
    while (i < s.size() && s[i] != q) {
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      out += s[i++];
    }
    if (i >= s.size()) return std::nullopt;
    ++i;
    return out;
  }
  std::string id = read_ident(s, i);
  if (id.empty()) return std::nullopt;
  return id;
}

bool skip_ws(std::string_view s, std::size_t& i) {
  bool any = false;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i, any = true;
  return any;
}

// The counts a selector's specificity is made of: ids, classes and the like, types.
struct Specificity {
  std::uint32_t a = 0, b = 0, c = 0;
};

// An attribute condition, after its `[` up to and past its `]`.
std::optional<AttrCond> parse_attr_cond(std::string_view s, std::size_t& i) {
  skip_ws(s, i);
  AttrCond cond;
  cond.name = read_ident(s, i);
  if (cond.name.empty()) return std::nullopt;
  skip_ws(s, i);
  if (i < s.size() && s[i] != ']') {
    static constexpr std::pair<std::string_view, AttrCond::Op> ops[] = {
        {"~=", AttrCond::Op::Includes}, {"|=", AttrCond::Op::DashMatch},
        {"^=", AttrCond::Op::Prefix},   {"$=", AttrCond::Op::Suffix},
        {"*=", AttrCond::Op::Substring}, {"=", AttrCond::Op::Equals}};
    bool found = false;
    for (const auto& [txt, op] : ops)
      if (s.substr(i).starts_with(txt)) {
        cond.op = op;
        i += txt.size();
        found = true;
        break;
      }
    if (!found) return std::nullopt;
    skip_ws(s, i);
    auto v = read_value(s, i);
    if (!v) return std::nullopt;
    cond.value = std::move(*v);
    skip_ws(s, i);
    // A case-sensitivity flag is accepted and ignored.
    if (i < s.size() && (s[i] == 'i' || s[i] == 's' || s[i] == 'I' || s[i] == 'S')) ++i, skip_ws(s, i);
  }
  if (i >= s.size() || s[i] != ']') return std::nullopt;
  ++i;
  return cond;
}

// A pseudo-class or pseudo-element, after its first `:`; false when it is not valid.
bool parse_pseudo(std::string_view s, std::size_t& i, Compound& comp, Specificity& spec) {
  const bool element = i < s.size() && s[i] == ':';
  if (element) ++i;
  const std::string name = ascii_lower(read_ident(s, i));
  if (name.empty()) return false;
  if (i < s.size() && s[i] == '(') {
    const auto close = s.find(')', i);
    if (close == std::string_view::npos) return false;
    i = close + 1;
  }
  if (element) {
    comp.never = true;
    ++spec.c;
  } else {
    if (name == "first-child") comp.first_child = true;
    else comp.never = true;  // dynamic or unsupported: nothing to match in a file
    ++spec.b;
  }
  return true;
}

// A compound selector: a type or `*`, then ids, classes, attributes and pseudo-classes.
std::optional<Compound> parse_compound(std::string_view s, std::size_t& i, Specificity& spec) {
  Compound comp;
  bool any = false;
  if (s[i] == '*') {
    ++i;
    any = true;
  } else if (ident_char(s[i])) {
    comp.tag = read_ident(s, i);
    ++spec.c;
    any = true;
  }
  while (i < s.size()) {
    const char ch = s[i];
    if (ch == '#') {
      ++i;
      comp.id = read_ident(s, i);
      if (comp.id.empty()) return std::nullopt;
      ++spec.a;
    } else if (ch == '.') {
      ++i;
      auto cls = read_ident(s, i);
      if (cls.empty()) return std::nullopt;
      comp.classes.push_back(std::move(cls));
      ++spec.b;
    } else if (ch == '[') {
      ++i;
      auto cond = parse_attr_cond(s, i);
      if (!cond) return std::nullopt;
      comp.attrs.push_back(std::move(*cond));
      ++spec.b;
    } else if (ch == ':') {
      ++i;
      if (!parse_pseudo(s, i, comp, spec)) return std::nullopt;
    } else {
      break;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return comp;
}

// One selector of a list; none when it is not valid CSS that this layer understands.
std::optional<Selector> parse_selector(std::string_view s) {
  Selector sel;
  std::size_t i = 0;
  skip_ws(s, i);
  Specificity spec;
  while (i < s.size()) {
    auto comp = parse_compound(s, i, spec);
    if (!comp) return std::nullopt;
    sel.compounds.push_back(std::move(*comp));
    if (sel.compounds.size() > kMaxCompounds) return std::nullopt;
    const bool ws = skip_ws(s, i);
    if (i >= s.size()) break;
    Combinator comb = Combinator::Descendant;
    if (s[i] == '>') comb = Combinator::Child, ++i;
    else if (s[i] == '+') comb = Combinator::Adjacent, ++i;
    else if (s[i] == '~') comb = Combinator::Sibling, ++i;
    else if (!ws) return std::nullopt;
    skip_ws(s, i);
    if (i >= s.size()) return std::nullopt;
    sel.combinators.push_back(comb);
  }
  if (sel.compounds.empty()) return std::nullopt;
  sel.specificity = (std::min<std::uint32_t>(spec.a, 1023) << 20) | (std::min<std::uint32_t>(spec.b, 1023) << 10) |
                    std::min<std::uint32_t>(spec.c, 1023);
  return sel;
}

struct Rule {
  std::vector<Selector> selectors;
  std::vector<Decl> decls;
  std::uint32_t order = 0;  // position of the rule among all rules
};

void parse_sheet(std::string_view css_in, std::vector<Rule>& rules, std::vector<Document::Unread>& unread,
                 int depth = 0);

// A sheet named by `@import` or `<?xml-stylesheet?>`, read from beside the document when the
// parse reads files, parsed in its place.
void import_sheet(std::string_view what, std::string_view href, std::vector<Rule>& rules,
                  std::vector<Document::Unread>& unread, int depth) {
  LocalFiles* files = LocalFiles::current();
  if (!files || !LocalFiles::names_file(href)) {
    unread.push_back({std::string(what), std::string(href), "no se lee"});
    return;
  }
  if (depth >= limits::kMaxImageNesting) {
    unread.push_back({std::string(what), std::string(href), "hojas dentro de demasiadas hojas"});
    return;
  }
  auto bytes = files->read(href);
  if (!bytes) {
    unread.push_back({std::string(what), std::string(href), bytes.error()});
    return;
  }
  parse_sheet(std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()), rules, unread,
              depth + 1);
}

// The reference of an @import prelude (after the keyword): url(…) or a string.
std::optional<std::string_view> import_href(std::string_view v) {
  v = trim(v);
  if (auto url = parse_url(v)) return url;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) {
    const std::size_t end = v.find(v.front(), 1);
    if (end != std::string_view::npos) return v.substr(1, end - 1);
  }
  return std::nullopt;
}

void parse_sheet(std::string_view css_in, std::vector<Rule>& rules, std::vector<Document::Unread>& unread,
                 int depth) {
  const std::size_t rules_before = rules.size();
  const std::string css = strip_comments(css_in);
  std::string_view s = css;
  std::size_t i = 0;
  // The end of a block opened just before `from`, or npos.
  auto block_end = [&](std::size_t from) {
    int depth = 1;
    return find_outside_strings(s, from, [&](std::size_t k) {
      if (s[k] == '{') ++depth;
      return s[k] == '}' && --depth == 0;
    });
  };
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= s.size()) break;
    if (s.substr(i).starts_with("<!--")) { i += 4; continue; }
    if (s.substr(i).starts_with("-->")) { i += 3; continue; }
    // The prelude runs to a '{' or, for statement at-rules, a ';'.
    const bool at_rule = s[i] == '@';
    const std::size_t k =
        find_outside_strings(s, i, [&](std::size_t p) { return s[p] == '{' || (s[p] == ';' && at_rule); });
    if (k == std::string_view::npos) break;
    const std::string_view prelude = trim(s.substr(i, k - i));
    if (s[k] == ';') {
      // @import before any rule: the sheet beside the document, never an address.
      if (prelude.size() > 7 && iequals(prelude.substr(0, 7), "@import") && rules.size() == rules_before)
        if (auto href = import_href(prelude.substr(7))) import_sheet("@import", *href, rules, unread, depth);
      i = k + 1;
      continue;
    }
    const std::size_t end = block_end(k + 1);
    const std::string_view body = s.substr(k + 1, (end == std::string_view::npos ? s.size() : end) - k - 1);
    i = end == std::string_view::npos ? s.size() : end + 1;
    if (prelude.starts_with('@')) {
      // @media, @font-face…: not applied; a condition met where a browser draws would change
      // the picture, so it is named (fonts are another matter).
      if (prelude.size() >= 6 && iequals(prelude.substr(0, 6), "@media"))
        unread.push_back({"@media", std::string(trim(prelude.substr(6))), "no se aplica"});
      continue;
    }
    Rule rule;
    bool valid = true;
    for (std::string_view part : split_top(prelude, ',')) {
      auto sel = parse_selector(trim(part));
      if (!sel) {
        valid = false;  // one bad selector drops the whole rule, as CSS does
        break;
      }
      rule.selectors.push_back(std::move(*sel));
    }
    if (!valid || rule.selectors.empty()) continue;
    parse_declarations(body, rule.decls);
    if (rule.decls.empty()) continue;
    rule.order = static_cast<std::uint32_t>(rules.size());
    rules.push_back(std::move(rule));
  }
}

bool has_word(std::string_view list, std::string_view word) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_space(list[i])) ++i;
    std::size_t j = i;
    while (j < list.size() && !is_space(list[j])) ++j;
    if (j > i && list.substr(i, j - i) == word) return true;
    i = j;
  }
  return false;
}

class Matcher {
 public:
  explicit Matcher(const Document& d) : d_(d) {}
  bool exhausted() const { return steps_ > limits::kMaxSelectorSteps; }

  bool matches(const Selector& s, std::uint32_t e) { return match_from(s, s.compounds.size() - 1, e); }

 private:
  bool compound(const Compound& c, std::uint32_t ei) {
    const Element& e = d_[ei];
    if (c.never || e.tag == Tag::Foreign) return false;
    if (!c.tag.empty() && c.tag != e.name) return false;
    if (!c.id.empty() && e.id() != c.id) return false;
    if (!c.classes.empty()) {
      const std::string_view cls = e.attr("class").value_or("");
      for (const auto& k : c.classes)
        if (!has_word(cls, k)) return false;
    }
    for (const AttrCond& a : c.attrs) {
      const auto v = e.attr(a.name);
      if (!v) return false;
      using Op = AttrCond::Op;
      switch (a.op) {
        case Op::Exists: break;
        case Op::Equals: if (*v != a.value) return false; break;
        case Op::Includes: if (!has_word(*v, a.value)) return false; break;
        case Op::DashMatch:
          if (*v != a.value && !v->starts_with(a.value + "-")) return false;
          break;
        case Op::Prefix: if (a.value.empty() || !v->starts_with(a.value)) return false; break;
        case Op::Suffix: if (a.value.empty() || !v->ends_with(a.value)) return false; break;
        case Op::Substring:
          if (a.value.empty() || v->find(a.value) == std::string_view::npos) return false;
          break;
      }
    }
    if (c.first_child && e.prev_sibling != kNone) return false;
    return true;
  }

  bool match_from(const Selector& s, std::size_t i, std::uint32_t e) {
    if (++steps_ > limits::kMaxSelectorSteps) return false;
    if (!compound(s.compounds[i], e)) return false;
    if (i == 0) return true;
    // Child and adjacent look one step up or back; descendant and sibling keep going.
    const Combinator comb = s.combinators[i - 1];
    const bool siblings = comb == Combinator::Adjacent || comb == Combinator::Sibling;
    const bool any = comb == Combinator::Descendant || comb == Combinator::Sibling;
    auto step = [&](std::uint32_t x) { return siblings ? d_[x].prev_sibling : d_[x].parent; };
    for (auto p = step(e); p != kNone && !exhausted(); p = step(p)) {
      if (match_from(s, i - 1, p)) return true;
      if (!any) break;
    }
    return false;
  }

  const Document& d_;
  std::uint64_t steps_ = 0;
};

// Which declaration wins: !important first, then the origin (attribute < sheet < style=),
// then specificity, then order.
struct Key {
  std::uint8_t important = 0, level = 0;
  std::uint32_t specificity = 0;
  std::uint64_t order = 0;
  auto operator<=>(const Key&) const = default;
};

struct SelectorRef {
  std::uint32_t rule, selector;
};


// The rules of the sheets the document names, then of its `style` elements, in that order.
std::vector<Rule> gather_rules(const Document& doc, std::span<const std::string> sheet_hrefs,
                               std::vector<Document::Unread>& unread) {
  std::vector<Rule> rules;
  for (const std::string& href : sheet_hrefs) import_sheet("xml-stylesheet", href, rules, unread, 0);
  for (std::uint32_t i = 0; i < doc.size(); ++i) {
    const Element& e = doc[i];
    if (e.tag != Tag::Style) continue;
    const auto type = e.attr("type");
    if (type && !type->empty() && ascii_lower(trim(*type)) != "text/css") continue;
    parse_sheet(e.text, rules, unread);
  }
  return rules;
}

// Rules indexed by the most selective part of their rightmost compound.
struct RuleIndex {
  std::unordered_map<std::string_view, std::vector<SelectorRef>> by_id, by_class, by_tag;
  std::vector<SelectorRef> universal;
};

RuleIndex index_rules(const std::vector<Rule>& rules) {
  RuleIndex x;
  for (std::uint32_t r = 0; r < rules.size(); ++r)
    for (std::uint32_t k = 0; k < rules[r].selectors.size(); ++k) {
      const Compound& last = rules[r].selectors[k].compounds.back();
      const SelectorRef ref{r, k};
      if (last.never) continue;
      if (!last.id.empty()) x.by_id[last.id].push_back(ref);
      else if (!last.classes.empty()) x.by_class[last.classes.front()].push_back(ref);
      else if (!last.tag.empty()) x.by_tag[last.tag].push_back(ref);
      else x.universal.push_back(ref);
    }
  return x;
}

// The selectors that may match an element: by its id, each of its classes once, its name,
// and the universal ones.
void candidates_for(const RuleIndex& x, const Element& e, std::vector<SelectorRef>& candidates) {
  candidates.clear();
  auto add = [&](const auto& map, std::string_view key) {
    if (auto it = map.find(key); it != map.end())
      candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  };
  if (auto id = e.id(); !id.empty()) add(x.by_id, id);
  if (auto cls = e.attr("class")) {
    std::size_t a = 0;
    std::vector<std::string_view> seen;
    while (a < cls->size()) {
      while (a < cls->size() && is_space((*cls)[a])) ++a;
      std::size_t b = a;
      while (b < cls->size() && !is_space((*cls)[b])) ++b;
      const auto word = cls->substr(a, b - a);
      if (!word.empty() && std::find(seen.begin(), seen.end(), word) == seen.end()) {
        seen.push_back(word);
        add(x.by_class, word);
      }
      a = b;
    }
  }
  add(x.by_tag, e.name);
  candidates.insert(candidates.end(), x.universal.begin(), x.universal.end());
}

// One element's declarations competing for each property; the winner of each is kept.
struct Cascade {
  std::array<Key, kPropCount> keys{};
  std::array<const std::string*, kPropCount> winners{};
  std::array<std::string, kPropCount> attr_values;

  void offer(Prop p, Key k, const std::string* v) {
    const auto idx = static_cast<std::size_t>(p);
    if (!winners[idx] || keys[idx] <= k) {
      keys[idx] = k;
      winners[idx] = v;
    }
  }

  // The transform attribute keeps its own grammar (unitless numbers): it is read as an
  // attribute, and only style sheets and style= set the CSS property.
  void offer_attributes(const Element& e) {
    for (const auto& [name, value] : e.attrs)
      if (auto p = prop_by_name(name); p && *p != Prop::Transform) {
        const auto idx = static_cast<std::size_t>(*p);
        attr_values[idx] = std::string(trim(value));
        if (!attr_values[idx].empty()) offer(*p, Key{0, 0, 0, 0}, &attr_values[idx]);
      }
  }

  // The declarations of the rules whose selectors match element i; false when matching ran
  // out of its budget.
  bool offer_rules(const std::vector<Rule>& rules, std::span<const SelectorRef> candidates, Matcher& matcher,
                   std::uint32_t i) {
    for (const SelectorRef& ref : candidates) {
      const Rule& rule = rules[ref.rule];
      const Selector& sel = rule.selectors[ref.selector];
      if (!matcher.matches(sel, i)) {
        if (matcher.exhausted()) return false;
        continue;
      }
      for (std::uint32_t k = 0; k < rule.decls.size(); ++k) {
        const Decl& d = rule.decls[k];
        offer(d.prop, Key{d.important, 1, sel.specificity, (std::uint64_t{rule.order} << 32) | k}, &d.value);
      }
    }
    return true;
  }

  void offer_inline(std::span<const Decl> decls) {
    for (std::uint32_t k = 0; k < decls.size(); ++k) offer(decls[k].prop, Key{decls[k].important, 2, 0, k}, &decls[k].value);
  }
};

}  // namespace

std::expected<void, Error> apply_style_sheets(Document& doc) {
  const std::vector<Rule> rules = gather_rules(doc, doc.sheet_hrefs_, doc.unread_);
  const RuleIndex index = index_rules(rules);
  Matcher matcher(doc);
  std::vector<SelectorRef> candidates;
  std::vector<Decl> inline_decls;
  for (std::uint32_t i = 0; i < doc.size(); ++i) {
    Element& e = doc.elements_[i];
    if (e.tag == Tag::Foreign) continue;
    Cascade cascade;
    cascade.offer_attributes(e);
    if (!rules.empty()) {
      candidates_for(index, e, candidates);
      if (!cascade.offer_rules(rules, candidates, matcher, i))
        return std::unexpected(Error("las hojas de estilo son demasiado costosas de aplicar"));
    }
    inline_decls.clear();
    if (auto style = e.attr("style")) parse_declarations(*style, inline_decls);
    cascade.offer_inline(inline_decls);
    for (std::size_t p = 0; p < kPropCount; ++p)
      if (cascade.winners[p]) e.props.emplace_back(static_cast<Prop>(p), *cascade.winners[p]);
  }
  return {};
}

}  // namespace platform::svg
