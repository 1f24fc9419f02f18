// The localisation state: one process-wide record behind a reader-writer lock. Lookups share the
// lock; setting the locale, registering overrides and building bundles take it alone.
#include "interno.hpp"
#include "platform/fluent.hpp"
#include "platform/sys.hpp"
#include "platform/unicode.hpp"
#include "vandu_localize/vandu_localize.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

// Generated at build time from locales/*.ftl.
std::span<const std::uint8_t> vandu_catalogo_es_pe();
std::span<const std::uint8_t> vandu_catalogo_qu_pe();
std::span<const std::uint8_t> vandu_catalogo_en_us();

namespace vandu_localize {

namespace fluent = platform::fluent;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kObjetivo = "vandu-localize";
constexpr std::string_view kPorDefecto = "es-PE";

// `fuente` is a function, called when a bundle is built, so a catalogue nobody asks for is never
// parsed.
struct Catalogo {
  std::string_view locale;
  std::span<const std::uint8_t> (*fuente)();
};
// The order is the order of the known locales and of language matching.
const Catalogo kCatalogos[] = {
    {"es-PE", vandu_catalogo_es_pe},
    {"qu-PE", vandu_catalogo_qu_pe},
    {"en-US", vandu_catalogo_en_us},
};

std::string_view texto_de(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `bundles`, `de_override` and `embebidos` are caches derived from the catalogues and `overrides`,
// and must be emptied together. `asegurar_bundle` writes the last two only when an override
// defines something, so a leftover entry would not be corrected by a rebuild.
struct Estado {
  std::shared_mutex lock;
  std::string current{kPorDefecto};
  std::map<std::string, fluent::Bundle, std::less<>> bundles;
  // Raw sources per locale in registration order; a later one wins over an earlier one for the
  // same id.
  std::map<std::string, std::vector<std::string>, std::less<>> overrides;
  // Per locale with overrides: the ids they define, and a bundle of the built-in catalogue
  // alone for an override that formats to nothing.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> de_override;
  std::map<std::string, fluent::Bundle, std::less<>> embebidos;
};

// Never destroyed: threads still formatting while the process exits must not find it gone.
Estado& estado() {
  static Estado* const e = new Estado();
  return *e;
}

// Has its own lock because `avisar` runs while the lock of `Estado` is already held, shared or
// exclusive.
struct Diagnosticos {
  std::mutex lock;
  Receptor receptor;
};
Diagnosticos& diagnosticos() {
  static Diagnosticos* const d = new Diagnosticos();
  return *d;
}

void avisar(std::string mensaje, std::string_view campo, std::vector<std::string> valores) {
  // The receiver is copied under the lock and called after it is released, so replacing it
  // meanwhile cannot destroy the one in use. Lookups that share the state lock can warn at the
  // same time, so a receiver may be running on several threads at once.
  Receptor r;
  {
    std::lock_guard g(diagnosticos().lock);
    r = diagnosticos().receptor;
  }
  if (!r) return;
  try {
    r(Diagnostico{kObjetivo, std::move(mensaje), campo, std::move(valores)});
  } catch (...) {
    // A receiver's failure is its own; the lookup goes on.
  }
}

// Without a separator `find_first_of` gives `npos` and the whole text is the language: "es_AR"
// gives "es", and "es" stays "es".
std::string_view idioma(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("-_"));
}
std::string_view idioma_conocido(std::string_view locale) { return locale.substr(0, locale.find('-')); }

const Catalogo* embebido(std::string_view locale) {
  for (const auto& c : kCatalogos)
    if (c.locale == locale) return &c;
  return nullptr;
}

// The caller holds the lock. Built-in locales come first, and an override for one of them is
// skipped so that it is not listed twice: overrides for "es-PE" and "fr" give es-PE, qu-PE, en-US,
// fr.
std::vector<std::string> conocidos(const Estado& e) {
  std::vector<std::string> out;
  for (const auto& c : kCatalogos) out.emplace_back(c.locale);
  for (const auto& [k, _] : e.overrides)
    if (!embebido(k)) out.push_back(k);
  return out;
}

std::vector<std::string> textos(const std::vector<fluent::ParseError>& errores) {
  std::vector<std::string> out;
  for (const auto& err : errores) out.push_back(err.texto());
  return out;
}

std::string unidos(const std::vector<std::string>& partes) {
  std::string out;
  for (const auto& p : partes) {
    if (!out.empty()) out += "; ";
    out += p;
  }
  return out;
}

// With the write lock held.
std::expected<void, LocalizeError> asegurar_bundle(Estado& e, std::string_view locale) {
  // This early return lets callers ask again after changing locks, when another thread may have
  // built the bundle in between.
  if (e.bundles.find(locale) != e.bundles.end()) return {};
  const Catalogo* propio = embebido(locale);
  const auto ov = e.overrides.find(locale);
  if (!propio && ov == e.overrides.end()) return std::unexpected(LocalizeError{NotCatalogued{std::string(locale)}});
  auto id = fluent::parse_language_id(locale);
  if (!id) return std::unexpected(LocalizeError{InvalidLocale{std::string(locale), id.error()}});

  fluent::Bundle bundle(*id);
  std::optional<fluent::Resource> recurso_propio;
  if (propio) {
    const auto recurso = fluent::Resource::parse(texto_de(propio->fuente()));
    // A built-in catalogue that does not parse fails the whole build, while a bad override further
    // down is skipped with a warning. Nothing is stored in the state until the last error return
    // is behind, so a failure leaves the caches as they were.
    if (!recurso.errors().empty())
      return std::unexpected(LocalizeError{CatalogueParse{std::string(locale), unidos(textos(recurso.errors()))}});
    auto errores = bundle.add_resource(recurso, false);
    if (!errores.empty())
      avisar("errores al añadir recurso embebido a bundle '" + std::string(locale) + "'", "errs", std::move(errores));
    recurso_propio = recurso;
  }
  std::set<std::string, std::less<>> ids;
  if (ov != e.overrides.end()) {
    // Overrides go in after the built-in catalogue and in registration order, so that each can
    // replace messages already there. The ids collected here tell `formatear` which texts come
    // from the user.
    for (const auto& fuente : ov->second) {
      const auto recurso = fluent::Resource::parse(fuente);
      if (!recurso.errors().empty()) {
        avisar("override de '" + std::string(locale) + "' no parsea — se omite", "errs", textos(recurso.errors()));
        continue;
      }
      bundle.add_resource(recurso, true);
      for (auto& m : recurso.message_ids()) ids.insert(std::move(m));
    }
  }
  // The second bundle is worth its cost only if an override defined something and there is a
  // built-in text to fall back on.
  if (!ids.empty() && recurso_propio) {
    fluent::Bundle solo(std::move(*id));
    (void)solo.add_resource(*recurso_propio, false);
    e.embebidos.insert_or_assign(std::string(locale), std::move(solo));
  }
  if (!ids.empty()) e.de_override.insert_or_assign(std::string(locale), std::move(ids));
  e.bundles.emplace(std::string(locale), std::move(bundle));
  return {};
}

// With either lock held.
std::string formatear(const Estado& e, std::string_view locale, std::string_view id, const fluent::Args& args) {
  const auto b = e.bundles.find(locale);
  if (b == e.bundles.end()) return std::string(id);
  std::vector<std::string> errores;
  auto texto = b->second.format(id, args, errores);
  if (!texto) return std::string(id);
  if (!errores.empty())
    avisar("errores formateando '" + std::string(id) + "' en locale '" + std::string(locale) + "'", "errors",
           std::move(errores));
  const auto ov = e.de_override.find(locale);
  // Messages that no override defines are returned as they are, with neither the empty check nor
  // the length limit applied.
  if (ov == e.de_override.end() || !ov->second.contains(id)) return std::move(*texto);
  // A user's file must not turn a message into nothing or into megabytes.
  if (texto->empty()) {
    const auto solo = e.embebidos.find(locale);
    // A locale known only through overrides has no built-in bundle, so an empty text there yields
    // the id.
    if (solo == e.embebidos.end()) return std::string(id);
    std::vector<std::string> ignorados;
    return solo->second.format(id, args, ignorados).value_or(std::string(id));
  }
  return platform::sys::cut_with_ellipsis(std::move(*texto), interno::kMaxTextoOverride);
}

std::string resolver(std::string_view id, const fluent::Args& args) {
  Estado& e = estado();
  {
    // The usual path: the bundle exists, and the shared lock is held until formatting ends, so
    // that no writer can clear the bundle in use.
    std::shared_lock r(e.lock);
    if (e.bundles.find(e.current) != e.bundles.end()) return formatear(e, e.current, id, args);
  }
  // The current locale has no bundle yet: before the first lookup, or after an override
  // emptied the bundles. Rebuild the current locale (not es-PE, so a registered override
  // does not switch the user's language), falling back to es-PE if it cannot be built.
  std::unique_lock w(e.lock);
  // A shared lock cannot be upgraded, so there is a gap in which another thread may build the
  // bundle or change the locale. Both are therefore read again under the exclusive lock.
  if (e.bundles.find(e.current) == e.bundles.end() && !asegurar_bundle(e, e.current)) {
    // The fallback is stored, so later lookups and `current_locale` see es-PE too.
    e.current = std::string(kPorDefecto);
    (void)asegurar_bundle(e, kPorDefecto);
  }
  return formatear(e, e.current, id, args);
}

std::string resolver_en(std::string_view locale, std::string_view id, const fluent::Args& args) {
  // `elegir` takes the state lock itself, so it must finish before this function locks; taking the
  // lock twice on one thread is undefined behaviour.
  const std::string elegido = elegir(locale);
  Estado& e = estado();
  {
    std::shared_lock r(e.lock);
    if (e.bundles.find(elegido) != e.bundles.end()) return formatear(e, elegido, id, args);
  }
  std::unique_lock w(e.lock);
  // Failure yields the id and, unlike in `resolver`, neither tries es-PE nor touches the current
  // locale.
  if (!asegurar_bundle(e, elegido)) return std::string(id);
  return formatear(e, elegido, id, args);
}

fluent::Args argumentos(std::span<const Arg> args) {
  fluent::Args out;
  for (const auto& [nombre, valor] : args) out.set(nombre, std::string(valor));
  return out;
}

}  // namespace

