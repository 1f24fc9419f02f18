// Layered settings files: merging, sparse saving, secrets, fallbacks and hostile files.
#include <gtest/gtest.h>

#include "archivos.hpp"
#include "comun.hpp"
#include "zett_config/config.hpp"

using namespace zett_config;
namespace json = platform::json;

namespace {

// Exercises the trip of a settings record between memory and disk. Loading merges config.json,
// credenciales.json and context.json over the defaults, in that rising order, and reads the merged
// JSON as one record. Saving goes the other way: it writes just the difference from the layers
// below, and a user-layer save also moves secrets to the credentials file. Tests that touch files
// use a Casa, whose env() points the code at a temporary directory, and an Avisos has to exist
// before the call whose warnings it checks. J dereferences the parse result unchecked, so it needs
// valid JSON.
json::Value J(const char* t) { return *json::parse(t); }

TEST(Archivos, Paths) {
  Casa casa;
  auto env = casa.env();
  EXPECT_EQ(config_dir(env), casa.zett);
  EXPECT_EQ(ZettConfig::path(env), casa.zett / "config.json");
  EXPECT_EQ(ZettConfig::path_for(ConfigLayer::Context, env), casa.zett / "context.json");
  // The defaults layer has no file behind it, which is why loading it alone gives nullopt and
  // saving to it fails in the tests below.
  EXPECT_EQ(ZettConfig::path_for(ConfigLayer::Defaults, env), std::nullopt);
  EXPECT_EQ(credentials_path(env), casa.zett / "credenciales.json");
}

// Objects merge key by key at any depth, while arrays, scalars and null replace what lies below.
// In the first case "y" goes from 2 to 3, "z" is added and "x" survives; in the second [9]
// replaces [1, 2, 3] whole. A layer that is not an object replaces the entire base, as [] does.
TEST(Archivos, MergeJson) {
  struct Caso {
    const char* base;
    const char* capa;
    const char* resultado;
  };
  const Caso casos[] = {
      {R"({"a": {"x": 1, "y": 2}, "b": 1})", R"({"a": {"y": 3, "z": 4}})", R"({"a": {"x": 1, "y": 3, "z": 4}, "b": 1})"},
      {R"({"a": [1, 2, 3]})", R"({"a": [9]})", R"({"a": [9]})"},
      {R"({"a": {"x": 1}})", R"({"a": null})", R"({"a": null})"},
      {R"({"a": 1})", R"({"a": {"x": 1}})", R"({"a": {"x": 1}})"},
      {R"({"a": 1})", R"([])", R"([])"},
      {R"({"a": 1})", R"({})", R"({"a": 1})"},
  };
  for (const Caso& c : casos) {
    json::Value b = J(c.base);
    merge_json(b, J(c.capa));
    EXPECT_EQ(b, J(c.resultado)) << c.base << " + " << c.capa;
  }
}

// The difference holds the keys whose value is new or changed, and equality includes the number
// kind, so 1 against 1.0 counts as a change. A key present in the base but absent from the value
// leaves no trace: {"n": {"x": 1}} against {"n": {}} gives {}. A sparse file therefore cannot
// express a removal.
TEST(Archivos, DiffSparse) {
  struct Caso {
    const char* base;
    const char* valor;
    const char* diferencia;
  };
  const Caso casos[] = {
      {R"({"a": 1, "b": {"x": 1, "y": 2}})", R"({"a": 1, "b": {"x": 1, "y": 3}})", R"({"b": {"y": 3}})"},
      {R"({"a": 1})", R"({"a": 1.0})", R"({"a": 1.0})"},
      {R"({"a": -1})", R"({"a": -1})", R"({})"},
      {R"({"a": [1, 2]})", R"({"a": [1, 2]})", R"({})"},
      {R"({"a": [1, 2]})", R"({"a": [2]})", R"({"a": [2]})"},
      {R"({})", R"({"n": {}})", R"({"n": {}})"},
      {R"({"n": {"x": 1}})", R"({"n": {}})", R"({})"},
      {R"({"a": 1})", R"({})", R"({})"},
      {R"(1)", R"(1)", R"({})"},
      {R"(1)", R"("1")", R"("1")"},
  };
  for (const Caso& c : casos) EXPECT_EQ(diff_sparse(J(c.base), J(c.valor)), J(c.diferencia)) << c.valor;
}

TEST(Archivos, ExtraerSecretos) {
  // The sample puts secret keys at three depths with an array, a string and null as values, since
  // the key name decides and not the type. "Token" stays because the match is case-sensitive, and
  // "lista" stays because arrays are not entered.
  json::Value v = J(R"({"token": [1], "a": {"api_key": "k", "b": 1}, "c": {"d": {"password": null}},
                        "lista": [{"secret": "s"}], "vacio": {}, "Token": "no"})");
  json::Value s = extraer_secretos(v);
  EXPECT_EQ(s, J(R"({"token": [1], "a": {"api_key": "k"}, "c": {"d": {"password": null}}})"));
  // Objects left without keys are dropped from the remainder: "c" goes once its password has
  // moved, and "vacio" goes too although it was empty from the start.
  EXPECT_EQ(v, J(R"({"a": {"b": 1}, "lista": [{"secret": "s"}], "Token": "no"})"));
  json::Value n = J("3");
  EXPECT_EQ(extraer_secretos(n), J("{}"));
  EXPECT_EQ(n, J("3"));
}

