#pragma once
// The suite's localisation service: message ids become the current locale's text, from the
// three catalogues built into the program and the user's override files.
//
// A missing id yields the id itself, there is no fallback from one locale to another, and
// placeables are never wrapped in bidi isolation marks. Every function may be called from any
// thread, also after `main` has returned; none of them throws.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vandu_localize {

struct NotCatalogued {
  std::string locale;
};
struct CatalogueParse {
  std::string locale;
  std::string errores;  // the parser's error texts joined with "; "
};
struct InvalidLocale {
  std::string locale;  // as the caller wrote it
  std::string error;
};

struct LocalizeError {
  std::variant<NotCatalogued, CatalogueParse, InvalidLocale> caso;
  std::string mensaje() const;
};

// (argument name, argument text); every argument reaches Fluent as a string.
using Arg = std::pair<std::string_view, std::string_view>;

// Loads the user's overrides, then picks the locale from the operating system. Errors are
// swallowed.
void init();

std::string t(std::string_view id);
std::string t_args(std::string_view id, std::span<const Arg> args);
inline std::string t_args(std::string_view id, std::initializer_list<Arg> args) {
  return t_args(id, std::span<const Arg>(args.begin(), args.size()));
}
// One Fluent number argument, so that plural variants can select on it.
std::string t_n(std::string_view id, std::string_view nombre, std::int64_t n);

// The same in an explicit locale (matched with `elegir`); the current locale is untouched.
std::string t_en(std::string_view locale, std::string_view id);
std::string t_args_en(std::string_view locale, std::string_view id, std::span<const Arg> args);
inline std::string t_args_en(std::string_view locale, std::string_view id, std::initializer_list<Arg> args) {
  return t_args_en(locale, id, std::span<const Arg>(args.begin(), args.size()));
}

std::expected<void, LocalizeError> set_locale(std::string_view locale);
std::string current_locale();
// "es-PE", "qu-PE", "en-US", then the locales that only overrides define.
std::vector<std::string> available_locales();
// Exact match, else the first known locale with the same language (the part before the first
// "-" or "_").
std::optional<std::string> best_match(std::string_view requested);
std::string elegir(std::string_view requested);  // best_match, else "es-PE"

// Adds messages for a locale (es, es-MX and es_AR go to "es-PE"); each of its messages replaces
// the one of the same id. Bundles are rebuilt on their next use.
std::expected<void, LocalizeError> register_override(std::string_view locale, std::string_view source);
// Registers every "<locale>.ftl" file of the directory; returns how many were registered.
std::size_t load_overrides_from_dir(const std::filesystem::path& dir);
std::size_t load_system_overrides();
// <XDG config home>/zett/locales
std::optional<std::filesystem::path> user_locales_dir();

// ---- diagnostics ---------------------------------------------------------------------------
// Recoverable problems (an override that does not parse or cannot be read, a formatting error)
// are warning-level events with a target, a message and one named field. They are dropped
// unless a receiver is installed; the program installs none. The receiver runs while the
// service's lock is held and must not call back into the service.
struct Diagnostico {
  std::string_view objetivo;  // "vandu-localize"
  std::string mensaje;
  std::string_view campo;  // "errs", "errors" or "e"
  std::vector<std::string> valores;
};
using Receptor = std::function<void(const Diagnostico&)>;
void instalar_receptor(Receptor receptor);

}  // namespace vandu_localize
