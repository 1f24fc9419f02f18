/*
 * Turns each settings section into a JSON object and back. For every struct, a_json builds the
 * object key by key, while leer hands leer_registro a key table, a default-built record and a
 * lambda that stores one value. The lambda gets only a position in the key table, so the table's
 * order is what ties a key to its field. Keys are spelled twice, in the table and mostly again in
 * a_json, and both spellings must agree or a written section cannot be read back into the same
 * fields.
 */
#include "zett_config/secciones.hpp"

#include <array>

#include "campos.hpp"
#include "platform/unicode.hpp"

namespace zett_config {

using namespace campos;
using json::Node;
using json::Value;

// ---- EntradaConfig --------------------------------------------------------------------------

namespace {
// The order matters: leer takes position 0 as rueda_raton and position 1 as rueda_touchpad. Both
// are strings, so swapping the names would still compile and silently cross the two settings.
constexpr std::array<std::string_view, 2> kEntrada{"rueda_raton", "rueda_touchpad"};
// Surrounding blanks are ignored but case is not: " natural " counts, while "Natural" and an empty
// string do not.
bool es_natural(std::string_view s) { return platform::unicode::trim(s) == "natural"; }
}  // namespace

bool EntradaConfig::raton_natural() const { return es_natural(rueda_raton); }
bool EntradaConfig::touchpad_natural() const { return es_natural(rueda_touchpad); }

Value EntradaConfig::a_json() const {
  Value o = Value::object();
  o.set("rueda_raton", Value::string(rueda_raton));
  o.set("rueda_touchpad", Value::string(rueda_touchpad));
  return o;
}

std::expected<EntradaConfig, json::Error> EntradaConfig::leer(Node n) {
  return leer_registro(n, "struct EntradaConfig", kEntrada, EntradaConfig{},
                       [](EntradaConfig& r, std::size_t i, Node v) {
                         return texto(i == 0 ? r.rueda_raton : r.rueda_touchpad, v);
                       });
}

// ---- VorliskSettings ------------------------------------------------------------------------

namespace {
// Position 0 goes to reactiva and position 1 to titila_idle; as both are booleans, the compiler
// would not notice a swap.
constexpr std::array<std::string_view, 2> kVorlisk{"reactiva", "titila_idle"};
}

Value VorliskSettings::a_json() const {
  Value o = Value::object();
  o.set("reactiva", Value::boolean(reactiva));
  o.set("titila_idle", Value::boolean(titila_idle));
  return o;
}

std::expected<VorliskSettings, json::Error> VorliskSettings::leer(Node n) {
  return leer_registro(n, "struct VorliskSettings", kVorlisk, VorliskSettings{},
                       [](VorliskSettings& r, std::size_t i, Node v) {
                         return booleano(i == 0 ? r.reactiva : r.titila_idle, v);
                       });
}

// ---- CuotaSettings --------------------------------------------------------------------------

namespace {
constexpr std::array<std::string_view, 2> kCuota{"certificador_bin", "historias"};
}

Value CuotaSettings::a_json() const {
  Value o = Value::object();
  o.set("certificador_bin", Value::string(certificador_bin));
  o.set("historias", Value::unsigned_int(historias));
  return o;
}

std::expected<CuotaSettings, json::Error> CuotaSettings::leer(Node n) {
  return leer_registro(n, "struct CuotaSettings", kCuota, CuotaSettings{},
                       [](CuotaSettings& r, std::size_t i, Node v) {
                         // The two fields differ in type, so the position picks the reader as well
                         // as the target. Both readers must return the same type for this
                         // expression to serve as the lambda's result.
                         return i == 0 ? texto(r.certificador_bin, v) : u64(r.historias, v);
                       });
}

// ---- AgenteSettings -------------------------------------------------------------------------

namespace {
// The positions are used as numbers below: 0 is perfil, 1 to 10 the capabilities, 11 to 17 single
// settings, 18 escritorios, 19 to 23 the scope lists. Inserting a key anywhere but at the end
// shifts these ranges, so the offsets in a_json and the cases in leer must move with it.
constexpr std::array<std::string_view, 24> kAgente{
    "perfil",       "turno",        "observe",         "compositor",      "control_plane",  "deploy",
    "unit_restart", "identity_bus", "network",         "document_write",  "root",           "vencimiento",
    "sesion",       "concedido_en", "revocado",        "exigir_firma",    "autoridades",    "concesion_path",
    "escritorios",  "unidades",     "deploy_origenes", "deploy_destinos", "equipos",        "documentos"};

// The ten capability exceptions, in declaration order (fields 1 to 10).
template <typename A>
auto capacidades(A& a) {
  // A template, so that one list serves both directions: a_json gets pointers to const fields and
  // leer gets writable ones. The order must match positions 1 to 10 of kAgente. The pointers lead
  // into a, so they are valid only as long as it is.
  return std::array{&a.turno,        &a.observe,      &a.compositor, &a.control_plane,  &a.deploy,
                    &a.unit_restart, &a.identity_bus, &a.network,    &a.document_write, &a.root};
}
// The five text scope lists (fields 19 to 23).
template <typename A>
auto alcances(A& a) {
  // Same scheme as capacidades, and the order must match positions 19 to 23 of kAgente.
  return std::array{&a.unidades, &a.deploy_origenes, &a.deploy_destinos, &a.equipos, &a.documentos};
}
}  // namespace

Value AgenteSettings::a_json() const {
  Value o = Value::object();
  o.set("perfil", Value::string(perfil));
  auto caps = capacidades(*this);
  // *caps[i] is the optional and **caps[i] the boolean in it. An unset exception is left out,
  // which keeps "not stated" apart from an explicit false. With i = 4 the key is kAgente[5],
  // "deploy".
  for (std::size_t i = 0; i < caps.size(); ++i)
    if (*caps[i]) o.set(std::string(kAgente[1 + i]), Value::boolean(**caps[i]));
  o.set("vencimiento", Value::string(vencimiento));
  o.set("sesion", Value::string(sesion));
  o.set("concedido_en", Value::unsigned_int(concedido_en));
  o.set("revocado", Value::boolean(revocado));
  o.set("exigir_firma", Value::boolean(exigir_firma));
  o.set("autoridades", textos(autoridades));
  o.set("concesion_path", Value::string(concesion_path));
  // An empty list is left out here and in the loop below, whereas autoridades is written even when
  // empty.
  if (!escritorios.empty()) o.set("escritorios", enteros(escritorios));
  auto listas = alcances(*this);
  // With i = 2 the key is kAgente[21], "deploy_destinos", and listas[2] is the field of that name.
  for (std::size_t i = 0; i < listas.size(); ++i)
    if (!listas[i]->empty()) o.set(std::string(kAgente[19 + i]), textos(*listas[i]));
  return o;
}

std::expected<AgenteSettings, json::Error> AgenteSettings::leer(Node n) {
  return leer_registro(n, "struct AgenteSettings", kAgente, AgenteSettings{},
                       [](AgenteSettings& r, std::size_t i, Node v) -> Hecho {
                         // The array returned by capacidades is a temporary, but its pointers lead
                         // into r, so the field reference stays good after the array is gone.
                         // Position 5 gives index 4, deploy.
                         if (i >= 1 && i <= 10) return booleano_opcional(*capacidades(r)[i - 1], v);
                         // There is no upper check: the position must stay below the table's 24
                         // entries. Position 20 gives index 1, deploy_origenes.
                         if (i >= 19) return poner(*alcances(r)[i - 19], json::read_string_list(v));
                         // Only 0 and 11 to 18 get this far, so default stands for 18 alone. A new
                         // key placed in this range without its own case would be read into
                         // escritorios.
                         switch (i) {
                           case 0: return texto(r.perfil, v);
                           case 11: return texto(r.vencimiento, v);
                           case 12: return texto(r.sesion, v);
                           case 13: return u64(r.concedido_en, v);
                           case 14: return booleano(r.revocado, v);
                           case 15: return booleano(r.exigir_firma, v);
                           case 16: return poner(r.autoridades, json::read_string_list(v));
                           case 17: return texto(r.concesion_path, v);
                           default: return poner(r.escritorios, json::read_unsigned_list(v));
                         }
                       });
}

// ---- SemanticSettings -----------------------------------------------------------------------

namespace {
constexpr std::array<std::string_view, 3> kSemantic{"enabled", "socket", "dim"};
}

Value SemanticSettings::a_json() const {
  Value o = Value::object();
  o.set("enabled", Value::boolean(enabled));
  o.set("socket", Value::string(socket));
  o.set("dim", Value::unsigned_int(dim));
  return o;
}

std::expected<SemanticSettings, json::Error> SemanticSettings::leer(Node n) {
  return leer_registro(n, "struct SemanticSettings", kSemantic, SemanticSettings{},
                       [](SemanticSettings& r, std::size_t i, Node v) -> Hecho {
                         // The positions follow kSemantic, and whatever is neither 0 nor 1 is dim.
                         if (i == 0) return booleano(r.enabled, v);
                         if (i == 1) return texto(r.socket, v);
                         return u64(r.dim, v);
                       });
}

// ---- VozSettings ----------------------------------------------------------------------------

namespace {
constexpr std::array<std::string_view, 5> kVoz{"stt", "tts", "llamado", "wake", "manos_libres"};
}

// A blank llamado gives "dreln". The result is a view, not a copy, so it must not outlive this
// object or a change to llamado.
std::string_view VozSettings::effective_llamado() const {
  std::string_view t = platform::unicode::trim(llamado);
  return t.empty() ? std::string_view("dreln") : t;
}

Value VozSettings::a_json() const {
  Value o = Value::object();
  o.set("stt", Value::string(stt));
  o.set("tts", Value::string(tts));
  // Written as stored, not through effective_llamado, so a blank name stays blank and the fallback
  // is not fixed into the saved settings.
  o.set("llamado", Value::string(llamado));
  o.set("wake", Value::boolean(wake));
  o.set("manos_libres", Value::boolean(manos_libres));
  return o;
}

std::expected<VozSettings, json::Error> VozSettings::leer(Node n) {
  return leer_registro(n, "struct VozSettings", kVoz, VozSettings{}, [](VozSettings& r, std::size_t i, Node v) -> Hecho {
    // The cases follow kVoz, with default taking position 4; a key added to the table needs a case
    // of its own, or it would overwrite manos_libres.
    switch (i) {
      case 0: return texto(r.stt, v);
      case 1: return texto(r.tts, v);
      case 2: return texto(r.llamado, v);
      case 3: return booleano(r.wake, v);
      default: return booleano(r.manos_libres, v);
    }
  });
}

}  // namespace zett_config
