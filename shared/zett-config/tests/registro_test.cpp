// The settings record and its sections in JSON: defaults, missing keys, strict types, the
// positional form, duplicates read from text, and writing.
#include <gtest/gtest.h>

#include "zett_config/config.hpp"

using namespace zett_config;
namespace json = platform::json;

namespace {

// Checks how JSON becomes a settings record and back, without touching any file. Text goes through
// de_json, which also refuses repeated fields; an already parsed value goes through de_valor,
// where repeats have been settled; a_json writes the record with its keys sorted. Tests cover
// missing keys, types and ranges, arrays read by position, the small rules on single fields, and
// last the round trip. leer_ok records a failure and returns a default record when the text does
// not read, so the calling test carries on.
ZettConfig leer_ok(const std::string& texto) {
  auto c = ZettConfig::de_json(texto);
  EXPECT_TRUE(c) << texto << ": " << (c ? "" : c.error().message());
  return c ? *c : ZettConfig{};
}

// Lists the keys in the order the object yields them. The value must be an object, since the
// if_object result is dereferenced without a check.
std::vector<std::string> claves(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& [k, x] : *v.if_object()) out.push_back(k);
  return out;
}

// A missing key does not always read as the constructor's value: these three fields come back
// empty, where ZettConfig{} holds "remoto", "fluido" and "deepseek". Code that needs the real
// defaults has to merge them in first, as load does.
TEST(Registro, EmptyObjectReadsAsDefaultsExceptThreeFields) {
  ZettConfig esperado;
  esperado.wallpaper_kind = "";
  esperado.wallpaper_procedural = "";
  esperado.ai.llm.backend = "";
  EXPECT_EQ(leer_ok("{}"), esperado);
  EXPECT_EQ(ZettConfig{}.ai.llm.backend, "deepseek");
  EXPECT_EQ(ZettConfig{}.wallpaper_kind, "remoto");
  EXPECT_EQ(ZettConfig{}.wallpaper_procedural, "fluido");
}

TEST(Registro, OneKeyLeavesTheOthersAtTheirMissingValues) {
  // "Lang" differs from "lang" in case alone and is treated as an unknown key: ignored without an
  // error, so lang keeps "es-PE".
  ZettConfig c = leer_ok(R"({"theme_drift": false, "Lang": "en-US", "desconocida": {"x": [1, null]}})");
  EXPECT_FALSE(c.theme_drift);
  EXPECT_EQ(c.theme_drift_hours, 24u);
  EXPECT_EQ(c.accent, "gradient");
  EXPECT_EQ(c.lang, "es-PE");
  EXPECT_EQ(c.modules, default_modules());
  EXPECT_EQ(c.accents, default_accents());
  // Neither the unknown key nor the misspelt one survives a write.
  json::Value v = c.a_json();
  EXPECT_EQ(v.find("Lang"), nullptr);
  EXPECT_EQ(v.find("desconocida"), nullptr);
}