// An empty object adds nothing to the merge, so the built-in defaults show through in full.
// Reading "{}" directly as a record gives a different result, because no defaults lie beneath it.
TEST(Archivos, NoFilesAndEmptyLayers) {
  Casa casa;
  EXPECT_EQ(ZettConfig::load(casa.env()), ZettConfig{});
  casa.escribir("config.json", "{}");
  EXPECT_EQ(ZettConfig::load(casa.env()), ZettConfig{});
  EXPECT_EQ(archivos::load_en(std::nullopt), ZettConfig{});
  EXPECT_EQ(archivos::load_layer_en(std::nullopt, ConfigLayer::User), std::nullopt);
  EXPECT_EQ(ZettConfig::load_layer(ConfigLayer::Defaults, casa.env()), std::nullopt);
}

TEST(Archivos, LayerOrder) {
  Casa casa;
  // The keys overlap on purpose so that each file wins once: only this one sets "lang", the
  // credentials file overrides "accent", and "theme_variant" is set in all three, where
  // context.json has the last word.
  casa.escribir("config.json", R"({"lang": "user", "accent": "user", "theme_variant": "user", "ai": {"llm": {"model": "u"}}})");
  casa.escribir("credenciales.json", R"({"accent": "cred", "theme_variant": "cred"})");
  casa.escribir("context.json", R"({"theme_variant": "ctx"})");
  ZettConfig c = ZettConfig::load(casa.env());
  EXPECT_EQ(c.lang, "user");
  EXPECT_EQ(c.accent, "cred");
  EXPECT_EQ(c.theme_variant, "ctx");
  EXPECT_EQ(c.ai.llm.model, "u");
  EXPECT_EQ(c.ai.llm.backend, "deepseek");  // the defaults layer lies under everything

  // efectiva_hasta stops just below the layer it is given. For User it sees the defaults alone,
  // hence "es-PE" despite config.json; for Context it includes the credentials, hence "cred".
  // Saving needs this base to work out what a layer adds.
  EXPECT_EQ(*efectiva_hasta(ConfigLayer::User, casa.env()).find("lang"), json::Value::string("es-PE"));
  EXPECT_EQ(*efectiva_hasta(ConfigLayer::Context, casa.env()).find("theme_variant"), json::Value::string("cred"));

  auto sola = ZettConfig::load_layer(ConfigLayer::User, casa.env());
  ASSERT_TRUE(sola);
  // A layer read by itself has no defaults under it, so fields missing from the file read as empty
  // instead of "deepseek" or "remoto".
  EXPECT_EQ(sola->ai.llm.backend, "");
  EXPECT_EQ(sola->wallpaper_kind, "");
}

