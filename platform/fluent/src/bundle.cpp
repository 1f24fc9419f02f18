// Bundles and the resolver. A format call works within fixed limits (placeables, nesting,
// output size) and refuses cycles, so a hostile resource yields errors and partial text,
// never runaway recursion or work.
#include "ast.hpp"
#include "platform/numeric.hpp"
#include "plural.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace platform::fluent {

// ---- arguments -------------------------------------------------------------------------

void Args::set(std::string_view name, Value value) {
  // A linear scan keeps names unique, so the first match in find is also the sole one.
  for (auto& [n, v] : items_)
    if (n == name) {
      v = std::move(value);
      return;
    }
  items_.emplace_back(std::string(name), std::move(value));
}

// The result points into items_, so a later set can overwrite the value or, by growing the vector,
// leave the pointer dangling.
const Value* Args::find(std::string_view name) const {
  for (const auto& [n, v] : items_)
    if (n == name) return &v;
  return nullptr;
}

namespace {

using namespace detail;

// is_transparent, together with equal_to<>, lets the maps be searched with a string_view without
// building a std::string first.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// The mapped pointers do not own their targets; these live in the trees that BundleData::resources
// keeps alive.
template <typename T>
using IdMap = std::unordered_map<std::string, const T*, StringHash, std::equal_to<>>;

// Largest minimumFractionDigits that NUMBER accepts, because number_text pads with that many
// digits.
constexpr std::uint32_t kMaxFractionDigits = 100;

// Pads with zeros up to the requested minimum and never rounds or cuts. For the text "1.5" and a
// minimum of 2, the dot is at 1, so have = 3-1-1 = 1 and one zero gives "1.50". Infinities and NaN
// are returned unpadded.
std::string number_text(const Number& n) {
  std::string out = numeric::texto(n.value);
  const std::uint32_t want = n.options.minimum_fraction_digits.value_or(0);
  if (want == 0 || !std::isfinite(n.value)) return out;
  const auto dot = out.find('.');
  const std::size_t have = dot == std::string::npos ? 0 : out.size() - dot - 1;
  if (dot == std::string::npos) out.push_back('.');
  if (have < want) out.append(want - have, '0');
  return out;
}

// Carries the written precision along, so 1.50 is formatted with two digits again; a literal
// without a fraction leaves the option unset.
Number literal_number(const NumberLiteral& lit) {
  Number n;
  n.value = lit.value;
  if (lit.fraction_digits > 0) n.options.minimum_fraction_digits = lit.fraction_digits;
  return n;
}

// A resolved expression: a value, or the placeholder of one that failed.
struct Missing {
  // Written out as it stands by write_value; as a selector it matches no key, so the default
  // variant is taken.
  std::string placeholder;
};
using Resolved = std::variant<std::string, Number, Missing>;

}  // namespace

namespace {

// The maps point into the trees held by resources, so a tree has to stay there even after some of
// its entries are overridden.
struct BundleData {
  explicit BundleData(const LanguageId& locale) : plurals(locale) {}
  std::vector<std::shared_ptr<const ResourceData>> resources;
  IdMap<Message> messages;
  IdMap<Term> terms;
  PluralRules plurals;
};


// State of one format call. The counters and the stop flag are shared by every nested pattern and
// are not reset on the way, so the limits hold for the call as a whole. After stopped_ is set,
// append drops further text and the loops unwind.
class Scope {
 public:
  Scope(const BundleData& bundle, const Args& args, std::vector<std::string>& errors)
      : bundle_(bundle), args_(&args), errors_(errors) {}

  // Writes a referenced pattern, refusing one that is already being written.
  void write_tracked(const Pattern& p, std::string& out, const std::string& placeholder) {
    // Patterns are told apart by address, which is stable because the trees are immutable. With a
    // = { b } and b = { a }, formatting a enters a, then b, and the second visit to a writes "{a}"
    // with an error.
    if (std::find(travelled_.begin(), travelled_.end(), &p) != travelled_.end()) {
      error("referencia cíclica: " + placeholder);
      append(out, placeholder);
      return;
    }
    travelled_.push_back(&p);
    write_pattern(p, out);
    // Popping allows the same message to be referenced twice side by side; what is refused is a
    // pattern inside itself.
    travelled_.pop_back();
  }