std::string LocalizeError::mensaje() const {
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        // The final `else` takes whatever type is left, so a new error alternative needs its own
        // branch before it.
        if constexpr (std::is_same_v<T, NotCatalogued>) return "locale '" + c.locale + "' no está catalogado";
        else if constexpr (std::is_same_v<T, CatalogueParse>)
          return "parseando catálogo de '" + c.locale + "': " + c.errores;
        else return "identificador de locale inválido '" + c.locale + "': " + c.error;
      },
      caso);
}

std::string t(std::string_view id) { return resolver(id, {}); }

std::string t_args(std::string_view id, std::span<const Arg> args) { return resolver(id, argumentos(args)); }

std::string t_n(std::string_view id, std::string_view nombre, std::int64_t n) {
  fluent::Args args;
  // Fluent numbers are doubles here, so integers are exact up to 2^53 in magnitude.
  args.set(nombre, fluent::Number{static_cast<double>(n), {}});
  return resolver(id, args);
}

std::string t_en(std::string_view locale, std::string_view id) { return resolver_en(locale, id, {}); }

std::string t_args_en(std::string_view locale, std::string_view id, std::span<const Arg> args) {
  return resolver_en(locale, id, argumentos(args));
}

std::expected<void, LocalizeError> set_locale(std::string_view locale) {
  Estado& e = estado();
  std::unique_lock w(e.lock);
  // The bundle is built before `current` changes, so a refused locale leaves the old one active.
  // No matching happens here: "es" is refused as not catalogued, and callers match first, as
  // `init` does.
  auto hecho = asegurar_bundle(e, locale);
  if (!hecho) return hecho;
  e.current = std::string(locale);
  return {};
}