// Two kinds of failure are kept apart. A file that cannot be read or parsed is skipped and the
// other layers still count; a file that parses but leaves the merged value unreadable as a record
// makes load return the plain defaults, dropping context.json as well.
TEST(Archivos, BrokenLayersFallBack) {
  struct Caso {
    std::string config;
    const char* aviso;  // or null: no warning
    bool defaults;      // the layers are ignored as a whole
  };
  // A hundred thousand nested arrays must end in an ordinary parse error, not in exhausting the
  // stack by recursion.
  std::string profundo = std::string(100000, '[') + std::string(100000, ']');
  // A merge that no longer reads as the record: the file that made it so is named.
  const char* const kIgnorado = "zett-config: ignorado, uso los valores por omisión";
  // The two large inputs report a read failure and not a parse failure, so size is checked before
  // any parsing; one byte over kMaxArchivo is enough. 1e999 fails in the parser, whereas the long
  // integer parses and is refused only when the field is read.
  const Caso casos[] = {
      {"{\"lang\": ", "zett-config: parse failed", false},
      {"{\"lang\": \"x\"} basura", "zett-config: parse failed", false},
      {profundo, "zett-config: parse failed", false},
      {"{\"theme_drift_hours\": 1e999}", "zett-config: parse failed", false},
      {"{\"lang\": null}", kIgnorado, true},
      {"{\"theme_drift_hours\": -3}", kIgnorado, true},
      {"{\"theme_drift_hours\": 99999999999999999999999999999}", kIgnorado, true},
      {"{\"entrada\": 5}", kIgnorado, true},
      {"\x89PNG\r\n\x1a\nbasura", "zett-config: parse failed", false},
      {std::string(50 << 20, '{'), "zett-config: read failed", false},
      {"{\"lang\": \"a\", \"lang\": \"b\"}", nullptr, false},  // a merged value keeps the later key
      {std::string(archivos::kMaxArchivo + 1, ' '), "zett-config: read failed", false},
  };
  for (const Caso& c : casos) {
    Casa casa;
    casa.escribir("config.json", c.config);
    casa.escribir("context.json", R"({"timefmt_24h": false})");
    Avisos avisos;
    ZettConfig r = ZettConfig::load(casa.env());
    // Cut to 40 characters because some cases are megabytes long and would flood a failure
    // message.
    SCOPED_TRACE(c.config.substr(0, 40));
    if (c.aviso) {
      auto e = avisos.eventos();
      // One broken file must give exactly one event, and the checks below index into it, so a
      // wrong count has to stop the test here.
      ASSERT_EQ(e.size(), 1u) << (e.empty() ? std::string("none") : e.back().mensaje);
      EXPECT_EQ(e[0].mensaje, c.aviso);
      EXPECT_EQ(e[0].target, "zett_config");
      ASSERT_EQ(e[0].campos.size(), 2u);
      EXPECT_EQ(e[0].campos[0].nombre, "path");
      EXPECT_EQ(e[0].campos[0].valor, "\"" + (casa.zett / "config.json").string() + "\"");
      EXPECT_EQ(e[0].campos[1].nombre, "error");
    } else {
      EXPECT_TRUE(avisos.eventos().empty());
    }
    if (c.defaults) {
      EXPECT_EQ(r, ZettConfig{});
    } else {
      EXPECT_FALSE(r.timefmt_24h);  // the other layer still applies
    }
  }
}

TEST(Archivos, ArrayLayers) {
  Casa casa;
  casa.escribir("config.json", "[]");  // wipes the defaults below it: nothing reads
  EXPECT_EQ(ZettConfig::load(casa.env()), ZettConfig{});
  {
    // A later layer that mends the merge leaves nothing to warn of.
    casa.escribir("context.json", R"({"entrada": {}})");
    // The 5 alone would make the merge unreadable, but context.json lies above and replaces it
    // with {}. The record is judged after all layers are merged, not file by file.
    casa.escribir("config.json", R"({"entrada": 5})");
    Avisos avisos;
    (void)ZettConfig::load(casa.env());
    EXPECT_TRUE(avisos.eventos().empty());
    // context.json ranks above the credentials file, so its object would otherwise be merged over
    // the ["solo"] array tested next.
    std::filesystem::remove(casa.zett / "context.json");
    casa.escribir("config.json", "[]");
  }
  casa.escribir("credenciales.json", "[\"solo\"]");  // the positional form
  // The credentials array replaces the [] from config.json, and its one element fills the first
  // field, theme_variant. The defaults were replaced along the way, so wallpaper_kind reads as
  // empty.
  ZettConfig c = ZettConfig::load(casa.env());
  EXPECT_EQ(c.theme_variant, "solo");
  EXPECT_EQ(c.wallpaper_kind, "");
}