  void write_pattern(const Pattern& p, std::string& out) {
    for (const auto& el : p.elements) {
      if (stopped_) return;
      if (const auto* text = std::get_if<std::string>(&el)) {
        append(out, *text);
        continue;
      }
      // The hundredth placeable is still resolved; the next one records the error and ends the
      // call's output.
      if (++placeables_ > kMaxPlaceables) {
        error("demasiados placeables (más de " + std::to_string(kMaxPlaceables) + ")");
        stopped_ = true;
        return;
      }
      write_expression(*std::get<ExprPtr>(el), out);
    }
  }

 private:
  const BundleData& bundle_;
  // A pointer rather than a reference, because write_term swaps in the arguments of the term call
  // and later puts the caller's back.
  const Args* args_;
  bool in_term_ = false;
  std::vector<std::string>& errors_;
  // Stack of the referenced patterns being written, outermost first.
  std::vector<const Pattern*> travelled_;
  int placeables_ = 0;
  int depth_ = 0;
  std::size_t produced_ = 0;
  bool stopped_ = false;

  void error(std::string text) { errors_.push_back(std::move(text)); }

  void append(std::string& out, std::string_view text) {
    // Returning early here also keeps the length error from being reported more than once.
    if (stopped_) return;
    // Every byte written at any level counts, so nested expansions cannot grow unseen.
    if (produced_ + text.size() > kMaxOutput) {
      error("texto formateado demasiado largo (más de " + std::to_string(kMaxOutput) + " bytes)");
      stopped_ = true;
      return;
    }
    // Text that would pass the limit is dropped whole, not cut. Text built by resolve into a
    // temporary counts too, such as a term attribute used as a selector.
    produced_ += text.size();
    out.append(text);
  }

  void write_value(const Resolved& v, std::string& out) {
    if (const auto* s = std::get_if<std::string>(&v)) append(out, *s);
    else if (const auto* n = std::get_if<Number>(&v)) append(out, number_text(*n));
    else append(out, std::get<Missing>(v).placeholder);
  }

  // Increments even when the limit is exceeded, because the destructor always runs and decrements;
  // the two must stay paired. The error is recorded once, as it also sets stopped_.
  struct DepthGuard {
    Scope& s;
    bool ok;
    explicit DepthGuard(Scope& scope) : s(scope), ok(++scope.depth_ <= kMaxDepth) {
      if (!ok && !s.stopped_) {
        s.error("anidamiento demasiado profundo (más de " + std::to_string(kMaxDepth) + " niveles)");
        s.stopped_ = true;
      }
    }
    ~DepthGuard() { --s.depth_; }
  };

  static std::string placeholder_of(const Expression& e) {
    return std::visit(
        [](const auto& n) -> std::string {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, VariableReference>) return "{$" + n.name + "}";
          else if constexpr (std::is_same_v<T, MessageReference>)
            return "{" + n.id + (n.attribute.empty() ? "" : "." + n.attribute) + "}";
          else if constexpr (std::is_same_v<T, TermReference>)
            return "{-" + n.id + (n.attribute.empty() ? "" : "." + n.attribute) + "}";
          else if constexpr (std::is_same_v<T, FunctionReference>) return "{" + n.name + "()}";
          else if constexpr (std::is_same_v<T, Placeable>) return placeholder_of(*n.inner);
          else return "{???}";
        },
        e.node);
  }

  // Placeables write straight into the output; references are expanded in place.
  void write_expression(const Expression& e, std::string& out) {
    // Works as a pair with resolve: selects and references are handled here, and other kinds
    // except nested placeables go to resolve, which hands selects and references back. A node kind
    // that each passed to the other would recurse until the depth limit.
    DepthGuard guard(*this);
    if (!guard.ok) return append(out, placeholder_of(e));
    if (const auto* sel = std::get_if<SelectExpression>(&e.node)) return write_select(*sel, out);
    if (const auto* p = std::get_if<Placeable>(&e.node)) return write_expression(*p->inner, out);
    if (const auto* m = std::get_if<MessageReference>(&e.node)) {
      if (const Pattern* p = message_pattern(*m)) write_tracked(*p, out, placeholder_of(e));
      else append(out, placeholder_of(e));
      return;
    }
    if (const auto* t = std::get_if<TermReference>(&e.node)) return write_term(*t, out, placeholder_of(e));
    write_value(resolve(e), out);
  }

  // Returns null after recording the reason, and the caller then writes the placeholder. A message
  // may exist with attributes alone, so its value has to be checked separately.
  const Pattern* message_pattern(const MessageReference& m) {
    const auto it = bundle_.messages.find(m.id);
    if (it == bundle_.messages.end()) {
      error("mensaje desconocido: " + m.id);
      return nullptr;
    }
    const Message& msg = *it->second;
    if (m.attribute.empty()) {
      if (!msg.value) error("el mensaje " + m.id + " no tiene valor");
      return msg.value ? &*msg.value : nullptr;
    }
    for (const auto& a : msg.attributes)
      if (a.id == m.attribute) return &a.value;
    error("atributo desconocido: " + m.id + "." + m.attribute);
    return nullptr;
  }