std::string current_locale() {
  Estado& e = estado();
  std::shared_lock r(e.lock);
  return e.current;
}

std::vector<std::string> available_locales() {
  Estado& e = estado();
  std::shared_lock r(e.lock);
  return conocidos(e);
}

std::optional<std::string> best_match(std::string_view requested) {
  // The list is copied so that comparing needs no lock.
  std::vector<std::string> known;
  {
    Estado& e = estado();
    std::shared_lock r(e.lock);
    known = conocidos(e);
  }
  // The exact pass runs over the whole list first, so an exact name wins over an earlier locale of
  // the same language. Failing that, "en-GB" has language "en" and gives "en-US".
  for (const auto& k : known)
    if (k == requested) return std::string(requested);
  const std::string_view lengua = idioma(requested);
  for (const auto& k : known)
    if (idioma_conocido(k) == lengua) return k;
  return std::nullopt;
}

std::string elegir(std::string_view requested) {
  return best_match(requested).value_or(std::string(kPorDefecto));
}

std::expected<void, LocalizeError> register_override(std::string_view locale, std::string_view source) {
  // Only the locale name is validated here. The source is parsed when the bundle is next built, so
  // success does not mean that its messages are usable.
  if (auto id = fluent::parse_language_id(locale); !id)
    return std::unexpected(LocalizeError{InvalidLocale{std::string(locale), id.error()}});
  std::string clave(locale);
  // A built-in name is kept; another region of a built-in language moves to that catalogue, so
  // "en-GB" is stored under "en-US". Other languages keep the name as given.
  if (!embebido(locale)) {
    const std::string_view lengua = idioma(locale);
    for (const auto& c : kCatalogos)
      if (idioma_conocido(c.locale) == lengua) {
        clave = std::string(c.locale);
        break;
      }
  }
  Estado& e = estado();
  std::unique_lock w(e.lock);
  e.overrides[clave].emplace_back(source);
  e.bundles.clear();
  e.embebidos.clear();
  e.de_override.clear();
  return {};
}

