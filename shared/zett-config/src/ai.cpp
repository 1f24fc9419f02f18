/*
 * Reads and writes the AI section as JSON, edits its list of named models, and picks the settings
 * for a role or an application. Names tie the parts together: routes store a name as text, so
 * renaming or removing an entry also goes through both route maps, while promotion leaves them
 * alone because names move with their settings. Lookups try the principal's label first, then the
 * list. Readers get a field as its position in a key table, so tables and code must keep the same
 * order.
 */
#include "zett_config/ai.hpp"

#include <algorithm>
#include <array>

#include "campos.hpp"
#include "platform/unicode.hpp"

namespace zett_config {

using namespace campos;
using json::Node;
using json::Value;
using platform::unicode::trim;

// ---- JSON -----------------------------------------------------------------------------------

namespace {
// Same order as the pointers in `campos_llm`: reading and writing both pair the two by index, so
// swapping entries in one alone would store a value under the wrong key.
constexpr std::array<std::string_view, 5> kLlm{"backend", "model", "api_key", "endpoint", "alcance"};
// "nombre" first, then the order of `kLlm`; the reader subtracts one from the index to reach the
// setting.
constexpr std::array<std::string_view, 6> kNamed{"nombre", "backend", "model", "api_key", "endpoint", "alcance"};
// The positions are the case numbers in `AiConfig::leer`.
constexpr std::array<std::string_view, 7> kAi{"llm", "principal_nombre", "ias", "por_rol", "por_app", "semantic", "voz"};

// A template so that a const record yields pointers to const strings for writing and a mutable one
// yields pointers to read into.
template <typename L>
auto campos_llm(L& l) {
  return std::array{&l.backend, &l.model, &l.api_key, &l.endpoint, &l.alcance};
}

void escribir_llm(const LlmSettings& l, Value& o) {
  auto cs = campos_llm(l);
  for (std::size_t i = 0; i < cs.size(); ++i) o.set(std::string(kLlm[i]), Value::string(*cs[i]));
}
}  // namespace

Value LlmSettings::a_json() const {
  Value o = Value::object();
  escribir_llm(*this, o);
  return o;
}

std::expected<LlmSettings, json::Error> LlmSettings::leer(Node n) {
  return leer_registro(n, "struct LlmSettings", kLlm, LlmSettings{},
                       [](LlmSettings& r, std::size_t i, Node v) { return texto(*campos_llm(r)[i], v); });
}

Value NamedLlm::a_json() const {
  Value o = Value::object();
  o.set("nombre", Value::string(nombre));
  escribir_llm(llm, o);
  return o;
}

std::expected<NamedLlm, json::Error> NamedLlm::leer(Node n) {
  // Position 0 is the name and the rest shift down by one: "model" is 2 in `kNamed` and 1 in
  // `campos_llm`.
  return leer_registro(
      n, "struct NamedLlm", kNamed, NamedLlm{},
      [](NamedLlm& r, std::size_t i, Node v) { return texto(i == 0 ? r.nombre : *campos_llm(r.llm)[i - 1], v); },
      false);
}

Value AiConfig::a_json() const {
  Value o = Value::object();
  o.set("llm", llm.a_json());
  o.set("principal_nombre", Value::string(principal_nombre));
  // An empty list or route map is left out of the object; the other four keys are written even
  // when their values are blank.
  if (!ias.empty()) {
    Value::Array a;
    for (const NamedLlm& e : ias) a.push_back(e.a_json());
    o.set("ias", Value::array(std::move(a)));
  }
  if (!por_rol.empty()) o.set("por_rol", mapa(por_rol));
  if (!por_app.empty()) o.set("por_app", mapa(por_app));
  o.set("semantic", semantic.a_json());
  o.set("voz", voz.a_json());
  return o;
}

std::expected<AiConfig, json::Error> AiConfig::leer(Node n) {
  return leer_registro(n, "struct AiConfig", kAi, AiConfig{}, [](AiConfig& r, std::size_t i, Node v) -> Hecho {
    switch (i) {
      case 0: return poner(r.llm, LlmSettings::leer(v));
      case 1: return texto(r.principal_nombre, v);
      case 2: {
        if (v.kind() != json::Kind::Array) return std::unexpected(json::type_error(v, "una lista"));
        // Collected aside, so the first bad entry returns its error with `r.ias` still untouched.
        std::vector<NamedLlm> ias;
        for (Node e : v.elements()) {
          auto one = NamedLlm::leer(e);
          if (!one) return std::unexpected(std::move(one).error());
          ias.push_back(std::move(*one));
        }
        r.ias = std::move(ias);
        return {};
      }
      case 3: return poner(r.por_rol, json::read_string_map(v));
      case 4: return poner(r.por_app, json::read_string_map(v));
      case 5: return poner(r.semantic, SemanticSettings::leer(v));
      default: return poner(r.voz, VozSettings::leer(v));
    }
  });
}

// ---- names ------------------------------------------------------------------------------------

bool LlmSettings::is_set() const { return !trim(backend).empty(); }

std::string AiConfig::principal_label() const {
  std::string_view t = trim(principal_nombre);
  return t.empty() ? std::string("principal") : std::string(t);
}

// The principal comes first, then the list in stored order; repeated names are kept.
std::vector<std::string> AiConfig::nombres() const {
  std::vector<std::string> out{principal_label()};
  for (const NamedLlm& e : ias) out.push_back(e.nombre);
  return out;
}

namespace {
template <typename V>
auto primera(V& ias, std::string_view nombre) {
  return std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == nombre; });
}