  void write_term(const TermReference& t, std::string& out, const std::string& placeholder) {
    const auto it = bundle_.terms.find(t.id);
    const Pattern* p = nullptr;
    if (it != bundle_.terms.end()) {
      if (t.attribute.empty()) p = &it->second->value;
      else
        for (const auto& a : it->second->attributes)
          if (a.id == t.attribute) p = &a.value;
    }
    if (!p) {
      // Strips the braces: "{-marca.x}" is reported as "-marca.x".
      error("término desconocido: " + placeholder.substr(1, placeholder.size() - 2));
      return append(out, placeholder);
    }
    // A term sees only the arguments of its own call.
    Args local;
    // Named arguments are literals by syntax, so they can be converted without resolving anything
    // in the caller's scope.
    for (const auto& a : t.named)
      local.set(a.name, std::visit(
                            [](const auto& lit) -> Value {
                              if constexpr (std::is_same_v<std::decay_t<decltype(lit)>, StringLiteral>)
                                return lit.value;
                              else return literal_number(lit);
                            },
                            a.value));
    // Saved and restored because term calls nest: after an inner term the outer one needs its own
    // arguments again. args_ must not keep pointing at local once this function returns.
    const Args* saved_args = args_;
    const bool saved_in_term = in_term_;
    args_ = &local;
    in_term_ = true;
    write_tracked(*p, out, placeholder);
    args_ = saved_args;
    in_term_ = saved_in_term;
  }

  // Picks a variant by exact number, then plural category, or by equal text for a string key. For
  // 1 with [one] listed before [1], the first loop still finds [1]. The string "1" does not match
  // the key [1], as text is compared with identifier keys alone.
  void write_select(const SelectExpression& sel, std::string& out) {
    const Resolved key = resolve(*sel.selector);
    const Variant* chosen = nullptr;
    if (const auto* n = std::get_if<Number>(&key)) {
      // An exact number wins over a plural category.
      for (const auto& v : sel.variants)
        if (const auto* k = std::get_if<NumberLiteral>(&v.key); k && k->value == n->value) {
          chosen = &v;
          break;
        }
      if (!chosen) {
        const std::string category = bundle_.plurals.category(*n);
        for (const auto& v : sel.variants)
          if (const auto* k = std::get_if<std::string>(&v.key); k && *k == category) {
            chosen = &v;
            break;
          }
      }
    } else if (const auto* s = std::get_if<std::string>(&key)) {
      for (const auto& v : sel.variants)
        if (const auto* k = std::get_if<std::string>(&v.key); k && *k == *s) {
          chosen = &v;
          break;
        }
    }
    // Also reached when the selector failed; the parser refuses a select without a default, so the
    // index is valid.
    if (!chosen) chosen = &sel.variants[sel.default_index];
    // No cycle check is needed for the variant itself: it lies inside a pattern already being
    // written, and a cycle has to pass through a reference.
    write_pattern(chosen->value, out);
  }