std::size_t load_overrides_from_dir(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A directory that is missing or cannot be opened counts as having no overrides, without a
  // warning.
  if (ec) return 0;
  std::size_t registrados = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path ruta = it->path();
    const std::string ext = ruta.extension().native();
    const std::string stem = ruta.stem().native();
    // The file name without its extension becomes the locale. Other extensions, including ".FTL",
    // are passed over silently.
    if (ext != ".ftl" || !platform::unicode::valid_utf8(stem)) continue;
    auto texto = platform::sys::read_file(ruta, interno::kMaxOverride);
    // Turning bad UTF-8 into a read error sends it through the same warning and skip as an
    // unreadable file.
    if (texto && !platform::unicode::valid_utf8(*texto))
      texto = std::unexpected(platform::sys::Error{0, ruta.string() + " no es texto UTF-8"});
    if (!texto) {
      avisar("no se pudo leer override '" + ruta.string() + "'", "e", {texto.error().message()});
      continue;
    }
    if (auto r = register_override(stem, *texto); !r) {
      avisar("override '" + ruta.string() + "' inválido", "e", {r.error().mensaje()});
      continue;
    }
    ++registrados;
  }
  return registrados;
}

std::size_t load_system_overrides() {
  const auto dir = user_locales_dir();
  return dir ? load_overrides_from_dir(*dir) : 0;
}

std::optional<fs::path> user_locales_dir() { return interno::dir_locales(platform::sys::process_env()); }

void init() {
  (void)load_system_overrides();
  // Overrides are loaded first, so that a locale defined only by them can be matched. With LANG
  // set to "es_MX.UTF-8" the system gives "es_MX", which matches "es-PE".
  const auto sistema = interno::locale_del_sistema(platform::sys::process_env());
  const std::string elegido = best_match(sistema.value_or(std::string(kPorDefecto))).value_or(std::string(kPorDefecto));
  (void)set_locale(elegido);
}

void instalar_receptor(Receptor receptor) {
  std::lock_guard g(diagnosticos().lock);
  // An empty function turns diagnostics off. A warning already past its copy in `avisar` may still
  // reach the old receiver.
  diagnosticos().receptor = std::move(receptor);
}

namespace interno {

std::optional<std::string> locale_del_sistema(const platform::sys::Env& env) {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto v = env(var);
    if (!v || v->empty()) continue;
    std::string s = v->substr(0, v->find_first_of(".@"));
    // The first variable with a value decides, even when it yields nothing: LC_ALL set to "C"
    // gives no locale although LANG names one. The empty check covers values such as ".UTF-8".
    if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
    return s;
  }
  return std::nullopt;
}

std::optional<fs::path> dir_locales(const platform::sys::Env& env) {
  const auto base = platform::sys::config_home(env);
  if (!base) return std::nullopt;
  return *base / "zett" / "locales";
}

// Also drops the registered sources, which `register_override` keeps. An installed receiver stays
// in place.
void reiniciar() {
  Estado& e = estado();
  std::unique_lock w(e.lock);
  e.current = std::string(kPorDefecto);
  e.bundles.clear();
  e.overrides.clear();
  e.embebidos.clear();
  e.de_override.clear();
}

}  // namespace interno
}  // namespace vandu_localize