// Changes the targets only; the keys are roles or applications, not model names.
void reescribir_rutas(std::map<std::string, std::string>& rutas, std::string_view viejo, const std::string& nuevo) {
  for (auto& [clave, valor] : rutas)
    if (valor == viejo) valor = nuevo;
}

void quitar_rutas(std::map<std::string, std::string>& rutas, std::string_view nombre) {
  std::erase_if(rutas, [&](const auto& kv) { return kv.second == nombre; });
}
}  // namespace

// An entry of `ias` that shares the principal's label is hidden by it. The pointer leads into this
// record, so adding or removing entries can leave it dangling.
const LlmSettings* AiConfig::por_nombre(std::string_view nombre) const {
  if (nombre == principal_label()) return &llm;
  auto it = primera(ias, nombre);
  return it == ias.end() ? nullptr : &it->llm;
}

// A free base is returned as it is; otherwise numbering starts at 2. With "IA" and "IA 2" taken,
// the result is "IA 3".
std::string AiConfig::nombre_ia_unico(std::string_view base_dada) const {
  std::string_view t = trim(base_dada);
  std::string base = t.empty() ? std::string("IA") : std::string(t);
  const std::string label = principal_label();
  auto libre = [&](const std::string& c) { return c != label && primera(ias, c) == ias.end(); };
  if (libre(base)) return base;
  // The names in use are finite, so a free number turns up within ias.size() + 2 tries.
  for (std::uint64_t n = 2;; ++n) {
    std::string c = base + " " + std::to_string(n);
    if (libre(c)) return c;
  }
}

std::string AiConfig::agregar_ia() {
  std::string nombre = nombre_ia_unico("IA");
  ias.push_back(NamedLlm{nombre, LlmSettings{}});
  return nombre;
}

std::optional<std::string> AiConfig::duplicar_ia(std::string_view nombre) {
  const LlmSettings* origen = por_nombre(nombre);
  if (!origen) return std::nullopt;
  LlmSettings copia = *origen;  // before the list grows and moves its entries
  // Copying "x" gives "x copia", and copying it again gives "x copia 2".
  std::string nuevo = nombre_ia_unico(std::string(nombre) + " copia");
  ias.push_back(NamedLlm{nuevo, std::move(copia)});
  return nuevo;
}