  // Expressions used as values: selectors and function arguments.
  Resolved resolve(const Expression& e) {
    // Takes a level of its own, so a plain { $x } uses two: one in write_expression and one here.
    DepthGuard guard(*this);
    if (!guard.ok) return Missing{placeholder_of(e)};
    return std::visit(
        [&](const auto& n) -> Resolved {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, StringLiteral>) {
            return n.value;
          } else if constexpr (std::is_same_v<T, NumberLiteral>) {
            return literal_number(n);
          } else if constexpr (std::is_same_v<T, VariableReference>) {
            const Value* v = args_->find(n.name);
            if (!v) {
              // Inside a term, an argument the call did not pass is not an error.
              if (!in_term_) error("variable desconocida: $" + n.name);
              return Missing{placeholder_of(e)};
            }
            if (const auto* s = std::get_if<std::string>(v)) return *s;
            return std::get<Number>(*v);
          } else if constexpr (std::is_same_v<T, FunctionReference>) {
            return call(n, e);
          } else if constexpr (std::is_same_v<T, Placeable>) {
            return resolve(*n.inner);
          } else {
            // References and selections resolve to their formatted text.
            std::string text;
            // Goes through write_expression, so cycle, depth and size checks also apply to text
            // that is needed just as a value.
            write_expression(e, text);
            return text;
          }
        },
        e.node);
  }

  Resolved call(const FunctionReference& f, const Expression& e) {
    if (f.name != "NUMBER") {
      error("función desconocida: " + f.name);
      return Missing{placeholder_of(e)};
    }
    if (f.positional.empty()) {
      error("NUMBER necesita un argumento");
      return Missing{placeholder_of(e)};
    }
    // Further positional arguments are not resolved, so they cannot add errors.
    Resolved arg = resolve(*f.positional.front());
    auto* n = std::get_if<Number>(&arg);
    if (!n) {
      // A Missing argument was already dealt with by resolve; a second error would report the same
      // cause twice.
      if (!std::holds_alternative<Missing>(arg)) error("NUMBER: el argumento no es un número");
      return Missing{placeholder_of(e)};
    }
    // Starts from the argument's own options, so those set by the caller survive unless a valid
    // named argument replaces them. An invalid one adds an error, yet the number is still
    // returned.
    Number out = *n;
    for (const auto& a : f.named) {
      if (a.name == "type") {
        const auto* s = std::get_if<StringLiteral>(&a.value);
        if (s && s->value == "ordinal") out.options.type = PluralType::ordinal;
        else if (s && s->value == "cardinal") out.options.type = PluralType::cardinal;
        else error("NUMBER: type debe ser \"cardinal\" u \"ordinal\"");
      } else if (a.name == "minimumFractionDigits") {
        const auto* lit = std::get_if<NumberLiteral>(&a.value);
        // The literal must be written without a fraction: 2 is accepted, 2.0 is not.
        if (lit && lit->fraction_digits == 0 && lit->value >= 0 && lit->value <= kMaxFractionDigits)
          out.options.minimum_fraction_digits = static_cast<std::uint32_t>(lit->value);
        else
          error("NUMBER: minimumFractionDigits debe ser un entero de 0 a " + std::to_string(kMaxFractionDigits));
      }
      // Other formatting options are accepted and have no effect.
    }
    return out;
  }
};

}  // namespace

// Lets Scope work with the BundleData base and leaves Impl, a private nested type, unnamed there.
struct Bundle::Impl : BundleData {
  using BundleData::BundleData;
};

// locale_ is declared before impl_ and thus initialised first; Impl reads the member, not the
// parameter that was moved from.
Bundle::Bundle(LanguageId locale) : locale_(std::move(locale)), impl_(std::make_unique<Impl>(locale_)) {}
// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it.
Bundle::~Bundle() = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

std::vector<std::string> Bundle::add_resource(const Resource& resource, bool allow_overrides) {
  std::vector<std::string> errors;
  // A default-constructed Resource has no tree and adds nothing.
  if (!resource.data_) return errors;
  // Ownership is taken before any pointer into the tree is stored.
  impl_->resources.push_back(resource.data_);
  for (const auto& m : resource.data_->messages) {
    // An id repeated within one resource collides here just like one from an earlier resource.
    // Messages and terms use separate maps, so "x" and "-x" can coexist.
    auto [it, fresh] = impl_->messages.try_emplace(m.id, &m);
    if (fresh) continue;
    if (allow_overrides) it->second = &m;
    else errors.push_back("el mensaje «" + m.id + "» ya existe");
  }
  for (const auto& t : resource.data_->terms) {
    auto [it, fresh] = impl_->terms.try_emplace(t.id, &t);
    if (fresh) continue;
    if (allow_overrides) it->second = &t;
    else errors.push_back("el término «-" + t.id + "» ya existe");
  }
  return errors;
}

bool Bundle::has_message(std::string_view id) const { return impl_->messages.find(id) != impl_->messages.end(); }

std::optional<std::string> Bundle::format(std::string_view id, const Args& args,
                                          std::vector<std::string>& errors) const {
  const auto it = impl_->messages.find(id);
  if (it == impl_->messages.end() || !it->second->value) return std::nullopt;
  const Pattern& p = *it->second->value;
  // Plain text needs no resolving, so the scope is skipped; the parser joins adjacent text into
  // one element, which makes this the case for any message without placeables.
  if (p.elements.size() == 1)
    if (const auto* text = std::get_if<std::string>(&p.elements.front())) return *text;
  std::string out;
  Scope scope(*impl_, args, errors);
  // The message's own pattern goes on the stack as well, so a reference back to it is caught at
  // its first return.
  scope.write_tracked(p, out, "{" + std::string(id) + "}");
  return out;
}

}  // namespace platform::fluent