TEST(Archivos, LayerReadsAndTheirWarnings) {
  Casa casa;
  EXPECT_EQ(ZettConfig::load_layer(ConfigLayer::User, casa.env()), std::nullopt);
  // A repeated key separates the two ways of reading: load_layer reads the record from the text
  // and refuses it, while load goes through a parsed value that keeps the later one.
  casa.escribir("config.json", R"({"accent": "fesko", "accent": "mibrol"})");
  Avisos avisos;
  EXPECT_EQ(ZettConfig::load_layer(ConfigLayer::User, casa.env()), std::nullopt);
  EXPECT_EQ(avisos.mensajes(), std::vector<std::string>{"zett-config: parse failed"});
  // Through the merge the same file is fine.
  EXPECT_EQ(ZettConfig::load(casa.env()).accent, "mibrol");

  // A directory under the file's name exists but cannot be read, so it gives a warning and is not
  // taken for a missing file.
  std::filesystem::create_directories(casa.zett / "context.json");
  EXPECT_EQ(ZettConfig::load_layer(ConfigLayer::Context, casa.env()), std::nullopt);
  EXPECT_EQ(avisos.mensajes().back(), "zett-config: read failed");
}

TEST(Archivos, CredentialsParseErrorsCarryNoFileText) {
  Casa casa;
  // The unquoted key makes the parser stop right at the secret, where a message quoting the
  // offending text would leak it into the event.
  casa.escribir("credenciales.json", "{\"api_key\": sk-live-0123456789}");
  Avisos avisos;
  ZettConfig::load(casa.env());
  auto e = avisos.eventos();
  ASSERT_EQ(e.size(), 1u);
  for (const auto& campo : e[0].campos) EXPECT_EQ(campo.valor.find("sk-live"), std::string::npos) << campo.valor;
}

// de_casa looks in .config/zett under the given home, not in the XDG directory that Casa sets up,
// so the files are written by hand here. With no file it gives the full defaults; with one,
// missing fields are not filled from the defaults, and a file that does not read gives the
// defaults without a warning.
TEST(Archivos, DeCasa) {
  Casa casa;
  EXPECT_EQ(ZettConfig::de_casa(casa.raiz), ZettConfig{});
  std::filesystem::create_directories(casa.raiz / ".config" / "zett");
  std::ofstream(casa.raiz / ".config" / "zett" / "config.json") << R"({"lang": "en-US"})";
  ZettConfig c = ZettConfig::de_casa(casa.raiz);
  EXPECT_EQ(c.lang, "en-US");
  EXPECT_EQ(c.wallpaper_kind, "");
  std::ofstream(casa.raiz / ".config" / "zett" / "config.json") << R"({"lang": 1})";
  Avisos avisos;
  EXPECT_EQ(ZettConfig::de_casa(casa.raiz), ZettConfig{});
  EXPECT_TRUE(avisos.eventos().empty());
}

TEST(Archivos, SavingDefaultsWritesAnEmptyObject) {
  Casa casa;
  auto r = ZettConfig{}.save(casa.env());
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(*r, casa.zett / "config.json");
  EXPECT_EQ(casa.leer("config.json"), "{}");
  EXPECT_FALSE(casa.existe("credenciales.json"));
  EXPECT_FALSE(casa.existe("config.json.tmp"));
  EXPECT_EQ(prueba::modo(casa.zett), 0700u);

  // A save without secrets has to delete an old credentials file, or the next load would merge its
  // contents back in.
  casa.escribir("credenciales.json", R"({"token": "viejo"})");
  ASSERT_TRUE(ZettConfig{}.save(casa.env()));
  EXPECT_FALSE(casa.existe("credenciales.json"));
}

TEST(Archivos, SecretsGoToTheCredentialsFileOnly) {
  Casa casa;
  ZettConfig c;
  c.lang = "en-US";
  c.ai.llm.api_key = "sk-123";
  c.ai.ias.push_back(NamedLlm{"A", {"b", "", "sk-A", "", ""}});
  ASSERT_TRUE(c.save(casa.env()));
  EXPECT_EQ(casa.leer("credenciales.json"),
            "{\n  \"ai\": {\n    \"llm\": {\n      \"api_key\": \"sk-123\"\n    }\n  }\n}");
  std::string config = casa.leer("config.json");
  EXPECT_EQ(config.find("sk-123"), std::string::npos);
  auto v = *json::parse(config);
  EXPECT_EQ(v.find("ai")->find("llm"), nullptr);  // left empty by the move, so gone
  // Arrays are not entered: a list merges whole, so its entries keep their keys (the file is
  // private to its owner all the same).
  EXPECT_EQ(v.find("ai")->find("ias")->if_array()->at(0).find("api_key")->if_string()->compare("sk-A"), 0);
  EXPECT_EQ(prueba::modo(casa.zett / "credenciales.json"), 0600u);
  EXPECT_EQ(prueba::modo(casa.zett / "config.json"), 0600u);
  EXPECT_EQ(config.back(), '}');
  EXPECT_EQ(config.substr(0, 4), "{\n  ");

  // Loading merges the credentials back over config.json, so splitting the secrets off loses
  // nothing.
  ZettConfig otra = ZettConfig::load(casa.env());
  EXPECT_EQ(otra, c);
}