bool AiConfig::eliminar_ia(std::string_view nombre) {
  if (nombre == principal_label()) return false;
  auto it = primera(ias, nombre);
  if (it == ias.end()) return false;
  // Copied before the erase, since both the entry and a caller's view into it are gone when the
  // routes are cleaned.
  std::string quitado = it->nombre;
  ias.erase(it);
  // A role or application that loses its route here falls through in `resolve` to the next choice,
  // in the end the principal.
  quitar_rutas(por_rol, quitado);
  quitar_rutas(por_app, quitado);
  return true;
}

bool AiConfig::renombrar_ia(std::string_view viejo_dado, std::string_view nuevo_dado) {
  const std::string viejo(viejo_dado);  // the caller's view may point into a name replaced below
  std::string nuevo(trim(nuevo_dado));
  if (nuevo.empty()) return false;
  const std::string label = principal_label();
  // Keeping the same name is allowed and succeeds; a name held by the principal or another entry
  // is refused before anything changes.
  if (nuevo != viejo && (nuevo == label || primera(ias, nuevo) != ias.end())) return false;
  if (viejo == label) {
    principal_nombre = nuevo;
  } else {
    auto it = primera(ias, viejo);
    if (it == ias.end()) return false;
    it->nombre = nuevo;
  }
  // Runs once the rename has succeeded, so a refused one leaves the routes as they were.
  reescribir_rutas(por_rol, viejo, nuevo);
  reescribir_rutas(por_app, viejo, nuevo);
  return true;
}

bool AiConfig::set_ia_campo(std::string_view nombre, std::string_view campo, std::string_view valor) {
  LlmSettings* destino = nullptr;
  if (nombre == principal_label()) {
    destino = &llm;
  } else if (auto it = primera(ias, nombre); it != ias.end()) {
    destino = &it->llm;
  }
  if (!destino) return false;
  std::string* f = nullptr;
  if (campo == "backend") f = &destino->backend;
  else if (campo == "model") f = &destino->model;
  else if (campo == "api_key") f = &destino->api_key;
  else if (campo == "endpoint") f = &destino->endpoint;
  // Any other field name, "alcance" included, is refused. An accepted value is stored without
  // trimming.
  if (!f) return false;
  *f = std::string(valor);
  return true;
}

bool AiConfig::hacer_principal(std::string_view nombre) {
  // Taken before `principal_nombre` is overwritten; an unnamed principal is demoted under the name
  // "principal", which routes to it already use.
  const std::string label = principal_label();
  if (nombre == label) return false;
  auto it = primera(ias, nombre);
  if (it == ias.end()) return false;
  // Kept as an index because the erase invalidates the iterator. The old principal takes the
  // vacated place: with A as principal and B, C, D listed, promoting C leaves B, A, D.
  auto pos = it - ias.begin();
  NamedLlm tomado = std::move(*it);
  ias.erase(it);
  NamedLlm degradado{label, std::move(llm)};
  llm = std::move(tomado.llm);
  principal_nombre = std::move(tomado.nombre);
  ias.insert(ias.begin() + pos, std::move(degradado));
  return true;
}

// The application's route outranks the role's. The reference points into this record and lasts
// only while its list is not changed.
const LlmSettings& AiConfig::resolve(std::optional<std::string_view> rol, std::optional<std::string_view> app) const {
  const std::string* elegido = nullptr;
  if (app) {
    if (auto it = por_app.find(std::string(*app)); it != por_app.end()) elegido = &it->second;
  }
  if (!elegido && rol) {
    if (auto it = por_rol.find(std::string(*rol)); it != por_rol.end()) elegido = &it->second;
  }
  // A blank application route still counts as chosen: it leads to the principal without trying the
  // role.
  if (!elegido || trim(*elegido).empty() || *elegido == principal_label()) return llm;
  auto it = primera(ias, *elegido);
  // A route to a name that no longer exists also falls back to the principal.
  return it == ias.end() ? llm : it->llm;
}

}  // namespace zett_config
