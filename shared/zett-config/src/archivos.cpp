/*
 * Loads, merges and saves the layered JSON settings kept in one configuration directory. A load
 * starts from the built-in defaults, merges the files over them from lowest to highest layer and
 * reads the result as one record. A save goes the other way: it works out what differs from the
 * layers below the target and writes just that, with a user save splitting secrets into a file of
 * their own. The public operations find the directory from the environment and hand over to the
 * functions in `archivos`, which take it as an argument.
 */
#include "archivos.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include "zett_config/diagnostico.hpp"

namespace zett_config {

using json::Value;

std::string ConfigError::mensaje() const {
  struct Visita {
    std::string operator()(const NoConfigDir&) const { return "no hay directorios de proyecto aquí."; }
    std::string operator()(const Io& e) const { return "io: " + e.texto; }
    std::string operator()(const Json& e) const { return "json: " + e.texto; }
    std::string operator()(const Watch& e) const { return "watch: " + e.texto; }
  };
  // std::visit needs an overload for each alternative of `caso`, so a new kind of error does not
  // compile until it has a text here.
  return std::visit(Visita{}, caso);
}

// ---- paths ------------------------------------------------------------------------------------

std::optional<fs::path> config_dir(const Env& env) {
  auto base = platform::sys::config_home(env);
  if (!base) return std::nullopt;
  return *base / "zett";
}

namespace {
// An absent directory passes through as an absent path, so callers test for it once, on the
// result.
std::optional<fs::path> en_dir(const std::optional<fs::path>& dir, const char* nombre) {
  if (!dir) return std::nullopt;
  return *dir / nombre;
}

// "config.json" → "config.json.tmp": the temporary sibling of a save.
fs::path temporal(const fs::path& p) { return fs::path(p.string() + ".tmp"); }

ConfigError io(const platform::sys::Error& e) { return ConfigError{ConfigError::Io{e.code, e.message()}}; }
}  // namespace

std::optional<fs::path> user_config_path(const Env& env) { return en_dir(config_dir(env), "config.json"); }
std::optional<fs::path> context_config_path(const Env& env) { return en_dir(config_dir(env), "context.json"); }
std::optional<fs::path> credentials_path(const Env& env) { return en_dir(config_dir(env), "credenciales.json"); }

namespace archivos {

// The defaults live in code and have no file: loading that layer gives none, and saving to it
// fails as NoConfigDir even when the directory exists.
std::optional<fs::path> ruta_de(const std::optional<fs::path>& dir, ConfigLayer capa) {
  switch (capa) {
    case ConfigLayer::Defaults: return std::nullopt;
    case ConfigLayer::User: return en_dir(dir, "config.json");
    case ConfigLayer::Context: return en_dir(dir, "context.json");
  }
  return std::nullopt;
}

std::optional<std::string> leer_archivo(const fs::path& ruta, bool avisar) {
  auto r = platform::sys::read_file(ruta, kMaxArchivo);
  if (r) return std::move(*r);
  if (r.error().code != ENOENT && avisar)
    diagnostico::avisar("zett_config", "zett-config: read failed",
                        {{"path", diagnostico::ruta_depurada(ruta.string())}, {"error", r.error().message()}});
  return std::nullopt;
}

namespace {
void aviso_parse(const fs::path& ruta, const json::Error& e) {
  diagnostico::avisar("zett_config", "zett-config: parse failed",
                      {{"path", diagnostico::ruta_depurada(ruta.string())}, {"error", e.message()}});
}

// The merge of the sources below `objetivo`; `fusionado` sees the value after each file.
Value fusionar(const std::optional<fs::path>& dir, std::optional<ConfigLayer> objetivo,
               const std::function<void(const fs::path&, const Value&)>& fusionado) {
  // The base is a complete record with its keys written out, so a file needs to hold nothing but
  // what it changes.
  Value acumulado = ZettConfig{}.a_json();
  std::vector<const char*> fuentes;
  // With no target the whole stack is merged. Context sees the user file and its credentials below
  // it; User and Defaults leave the list empty and get the bare defaults.
  if (!objetivo) fuentes = {"config.json", "credenciales.json", "context.json"};
  else if (*objetivo == ConfigLayer::Context) fuentes = {"config.json", "credenciales.json"};
  if (!dir) return acumulado;
  for (const char* nombre : fuentes) {
    fs::path ruta = *dir / nombre;
    auto texto = leer_archivo(ruta, true);
    if (!texto) continue;
    auto v = json::parse(*texto);
    // A file that does not parse is skipped with a warning and leaves the merge as it was; the
    // remaining files still count.
    if (!v) {
      aviso_parse(ruta, v.error());
      continue;
    }
    merge_json(acumulado, std::move(*v));
    if (fusionado) fusionado(ruta, acumulado);
  }
  return acumulado;
}
}  // namespace

Value efectiva_hasta_en(const std::optional<fs::path>& dir, std::optional<ConfigLayer> objetivo) {
  return fusionar(dir, objetivo, {});
}

// Does not fail: when the merged value cannot be read as a record, the whole of it is dropped for
// the defaults, not just the bad key.
ZettConfig load_en(const std::optional<fs::path>& dir) {
  // The file to name when the merge does not read: the last one whose merge made it stop
  // reading (a later file may mend what an earlier one broke).
  std::optional<fs::path> culpable;
  bool leia = true;
  auto c = ZettConfig::de_valor(fusionar(dir, std::nullopt, [&](const fs::path& ruta, const Value& v) {
    // The merged value is read again after each file. If config.json sets "lang" to 5, it becomes
    // `culpable`; if context.json then sets "lang" to "es-PE", `leia` is true again, the final
    // read succeeds and no warning is given.
    const bool lee = ZettConfig::de_valor(v).has_value();
    if (leia && !lee) culpable = ruta;
    leia = lee;
  }));
  if (c) return std::move(*c);
  diagnostico::avisar("zett_config", "zett-config: ignorado, uso los valores por omisión",
                      {{"path", culpable ? diagnostico::ruta_depurada(culpable->string()) : std::string()},
                       {"error", c.error().message()}});
  return ZettConfig{};
}

// Reads one file by itself: keys it lacks get the missing-key values of ZettConfig, not those of
// lower layers, and the user layer comes without its credentials.
std::optional<ZettConfig> load_layer_en(const std::optional<fs::path>& dir, ConfigLayer capa) {
  auto ruta = ruta_de(dir, capa);
  if (!ruta) return std::nullopt;
  auto texto = leer_archivo(*ruta, true);
  if (!texto) return std::nullopt;
  auto c = ZettConfig::de_json(*texto);
  if (!c) {
    aviso_parse(*ruta, c.error());
    return std::nullopt;
  }
  return std::move(*c);
}

std::expected<fs::path, ConfigError> save_to_en(const std::optional<fs::path>& dir, const ZettConfig& c,
                                                ConfigLayer capa) {
  auto ruta = ruta_de(dir, capa);
  if (!ruta) return std::unexpected(ConfigError{ConfigError::NoConfigDir{}});
  // The directory holds credentials: only its owner may enter it.
  if (auto r = platform::sys::create_dirs(ruta->parent_path(), 0700); !r) return std::unexpected(io(r.error()));

  // Only differences from the lower layers are stored. With "es-PE" as the default, saving "en" to
  // User writes {"lang": "en"}; saving the same record to Context then writes no "lang", because
  // config.json already gives it.
  Value capa_nueva = diff_sparse(efectiva_hasta_en(dir, capa), c.a_json());

  if (capa == ConfigLayer::User) {
    // This also takes the secrets out of `capa_nueva`, so it must run before config.json is
    // written. A failure on the credentials file returns while config.json is still untouched.
    Value secretos = extraer_secretos(capa_nueva);
    // `dir` is set here, since `ruta` could not have been built without it.
    fs::path cred = *dir / "credenciales.json";
    // With no secrets left the old file has to go, or the next load would merge its values back
    // in. ENOENT just means there was none.
    if (secretos.if_object()->empty()) {
      if (::unlink(cred.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(io(platform::sys::Error{errno, "no se pudo borrar " + cred.string()}));
    } else {
      if (auto r = platform::sys::write_atomic(cred, json::write_pretty(secretos), 0600, temporal(cred)); !r)
        return std::unexpected(io(r.error()));
    }
  }

  if (auto r = platform::sys::write_atomic(*ruta, json::write_pretty(capa_nueva), 0600, temporal(*ruta)); !r)
    return std::unexpected(io(r.error()));
  return *ruta;
}

}  // namespace archivos

// ---- the public operations over the environment's directory -----------------------------------

ZettConfig ZettConfig::load(const Env& env) { return archivos::load_en(config_dir(env)); }

std::optional<ZettConfig> ZettConfig::load_layer(ConfigLayer layer, const Env& env) {
  return archivos::load_layer_en(config_dir(env), layer);
}

// Reads the user file under a given home without consulting the environment. Credentials and
// context are not merged, and a missing or faulty file silently gives the defaults.
ZettConfig ZettConfig::de_casa(const fs::path& home) {
  auto texto = archivos::leer_archivo(home / ".config" / "zett" / "config.json", false);
  if (!texto) return ZettConfig{};
  auto c = de_json(*texto);
  return c ? std::move(*c) : ZettConfig{};
}

std::optional<fs::path> ZettConfig::path(const Env& env) { return user_config_path(env); }

std::optional<fs::path> ZettConfig::path_for(ConfigLayer layer, const Env& env) {
  return archivos::ruta_de(config_dir(env), layer);
}

std::expected<fs::path, ConfigError> ZettConfig::save_to(ConfigLayer layer, const Env& env) const {
  return archivos::save_to_en(config_dir(env), *this, layer);
}

std::expected<fs::path, ConfigError> ZettConfig::save(const Env& env) const { return save_to(ConfigLayer::User, env); }

Value efectiva_hasta(std::optional<ConfigLayer> target, const Env& env) {
  return archivos::efectiva_hasta_en(config_dir(env), target);
}

// ---- merging, differences, secrets --------------------------------------------------------------

void merge_json(Value& base, Value overlay) {
  Value::Object* b = base.if_object();
  Value::Object* o = overlay.if_object();
  // Unless both sides are objects the overlay replaces the base outright. A list such as "accents"
  // is therefore swapped whole, not appended to.
  if (!b || !o) {
    base = std::move(overlay);
    return;
  }
  // Keys absent from the overlay keep their base value: {"modules": {"dreln": false}} turns one
  // module off and leaves the other entries alone. It follows that an overlay cannot remove a key.
  for (auto& [clave, valor] : *o) {
    auto it = b->find(clave);
    if (it != b->end())
      merge_json(it->second, std::move(valor));
    else
      b->emplace(clave, std::move(valor));
  }
}

namespace {
bool objeto_vacio(const Value& v) { return v.is_object() && v.if_object()->empty(); }
}  // namespace

// The counterpart of merge_json: yields the keys of `valor` that are new or different. Keys found
// only in `base` leave no trace, as a merge could not remove them anyway.
Value diff_sparse(const Value& base, const Value& valor) {
  const Value::Object* b = base.if_object();
  const Value::Object* v = valor.if_object();
  if (b && v) {
    Value::Object out;
    for (const auto& [clave, x] : *v) {
      auto it = b->find(clave);
      if (it == b->end()) {
        out.emplace(clave, x);
        continue;
      }
      // Nested objects shrink the same way: {"a": {"x": 1, "y": 2}} against {"a": {"x": 1, "y":
      // 3}} gives {"a": {"y": 3}}. An empty object means no difference, so its key is left out.
      Value d = diff_sparse(it->second, x);
      if (!objeto_vacio(d)) out.emplace(clave, std::move(d));
    }
    return Value::object(std::move(out));
  }
  if (base == valor) return Value::object();
  return valor;
}

namespace {
// Matched against the exact key name, case included. A secret setting under another name has to be
// added here to be kept out of config.json.
constexpr std::array<std::string_view, 5> kSecretas{"token", "secret", "api_key", "password", "passphrase"};
bool es_secreta(std::string_view k) {
  for (std::string_view s : kSecretas)
    if (k == s) return true;
  return false;
}
}  // namespace

// Moves secret keys into a second object with the same nesting, so that merging it back puts them
// in place. {"llm": {"api_key": "k", "backend": "b"}} returns {"llm": {"api_key": "k"}} and keeps
// {"llm": {"backend": "b"}}. Values that are not objects, lists included, are not searched.
Value extraer_secretos(Value& valor) {
  Value::Object* o = valor.if_object();
  if (!o) return Value::object();
  Value::Object secretos;
  for (auto it = o->begin(); it != o->end();) {
    bool quitar = false;
    if (es_secreta(it->first)) {
      secretos.emplace(it->first, std::move(it->second));
      quitar = true;
    } else {
      Value dentro = extraer_secretos(it->second);
      if (!objeto_vacio(dentro)) secretos.emplace(it->first, std::move(dentro));
      // An object left with no keys is dropped as well, so no empty shells reach config.json.
      quitar = objeto_vacio(it->second);
    }
    // erase already returns the next element; advancing after it would skip one.
    it = quitar ? o->erase(it) : std::next(it);
  }
  return Value::object(std::move(secretos));
}

}  // namespace zett_config