TEST(Archivos, LoadSaveLoadIsStableAndSparse) {
  Casa casa;
  // The key sits in config.json and "otro_componente" is unknown to the record. The first save
  // moves the key to the credentials file and drops the unknown section, leaving just "lang"; a
  // second save must then reproduce both files byte for byte.
  casa.escribir("config.json", R"({"lang": "en-US", "otro_componente": {"x": [1, 2.5]}, "ai": {"llm": {"api_key": "k"}}})");
  ZettConfig c = ZettConfig::load(casa.env());
  ASSERT_TRUE(c.save(casa.env()));
  std::string primera = casa.leer("config.json");
  std::string cred = casa.leer("credenciales.json");
  ZettConfig d = ZettConfig::load(casa.env());
  EXPECT_EQ(d, c);
  ASSERT_TRUE(d.save(casa.env()));
  EXPECT_EQ(casa.leer("config.json"), primera);
  EXPECT_EQ(casa.leer("credenciales.json"), cred);
  EXPECT_EQ(*json::parse(primera), J(R"({"lang": "en-US"})"));
}

// A context save compares with defaults, config.json and credentials together, so "lang" is left
// out as already equal. The changed key stays in context.json: k2 is written there and the stored
// k is not touched.
TEST(Archivos, ContextLayerKeepsItsSecretsAndDiffersFromTheLayersBelow) {
  Casa casa;
  casa.escribir("config.json", R"({"lang": "en-US"})");
  casa.escribir("credenciales.json", R"({"ai": {"llm": {"api_key": "k"}}})");
  ZettConfig c = ZettConfig::load(casa.env());
  c.theme_variant = "ovek";
  c.ai.llm.api_key = "k2";
  auto r = c.save_to(ConfigLayer::Context, casa.env());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, casa.zett / "context.json");
  EXPECT_EQ(*json::parse(casa.leer("context.json")),
            J(R"({"theme_variant": "ovek", "ai": {"llm": {"api_key": "k2"}}})"));
  EXPECT_EQ(casa.leer("credenciales.json"), R"({"ai": {"llm": {"api_key": "k"}}})");
}

TEST(Archivos, SaveFailures) {
  auto sin_dir = archivos::save_to_en(std::nullopt, ZettConfig{}, ConfigLayer::User);
  ASSERT_FALSE(sin_dir);
  EXPECT_TRUE(std::holds_alternative<ConfigError::NoConfigDir>(sin_dir.error().caso));
  EXPECT_EQ(sin_dir.error().mensaje().size(), 37u);
  Casa casa;
  auto defaults = ZettConfig{}.save_to(ConfigLayer::Defaults, casa.env());
  ASSERT_FALSE(defaults);
  EXPECT_TRUE(std::holds_alternative<ConfigError::NoConfigDir>(defaults.error().caso));

  // A credentials step that fails leaves config.json alone.
  casa.escribir("config.json", R"({"lang": "antes"})");
  // A directory with something in it can be neither replaced by a file nor deleted by a plain
  // remove, so it blocks both outcomes of the credentials step.
  std::filesystem::create_directories(casa.zett / "credenciales.json" / "x");
  ZettConfig con_secreto;
  con_secreto.ai.llm.api_key = "k";
  // The empty record needs the credentials file removed and the other needs it written, so the
  // loop covers both branches. config.json keeping its old text shows that the credentials step
  // comes first.
  for (const ZettConfig& c : {ZettConfig{}, con_secreto}) {
    auto r = c.save(casa.env());
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::holds_alternative<ConfigError::Io>(r.error().caso));
    EXPECT_EQ(r.error().mensaje().substr(0, 4), "io: ");
    EXPECT_EQ(casa.leer("config.json"), R"({"lang": "antes"})");
  }

  // The temporary file is never followed through a link.
  Casa otra;
  otra.escribir("victima", "intacta");
  // The link occupies the temporary name that save uses. Opening it as an ordinary file would
  // write through to "victima", so the save must fail and leave that text intact.
  std::filesystem::create_symlink(otra.zett / "victima", otra.zett / "config.json.tmp");
  EXPECT_FALSE(ZettConfig{}.save(otra.env()));
  EXPECT_EQ(otra.leer("victima"), "intacta");
}

}  // namespace
