/*
 * Holds the default settings and converts the settings record to and from JSON. Reading and
 * writing both go through one table of key names, where a key's position selects its field. Text
 * is parsed first and a merged value is wrapped as a node, then both take the same path: a record
 * with its missing-key values is filled in key by key, and the first bad value ends the read.
 */
#include <array>

#include "campos.hpp"
#include "zett_config/config.hpp"

namespace zett_config {

using namespace campos;
using json::Node;
using json::Value;

std::string default_theme_variant() { return "brenzo"; }
std::string default_accent() { return "gradient"; }
std::vector<std::string> default_accents() { return {"#6E8CDC", "#B9C9E8", "#E8C97A", "#E89B6E", "#8FB58C"}; }
std::string default_lang() { return "es-PE"; }
std::map<std::string, bool> default_modules() {
  return {{"fyrone", true}, {"dreln", true}, {"pomtrix", true}, {"ulvend", true}, {"gemdo", true}, {"quibe", true}};
}

// Differs from a plain AiConfig in the backend alone. A record read without an "ai" key gets the
// plain one instead, see sin_claves.
AiConfig ZettConfig::ai_por_defecto() {
  AiConfig ai;
  ai.llm.backend = "deepseek";
  return ai;
}

// A module not in the map counts as enabled; only a stored false turns it off.
bool ZettConfig::module_enabled(std::string_view nombre) const {
  auto it = modules.find(std::string(nombre));
  return it == modules.end() || it->second;
}

// An unlisted name is first inserted as true and then flipped, so its first toggle disables it, in
// keeping with module_enabled.
void ZettConfig::toggle_module(std::string_view nombre) {
  auto [it, nuevo] = modules.try_emplace(std::string(nombre), true);
  it->second = !it->second;
}

namespace {

// The position of each name is a contract: leer_campo switches on it and a_json writes by it.
// Inserting a key in the middle shifts the later numbers in both, so a new key, its case and its
// write have to change together.
constexpr std::array<std::string_view, 30> kClaves{
    "theme_variant",        "theme_drift",
    "theme_drift_hours",    "accent_gradient_span",
    "accent_gradient_intensity", "accent_gradient_speed",
    "recording_fake_time",  "recording_gradient_span",
    "recording_gradient_speed", "accent",
    "palette",              "icon_palette",
    "accents",              "lang",
    "timefmt_24h",          "confirmar_destructivas",
    "modules",              "dientes_outside",
    "sidebar_docked",       "dreln_opacidad",
    "wallpaper_provider",   "wallpaper_interval_hours",
    "wallpaper_kind",       "wallpaper_anim_path",
    "wallpaper_procedural", "ai",
    "cuota",                "entrada",
    "vorlisk",              "agente"};

// What a record read from JSON holds before any key is seen: the defaults, except for three
// fields whose missing-key values differ.
ZettConfig sin_claves() {
  // These values show when a file is read alone, as load_layer and de_casa do. The merge behind
  // load starts from a written-out default record, where these keys are already present.
  ZettConfig c;
  c.wallpaper_kind.clear();
  c.wallpaper_procedural.clear();
  c.ai = AiConfig{};
  return c;
}

// `i` is the key's position in kClaves. Each case stores into its own field and passes on any
// error, which ends the whole read.
Hecho leer_campo(ZettConfig& c, std::size_t i, Node v) {
  switch (i) {
    case 0: return texto(c.theme_variant, v);
    case 1: return booleano(c.theme_drift, v);
    case 2: return u32(c.theme_drift_hours, v);
    case 3: return u32(c.accent_gradient_span, v);
    case 4: return u32(c.accent_gradient_intensity, v);
    case 5: return u32(c.accent_gradient_speed, v);
    case 6: return texto(c.recording_fake_time, v);
    case 7: return u32(c.recording_gradient_span, v);
    case 8: return u32(c.recording_gradient_speed, v);
    case 9: return texto(c.accent, v);
    case 10: return poner(c.palette, json::read_string_map(v));
    case 11: return poner(c.icon_palette, json::read_string_map(v));
    case 12: return poner(c.accents, json::read_string_list(v));
    case 13: return texto(c.lang, v);
    case 14: return booleano(c.timefmt_24h, v);
    case 15: return booleano(c.confirmar_destructivas, v);
    case 16: return poner(c.modules, json::read_bool_map(v));
    case 17: return booleano(c.dientes_outside, v);
    case 18: return booleano(c.sidebar_docked, v);
    case 19: return u8(c.dreln_opacidad, v);
    case 20: return texto(c.wallpaper_provider, v);
    case 21: return u32(c.wallpaper_interval_hours, v);
    case 22: return texto(c.wallpaper_kind, v);
    case 23: return texto(c.wallpaper_anim_path, v);
    case 24: return texto(c.wallpaper_procedural, v);
    case 25: return poner(c.ai, AiConfig::leer(v));
    case 26: return poner(c.cuota, CuotaSettings::leer(v));
    case 27: return poner(c.entrada, EntradaConfig::leer(v));
    case 28: return poner(c.vorlisk, VorliskSettings::leer(v));
    // Takes index 29, "agente". A key added after it needs a case of its own, or its value would
    // be read as AgenteSettings.
    default: return poner(c.agente, AgenteSettings::leer(v));
  }
}

}  // namespace

// Writes every key, even those at their default. The merge needs that for its base, and
// diff_sparse sees a setting only when its key is there; leaving defaults out would make a return
// to the default impossible to save over a lower layer.
Value ZettConfig::a_json() const {
  Value o = Value::object();
  // Writing by index keeps each name spelled once, in kClaves.
  auto s = [&](std::size_t i, Value v) { o.set(std::string(kClaves[i]), std::move(v)); };
  s(0, Value::string(theme_variant));
  s(1, Value::boolean(theme_drift));
  s(2, Value::unsigned_int(theme_drift_hours));
  s(3, Value::unsigned_int(accent_gradient_span));
  s(4, Value::unsigned_int(accent_gradient_intensity));
  s(5, Value::unsigned_int(accent_gradient_speed));
  s(6, Value::string(recording_fake_time));
  s(7, Value::unsigned_int(recording_gradient_span));
  s(8, Value::unsigned_int(recording_gradient_speed));
  s(9, Value::string(accent));
  s(10, mapa(palette));
  s(11, mapa(icon_palette));
  s(12, textos(accents));
  s(13, Value::string(lang));
  s(14, Value::boolean(timefmt_24h));
  s(15, Value::boolean(confirmar_destructivas));
  s(16, mapa(modules));
  s(17, Value::boolean(dientes_outside));
  s(18, Value::boolean(sidebar_docked));
  s(19, Value::unsigned_int(dreln_opacidad));
  s(20, Value::string(wallpaper_provider));
  s(21, Value::unsigned_int(wallpaper_interval_hours));
  s(22, Value::string(wallpaper_kind));
  s(23, Value::string(wallpaper_anim_path));
  s(24, Value::string(wallpaper_procedural));
  s(25, ai.a_json());
  s(26, cuota.a_json());
  s(27, entrada.a_json());
  s(28, vorlisk.a_json());
  s(29, agente.a_json());
  return o;
}

std::expected<ZettConfig, json::Error> ZettConfig::leer(Node n) {
  // A layer that is an empty array wipes out every layer below it; it is not read as a record
  // of missing keys, so the loader falls back to the defaults.
  if (n.kind() == json::Kind::Array && n.elements().empty())
    return std::unexpected(json::Error{"longitud inválida 0, se esperaba struct ZettConfig", n.position()});
  return leer_registro(n, "struct ZettConfig", kClaves, sin_claves(), leer_campo);
}

// No layers are involved: keys absent from the text get the values of sin_claves.
std::expected<ZettConfig, json::Error> ZettConfig::de_json(std::string_view texto) {
  auto doc = json::Document::parse(texto);
  if (!doc) return std::unexpected(std::move(doc).error());
  return leer(doc->root());
}

// Reads the merged tree directly, without writing it out as text and parsing it again.
std::expected<ZettConfig, json::Error> ZettConfig::de_valor(const Value& v) { return leer(Node(v)); }

}  // namespace zett_config