TEST(Registro, NumberKindsAndRanges) {
  struct Caso {
    const char* texto;
    bool lee;
  };
  // Integers must be written as integers: 24.0 and 2.4e1 are refused although both equal 24. The
  // limits are tested on both sides, 4294967295 against 4294967296 for 32 bits, 255 against 256
  // for 8 bits, and likewise for 64 bits. For the fields listed here null is a wrong type, not a
  // missing value.
  const Caso casos[] = {
      {R"({"theme_drift_hours": 0})", true},
      {R"({"theme_drift_hours": 4294967295})", true},
      {R"({"theme_drift_hours": 4294967296})", false},
      {R"({"theme_drift_hours": 24.0})", false},
      {R"({"theme_drift_hours": 2.4e1})", false},
      {R"({"theme_drift_hours": -1})", false},
      {R"({"theme_drift_hours": "24"})", false},
      {R"({"theme_drift_hours": 99999999999999999999999})", false},
      {R"({"dreln_opacidad": 255})", true},
      {R"({"dreln_opacidad": 256})", false},
      {R"({"cuota": {"historias": 18446744073709551615}})", true},
      {R"({"cuota": {"historias": 18446744073709551616}})", false},
      {R"({"lang": null})", false},
      {R"({"accent": 5})", false},
      {R"({"palette": {"accent": 1}})", false},
      {R"({"modules": {"dreln": "true"}})", false},
      {R"({"accents": ["#fff", null]})", false},
      {R"({"agente": null})", false},
      {R"({"ai": null})", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(ZettConfig::de_json(c.texto).has_value(), c.lee) << c.texto;
  EXPECT_EQ(leer_ok(R"({"theme_drift_hours": 4294967295})").theme_drift_hours, 4294967295u);
  // An empty list is a value of its own and is not replaced by the default accents.
  EXPECT_TRUE(leer_ok(R"({"accents": []})").accents.empty());
}

TEST(Registro, DuplicateKnownKeysFailOnlyWhenReadFromText) {
  // The repeats sit at different depths, from the top level to an entry inside a list, because
  // each section has to detect its own.
  const char* casos[] = {
      R"({"accent": "default", "accent": "fesko"})",
      R"({"entrada": {"rueda_raton": "natural", "rueda_raton": ""}})",
      R"({"semantic_is_not_here": 1, "ai": {"semantic": {"enabled": true, "enabled": false}}})",
      R"({"ai": {"llm": {"model": "a", "model": "b"}}})",
      R"({"ai": {"ias": [{"nombre": "A", "nombre": "B"}]}})",
      R"({"vorlisk": {"reactiva": false, "reactiva": true}})",
  };
  for (const char* t : casos) {
    auto c = ZettConfig::de_json(t);
    ASSERT_FALSE(c) << t;
    EXPECT_NE(c.error().what.find("campo duplicado"), std::string::npos) << t;
    // Through a parsed value the later one counts.
    auto v = json::parse(t);
    ASSERT_TRUE(v);
    // json::parse has already kept one value per key, so the record reader no longer sees a repeat
    // and accepts the same text.
    EXPECT_TRUE(ZettConfig::de_valor(*v)) << t;
  }
  auto v = json::parse(R"({"entrada": {"rueda_raton": "natural", "rueda_raton": ""}, "ai": {"ias": [{"nombre": "A", "nombre": "B"}]}})");
  // The repeated values differ so that the winner shows: the later "" replaces "natural", and "B"
  // replaces "A" inside the list entry.
  ZettConfig c = *ZettConfig::de_valor(*v);
  EXPECT_EQ(c.entrada.rueda_raton, "");
  EXPECT_EQ(c.ai.ias.at(0).nombre, "B");
  // Repeated map keys are not an error: the later value wins either way.
  EXPECT_EQ(leer_ok(R"({"palette": {"accent": "#111", "accent": "#222"}})").palette.at("accent"), "#222");
  EXPECT_EQ(leer_ok(R"({"ai": {"por_rol": {"chat": "A", "chat": "B"}}})").ai.por_rol.at("chat"), "B");
}

TEST(Registro, PositionalForm) {
  // Array elements fill the fields in order, here theme_variant and then theme_drift. Fields past
  // the end of the array take the same values as missing keys, so wallpaper_kind is empty and
  // theme_drift_hours is 24.
  ZettConfig c = leer_ok(R"(["claro", false])");
  EXPECT_EQ(c.theme_variant, "claro");
  EXPECT_FALSE(c.theme_drift);
  EXPECT_EQ(c.wallpaper_kind, "");
  EXPECT_EQ(c.theme_drift_hours, 24u);

  std::string treinta_y_uno = "[";
  for (int i = 0; i < 31; ++i) treinta_y_uno += i ? ",null" : "null";
  treinta_y_uno += "]";
  EXPECT_FALSE(ZettConfig::de_json(treinta_y_uno));

  for (const char* t : {"null", "\"x\"", "3", "true"}) {
    auto r = ZettConfig::de_json(t);
    ASSERT_FALSE(r) << t;
    // A value that is neither object nor array must give an error that names the record it was
    // meant for.
    EXPECT_NE(r.error().what.find("struct ZettConfig"), std::string::npos) << r.error().what;
  }
  // The whole text has to be one JSON value: anything after it is an error, apart from white
  // space.
  EXPECT_FALSE(ZettConfig::de_json("{} x"));
  EXPECT_TRUE(ZettConfig::de_json(" \t\r\n{} \n"));
}

TEST(Registro, SectionsReadObjectsArraysAndNameThemselves) {
  // Sections take the positional form as well, and short arrays are allowed: [false] sets reactiva
  // and leaves titila_idle true, and the two elements of "semantic" leave dim at 0.
  ZettConfig c = leer_ok(R"({"vorlisk": [false], "ai": {"semantic": [true, "/run/e.sock"]},
                             "entrada": {"rueda_touchpad": "natural"}})");
  EXPECT_FALSE(c.vorlisk.reactiva);
  EXPECT_TRUE(c.vorlisk.titila_idle);
  EXPECT_TRUE(c.ai.semantic.enabled);
  EXPECT_EQ(c.ai.semantic.socket, "/run/e.sock");
  EXPECT_EQ(c.ai.semantic.dim, 0u);
  EXPECT_FALSE(c.entrada.raton_natural());
  EXPECT_TRUE(c.entrada.touchpad_natural());
  EXPECT_TRUE(leer_ok(R"({"vorlisk": {}})").vorlisk.titila_idle);
  EXPECT_TRUE(leer_ok(R"({"vorlisk": {"reactiva": false}})").vorlisk.titila_idle);

  struct Caso {
    const char* texto;
    const char* nombre;
  };
  // Besides wrong types, this covers arrays of the wrong length. "llm" has five fields and gets
  // six elements, and "semantic" has three and gets four. NamedLlm is refused for the opposite
  // reason, as ["A"] lacks its second element.
  const Caso casos[] = {
      {R"({"entrada": 1})", "struct EntradaConfig"},
      {R"({"vorlisk": "x"})", "struct VorliskSettings"},
      {R"({"vorlisk": [true, true, true]})", "struct VorliskSettings"},
      {R"({"cuota": true})", "struct CuotaSettings"},
      {R"({"agente": 2})", "struct AgenteSettings"},
      {R"({"ai": {"semantic": [true, "s", 0, 1]}})", "struct SemanticSettings"},
      {R"({"ai": {"voz": null}})", "struct VozSettings"},
      {R"({"ai": 1})", "struct AiConfig"},
      {R"({"ai": {"llm": 1}})", "struct LlmSettings"},
      {R"({"ai": {"llm": ["a", "b", "c", "d", "e", "f"]}})", "struct LlmSettings"},
      {R"({"ai": {"ias": [["A"]]}})", "struct NamedLlm"},
  };
  for (const Caso& k : casos) {
    auto r = ZettConfig::de_json(k.texto);
    ASSERT_FALSE(r) << k.texto;
    // The error must name the innermost section that failed, such as LlmSettings and not the
    // AiConfig around it, so that a user can find the bad entry.
    EXPECT_NE(r.error().what.find(k.nombre), std::string::npos) << r.error().what;
  }
}

TEST(Registro, WheelDirection) {
  struct Caso {
    const char* valor;
    bool natural;
  };
  // The value is trimmed and then compared whole and case-sensitively, so "naturally" and
  // "NATURAL" do not count. Trimming covers Unicode white space too: the no-break space U+00A0
  // takes two bytes in UTF-8, and an ASCII-only trim would miss it.
  const Caso casos[] = {{"natural", true},   {"  natural ", true},  {"natural\n", true}, {"\u00a0natural", true},
                        {"Natural", false},  {"NATURAL", false},    {"naturally", false}, {"clasico", false},
                        {"", false}};
  for (const Caso& c : casos) {
    EntradaConfig e;
    e.rueda_raton = c.valor;
    EXPECT_EQ(e.raton_natural(), c.natural) << c.valor;
    // The touchpad has its own setting, so changing the mouse wheel must not affect it.
    EXPECT_FALSE(e.touchpad_natural());
  }
}

TEST(Registro, WakeWord) {
  struct Caso {
    const char* llamado;
    const char* efectivo;
  };
  // White space around the word is trimmed, and a blank result falls back to "dreln". Case is
  // kept, so "HOLA" is not lowered.
  const Caso casos[] = {{"", "dreln"}, {"   ", "dreln"}, {"\t\n", "dreln"}, {"  hola ", "hola"}, {"HOLA", "HOLA"}};
  for (const Caso& c : casos) {
    VozSettings v;
    v.llamado = c.llamado;
    EXPECT_EQ(v.effective_llamado(), c.efectivo);
  }
}

TEST(Registro, AgentSectionWritesOnlyWhatIsSet) {
  AgenteSettings a;
  // These eight keys are written even at their defaults. The optional ones appear only once they
  // hold something.
  EXPECT_EQ(claves(a.a_json()), (std::vector<std::string>{"autoridades", "concedido_en", "concesion_path",
                                                           "exigir_firma", "perfil", "revocado", "sesion",
                                                           "vencimiento"}));
  // Unlike "lang", the optional "turno" accepts null and reads it as not set. A false is a set
  // value: root comes back as false and is written again, while null and the empty "unidades" list
  // leave no key behind.
  ZettConfig c = leer_ok(R"({"agente": {"turno": null, "root": false, "escritorios": [2, 3], "unidades": []}})");
  EXPECT_FALSE(c.agente.turno);
  EXPECT_EQ(c.agente.root, false);
  json::Value v = c.agente.a_json();
  EXPECT_EQ(v.find("turno"), nullptr);
  EXPECT_EQ(v.find("unidades"), nullptr);
  ASSERT_NE(v.find("root"), nullptr);
  EXPECT_EQ(*v.find("root"), json::Value::boolean(false));
  EXPECT_EQ(*v.find("escritorios"), *json::parse("[2, 3]"));
  for (const char* t : {R"({"agente": {"escritorios": [-2]}})", R"({"agente": {"escritorios": [2.5]}})",
                        R"({"agente": {"turno": 1}})"})
    EXPECT_FALSE(ZettConfig::de_json(t)) << t;
}

TEST(Registro, DefaultRecordWritesThirtySortedKeys) {
  json::Value v = ZettConfig{}.a_json();
  std::vector<std::string> k = claves(v);
  ASSERT_EQ(k.size(), 30u);
  EXPECT_EQ(k.front(), "accent");
  EXPECT_EQ(k[1], "accent_gradient_intensity");
  EXPECT_EQ(k[4], "accents");
  EXPECT_EQ(k.back(), "wallpaper_provider");
  EXPECT_EQ(claves(*v.find("modules")),
            (std::vector<std::string>{"dreln", "fyrone", "gemdo", "pomtrix", "quibe", "ulvend"}));
  EXPECT_EQ(*v.find("accents"), *json::parse(R"(["#6E8CDC", "#B9C9E8", "#E8C97A", "#E89B6E", "#8FB58C"])"));
  const json::Value* ai = v.find("ai");
  // The list "ias" and the maps "por_rol" and "por_app" are left out while empty, whereas "llm"
  // writes its five keys even when they hold empty strings.
  EXPECT_EQ(claves(*ai), (std::vector<std::string>{"llm", "principal_nombre", "semantic", "voz"}));
  EXPECT_EQ(claves(*ai->find("semantic")), (std::vector<std::string>{"dim", "enabled", "socket"}));
  EXPECT_EQ(claves(*ai->find("voz")), (std::vector<std::string>{"llamado", "manos_libres", "stt", "tts", "wake"}));
  EXPECT_EQ(claves(*ai->find("llm")), (std::vector<std::string>{"alcance", "api_key", "backend", "endpoint", "model"}));
}

// The values are ones a careless writer or reader would lose: empty strings and an emptied list
// where the default is not empty, zero, surrounding spaces, a non-ASCII map key, and optional
// flags set to both true and false.
TEST(Registro, WrittenRecordReadsBackEqual) {
  ZettConfig c;
  c.theme_variant = "ovek";
  c.theme_drift = false;
  c.theme_drift_hours = 4294967295u;
  c.accent_gradient_speed = 0;
  c.recording_fake_time = "2024-03-05 14:30";
  c.accent = "#abc";
  c.palette = {{"accent", "#fff"}, {"ñ", "#000"}};
  c.icon_palette = {{"x", "y"}};
  c.accents.clear();
  c.lang = "";
  c.modules = {{"otro", false}};
  c.dreln_opacidad = 255;
  c.wallpaper_kind = "";
  c.ai.llm = {"b", "m", "k", "e", "a"};
  c.ai.principal_nombre = "  P ";
  // Two entries share the name "A", so the list must keep repeats and order and not be treated as
  // a map.
  c.ai.ias = {{"A", {"x", "", "sk", "", ""}}, {"A", {}}};
  c.ai.por_rol = {{"chat", "A"}};
  c.ai.por_app = {{"mail", ""}};
  c.ai.semantic = {true, "s", 384};
  c.ai.voz = {"w", "p", " hey ", true, true};
  c.cuota = {"/bin/c", 1000};
  c.entrada = {"natural", "x"};
  c.vorlisk = {false, false};
  c.agente.perfil = "p";
  c.agente.turno = true;
  c.agente.root = false;
  c.agente.escritorios = {2, 3};
  c.agente.documentos = {"d"};
  // The largest 64-bit value cannot be held exactly by a double, so it survives only if integers
  // stay integers from writing to reading.
  c.agente.concedido_en = UINT64_MAX;
  std::string texto = json::write_pretty(c.a_json());
  EXPECT_EQ(leer_ok(texto), c);
  EXPECT_EQ(*ZettConfig::de_valor(c.a_json()), c);
  // The default record survives because a_json writes wallpaper_kind and the like explicitly; left
  // out, they would read back as empty.
  EXPECT_EQ(leer_ok(json::write_pretty(ZettConfig{}.a_json())), ZettConfig{});
}

TEST(Registro, ModuleSwitches) {
  ZettConfig c;
  EXPECT_TRUE(c.module_enabled("fyrone"));
  EXPECT_TRUE(c.module_enabled("Fyrone"));
  c.toggle_module("fyrone");
  EXPECT_FALSE(c.module_enabled("fyrone"));
  c.toggle_module("fyrone");
  EXPECT_TRUE(c.module_enabled("fyrone"));
  // A module missing from the map counts as enabled, so the first toggle of "nuevo" stores false
  // instead of switching it on.
  c.toggle_module("nuevo");
  EXPECT_FALSE(c.module_enabled("nuevo"));
  // Six default modules plus "nuevo"; toggling "fyrone" twice changed its entry without adding
  // one.
  EXPECT_EQ(c.modules.size(), 7u);
  c.toggle_module("");
  EXPECT_FALSE(c.module_enabled(""));
}

}  // namespace
