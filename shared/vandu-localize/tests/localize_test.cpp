/*
 * Exercises the localisation service from outside: locale matching and switching, argument
 * formatting, override files, start-up from the environment, concurrent use and lookups during
 * process exit. Most tests share a fixture that points the configuration at a fresh temporary
 * directory, resets the service's global state and records each warning it emits. A typical test
 * writes or registers overrides, selects a locale, looks texts up and then compares both the texts
 * and the recorded warnings. The state belongs to the process, so the reset on both sides of a
 * test is what keeps one from affecting the next. The environment parser is tested apart, with
 * lookup functions passed in, and the exit case runs a child program.
 */
#include "interno.hpp"
#include "vandu_localize/vandu_localize.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using namespace vandu_localize;

namespace {

// A copy of a warning that owns its strings, so it can be examined after the receiver has
// returned.
struct Aviso {
  std::string mensaje;
  std::string campo;
  std::vector<std::string> valores;
};

// Gives each test an empty configuration directory and a reset service. The directory for override
// files is not created until a test calls locales_dir(), which lets other tests cover its absence.
class Servicio : public testing::Test {
 protected:
  fs::path config;
  std::vector<Aviso> avisos;

  void SetUp() override {
    char plantilla[] = "/tmp/vandu-localize-XXXXXX";
    // mkdtemp writes the final name over the X's, so the buffer must be a writable array. On
    // failure the ASSERT leaves SetUp before config is set.
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    config = plantilla;
    // Keep the user's real configuration out of every test.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    interno::reiniciar();
    instalar_receptor([this](const Diagnostico& d) {
      EXPECT_EQ(d.objetivo, "vandu-localize");
      avisos.push_back({d.mensaje, std::string(d.campo), d.valores});
    });
  }
  void TearDown() override {
    // The receiver refers to this fixture, so it is removed first, before the reset and before the
    // object goes away.
    instalar_receptor(nullptr);
    interno::reiniciar();
    fs::remove_all(config);
  }

  fs::path locales_dir() {
    fs::path d = config / "zett" / "locales";
    fs::create_directories(d);
    return d;
  }
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before a test loads it. Binary mode and string_view let arbitrary bytes through, including
  // NUL.
  static void escribir(const fs::path& p, std::string_view texto) {
    std::ofstream(p, std::ios::binary) << texto;
  }
};

}  // namespace

// No init() or set_locale() comes first: the lookup itself has to build the default locale. An
// unknown id is not treated as an error, so no warning is expected.
TEST_F(Servicio, FirstLookupBuildsEsPeAndMissingIdsComeBackAsThemselves) {
  EXPECT_EQ(t("morvex-untitled"), "sin título");
  EXPECT_EQ(current_locale(), "es-PE");
  EXPECT_EQ(t("no-such-id"), "no-such-id");
  EXPECT_EQ(t_args("no-such-id", {{"x", "y"}}), "no-such-id");
  EXPECT_TRUE(avisos.empty());
}

TEST_F(Servicio, NoFallbackAcrossLocales) {
  // The override is registered as "es" but lands in es-PE, as the t_en lookups below show.
  ASSERT_TRUE(register_override("es", "solo-es = sólo aquí\nsolo-attr =\n    .title = T\n"));
  ASSERT_TRUE(set_locale("en-US"));
  EXPECT_EQ(t("solo-es"), "solo-es");
  EXPECT_EQ(t("morvex-untitled"), "untitled");
  EXPECT_EQ(t_en("es-PE", "solo-es"), "sólo aquí");
  EXPECT_EQ(t_en("es-PE", "solo-attr"), "solo-attr");  // attributes, no value
  EXPECT_EQ(current_locale(), "en-US");
}

TEST_F(Servicio, MatchingRequestedLocales) {
  // An underscore counts as a hyphen, and the language alone is enough when the region differs:
  // en_GB gives en-US. Case matters, so "EN-us" matches nothing, and neither does an empty
  // language as in "-PE".
  const std::map<std::string, std::optional<std::string>> casos = {
      {"en-GB", "en-US"}, {"en_GB", "en-US"}, {"en", "en-US"},   {"qu", "qu-PE"},
      {"qu_PE", "qu-PE"}, {"es-PE", "es-PE"}, {"es_AR", "es-PE"}, {"EN-us", std::nullopt},
      {"fr-FR", std::nullopt}, {"", std::nullopt}, {"-PE", std::nullopt}};
  for (const auto& [pedido, esperado] : casos) {
    EXPECT_EQ(best_match(pedido), esperado) << pedido;
    // elegir makes the same choice but falls back to es-PE where best_match gives nothing.
    EXPECT_EQ(elegir(pedido), esperado.value_or("es-PE")) << pedido;
  }
  EXPECT_EQ(available_locales(), (std::vector<std::string>{"es-PE", "qu-PE", "en-US"}));
}

TEST_F(Servicio, SetLocaleOfAnUnknownLocaleFailsAndKeepsTheCurrentOne) {
  ASSERT_TRUE(set_locale("qu-PE"));
  auto r = set_locale("fr-FR");
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<NotCatalogued>(r.error().caso));
  EXPECT_EQ(std::get<NotCatalogued>(r.error().caso).locale, "fr-FR");
  EXPECT_EQ(r.error().mensaje(), "locale 'fr-FR' no está catalogado");
  EXPECT_FALSE(set_locale("en-GB"));  // set_locale takes known ids, it does not match
  EXPECT_EQ(current_locale(), "qu-PE");
}

TEST_F(Servicio, ErrorTexts) {
  // The error is built by hand, as only its wording is under test.
  EXPECT_EQ((LocalizeError{CatalogueParse{"es-PE", "a; b"}}).mensaje(), "parseando catálogo de 'es-PE': a; b");
  auto r = register_override("123", "a = b");
  ASSERT_FALSE(r);
  ASSERT_TRUE(std::holds_alternative<InvalidLocale>(r.error().caso));
  // Only the start is compared; the rest is the detail of the parse failure.
  EXPECT_EQ(r.error().mensaje().rfind("identificador de locale inválido '123': ", 0), 0u) << r.error().mensaje();
  EXPECT_EQ(available_locales().size(), 3u);  // nothing registered
}

TEST_F(Servicio, PlaceablesAreNotIsolatedAndArgumentsFollowTheLastValue) {
  const std::string ruta = "/home/ana/fotos/שלום 1.png";
  EXPECT_EQ(t_args("morvex-cannot-open", {{"ruta", ruta}}), "no pude abrir " + ruta);
  std::string propia = "/tmp/x";  // owned and borrowed texts alike
  // With a repeated name the last value wins, so "primero" does not appear.
  EXPECT_EQ(t_args("morvex-cannot-open", {{"ruta", "primero"}, {"ruta", propia}}), "no pude abrir /tmp/x");
  EXPECT_TRUE(avisos.empty());

  // A missing argument does not make the lookup fail: its reference is printed in the text as
  // {$ruta}, without the inner spaces of the catalogue, and one warning carries the single
  // formatting error.
  EXPECT_EQ(t_args("morvex-cannot-open", {{"otra", "x"}}), "no pude abrir {$ruta}");
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].mensaje, "errores formateando 'morvex-cannot-open' en locale 'es-PE'");
  EXPECT_EQ(avisos[0].campo, "errors");
  EXPECT_EQ(avisos[0].valores.size(), 1u);
}

TEST_F(Servicio, NumberArgumentSelectsPluralVariants) {
  // Zero takes the literal [0] variant and 1 takes the plural category one; 1234567 falls to the
  // default and is printed without digit grouping.
  ASSERT_TRUE(register_override("es-PE", "n-capas = { $n ->\n    [0] ninguna capa\n    [one] una capa\n   *[other] { $n } capas\n}\n"));
  EXPECT_EQ(t_n("n-capas", "n", 0), "ninguna capa");
  EXPECT_EQ(t_n("n-capas", "n", 1), "una capa");
  EXPECT_EQ(t_n("n-capas", "n", 1234567), "1234567 capas");
  // Through t_args the same number is text and falls to the default variant.
  EXPECT_EQ(t_args("n-capas", {{"n", "1"}}), "1 capas");
}

// Loading and parsing are separate steps. es, fr-FR and qu are accepted, although qu holds a
// broken entry, which is reported only when its locale is built. The wrong extensions are passed
// over silently, while the bad name, the bad bytes and the directory named de.ftl give one warning
// each.
TEST_F(Servicio, OverrideFilesFromADirectory) {
  const fs::path d = locales_dir();
  escribir(d / "es.ftl", "morvex-untitled = sin nombre\nnuevo-es = nuevo\n");
  escribir(d / "fr-FR.ftl", "morvex-untitled = sans titre\n");
  escribir(d / "qu.ftl", "morvex-untitled = OVERRIDE-QU\nroto = { $x\n");  // one bad entry
  escribir(d / "en-US.FTL", "morvex-untitled = WRONG\n");
  escribir(d / "en-US.txt", "morvex-untitled = WRONG\n");
  escribir(d / "123.ftl", "morvex-untitled = WRONG\n");
  escribir(d / "en-GB.ftl", "morvex-untitled = \xFF\xFE\n");
  fs::create_directories(d / "de.ftl");

  EXPECT_EQ(load_system_overrides(), 3u);
  EXPECT_EQ(available_locales(), (std::vector<std::string>{"es-PE", "qu-PE", "en-US", "fr-FR"}));
  // Directory iteration has no fixed order, so the warnings are looked up by message, not by
  // position.
  std::map<std::string, std::string> por_mensaje;
  for (const auto& a : avisos) por_mensaje[a.mensaje] = a.campo;
  EXPECT_EQ(por_mensaje.count("override '" + (d / "123.ftl").string() + "' inválido"), 1u);
  EXPECT_EQ(por_mensaje.count("no se pudo leer override '" + (d / "en-GB.ftl").string() + "'"), 1u);
  EXPECT_EQ(por_mensaje.count("no se pudo leer override '" + (d / "de.ftl").string() + "'"), 1u);
  EXPECT_EQ(avisos.size(), 3u);
  for (const auto& a : avisos) EXPECT_EQ(a.campo, "e");
  // Emptied so that the check before switching to qu-PE shows that nothing has complained about
  // qu.ftl up to then.
  avisos.clear();

  // A replaced message, the others intact.
  EXPECT_EQ(t("morvex-untitled"), "sin nombre");
  EXPECT_EQ(t("nuevo-es"), "nuevo");
  EXPECT_EQ(t("morvex-layers"), "capas");
  // en-GB resolves to en-US here, and the built-in text shows that the unreadable en-GB.ftl
  // changed nothing.
  EXPECT_EQ(t_en("en-GB", "morvex-untitled"), "untitled");

  // An override-only locale holds only the file's messages.
  ASSERT_TRUE(set_locale("fr-FR"));
  EXPECT_EQ(t("morvex-untitled"), "sans titre");
  EXPECT_EQ(t("morvex-layers"), "morvex-layers");

  // The broken file is skipped whole, with the warning, even its good entry.
  EXPECT_TRUE(avisos.empty());
  ASSERT_TRUE(set_locale("qu-PE"));
  EXPECT_NE(t("morvex-untitled"), "OVERRIDE-QU");
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].mensaje, "override de 'qu-PE' no parsea — se omite");
  EXPECT_EQ(avisos[0].campo, "errs");
  EXPECT_EQ(avisos[0].valores.size(), 1u);
}

// Hostile or broken override files: each gives at most one warning, and the message the editor
// shows stays bounded and never empty.
TEST_F(Servicio, HostileOverridesWarnOnceAndKeepMessagesBoundedAndNonEmpty) {
  const std::string integro = "no pude abrir /tmp/x.png";
  std::string cadena;  // a chain of terms deeper than formatting follows
  // Links each term to the next, from "-t0 = { -t1 }" up to "-t9999 = { -t10000 }"; the line after
  // the loop ends the chain with plain text.
  for (int i = 0; i < 10000; ++i) cadena += "-t" + std::to_string(i) + " = { -t" + std::to_string(i + 1) + " }\n";
  cadena += "-t10000 = fin\nmorvex-cannot-open = { -t0 }\n";
  struct Caso {
    const char* nombre;
    std::string archivo;
    const char* aviso;    // the start of the one warning, or null
    std::string esperado;  // t_args of morvex-cannot-open, or empty: only its bound is checked
  };
  // The garbage string has an explicit length of 12 because it contains a NUL and would otherwise
  // end after 10 bytes. The size case is one byte over the cap. The doubled term is 2 × 614400 =
  // 1228800 bytes and must warn, whereas the single text of 921600 bytes is only shortened,
  // without a warning.
  const Caso casos[] = {
      {"garbage bytes", std::string("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12), "no se pudo leer override", integro},
      {"over the size cap", std::string(interno::kMaxOverride + 1, '#'), "no se pudo leer override", integro},
      {"15 MiB", "morvex-cannot-open = " + std::string(15 << 20, 'x') + "\n", "no se pudo leer override", integro},
      {"a malformed entry", "morvex-cannot-open = { $ruta\n", "override de 'es-PE' no parsea", integro},
      {"an empty text", "morvex-cannot-open = { \"\" }\n", nullptr, integro},
      {"a text past Fluent's own bound", "-m = " + std::string(600 << 10, 'x') + "\nmorvex-cannot-open = { -m }{ -m }\n",
       "errores formateando 'morvex-cannot-open'", ""},
      {"a long text", "morvex-cannot-open = " + std::string(900 << 10, 'y') + " { $ruta }\n", nullptr, ""},
      {"a term chain", cadena, "errores formateando 'morvex-cannot-open'", ""},
      {"a good override", "morvex-cannot-open = sin abrir { $ruta }\n", nullptr, "sin abrir /tmp/x.png"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Drops the overrides of the previous case. The receiver stays installed across this call, as
    // the warnings expected below still arrive.
    interno::reiniciar();
    avisos.clear();
    // Removes the previous case's file; locales_dir() creates the directory again on the next
    // line.
    fs::remove_all(config / "zett");
    escribir(locales_dir() / "es.ftl", c.archivo);
    (void)load_system_overrides();
    ASSERT_TRUE(set_locale("es-PE"));
    const std::string texto = t_args("morvex-cannot-open", {{"ruta", "/tmp/x.png"}});
    if (!c.esperado.empty()) {
      EXPECT_EQ(texto, c.esperado);
    }
    EXPECT_FALSE(texto.empty());
    EXPECT_LE(texto.size(), interno::kMaxTextoOverride);
    // The complete texts expected in this table are far shorter than 1000 bytes, so anything
    // longer was cut and must end with the ellipsis, which counts towards the bound checked above.
    if (texto.size() > 1000) {
      EXPECT_TRUE(texto.ends_with("…"));
    }
    if (c.aviso) {
      // ASSERT, not EXPECT, because the next line reads avisos[0].
      ASSERT_EQ(avisos.size(), 1u);
      EXPECT_TRUE(avisos[0].mensaje.starts_with(c.aviso)) << avisos[0].mensaje;
    } else {
      EXPECT_TRUE(avisos.empty()) << avisos[0].mensaje;
    }
    // Messages the file does not define are the built-in ones, unbounded as before.
    const std::string ruta(5000, 'r');
    // A 5000-byte argument must come through whole, even with an override loaded for the same
    // locale.
    EXPECT_EQ(t_args("morvex-export-failed", {{"err", ruta}}), "export falló: " + ruta);
  }
}

TEST_F(Servicio, LaterOverridesWinAndMissingDirectoriesCountZero) {
  EXPECT_EQ(load_overrides_from_dir(config / "nope"), 0u);
  EXPECT_EQ(load_system_overrides(), 0u);
  ASSERT_TRUE(register_override("en-US", "morvex-untitled = first\nmorvex-layers = L\n"));
  // en_GB resolves to en-US, so both registrations reach the same catalogue. They merge message by
  // message: the second replaces morvex-untitled and leaves "L" from the first in place.
  ASSERT_TRUE(register_override("en_GB", "morvex-untitled = second\n"));
  EXPECT_EQ(t_en("en-US", "morvex-untitled"), "second");
  EXPECT_EQ(t_en("en-US", "morvex-layers"), "L");
  EXPECT_TRUE(avisos.empty());
}

// Registering an override while another locale is current rebuilds that locale, instead of
// silently switching the user to es-PE.
TEST_F(Servicio, OverrideAtRunTimeKeepsTheCurrentLocale) {
  ASSERT_TRUE(set_locale("en-US"));
  EXPECT_EQ(t("morvex-untitled"), "untitled");
  ASSERT_TRUE(register_override("en-US", "morvex-untitled = nameless\n"));
  EXPECT_EQ(t("morvex-untitled"), "nameless");
  EXPECT_EQ(current_locale(), "en-US");

  // A lookup in another locale between the two must not leave the current one unbuilt.
  ASSERT_TRUE(register_override("es-PE", "x = y\n"));
  EXPECT_EQ(t_en("es-PE", "x"), "y");
  EXPECT_EQ(t("morvex-layers"), "layers");
  EXPECT_EQ(current_locale(), "en-US");
}

TEST_F(Servicio, InitReadsTheUserFilesAndTheSystemLocale) {
  escribir(locales_dir() / "en-US.ftl", "morvex-untitled = from the file\n");
  // LC_ALL and LC_MESSAGES take precedence over LANG, so values inherited from the shell would
  // hide the one set here.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "en_GB.UTF-8", 1);
  init();
  EXPECT_EQ(current_locale(), "en-US");
  EXPECT_EQ(t("morvex-untitled"), "from the file");

  // Without the reset the en-US chosen above would still be current. French has no catalogue, so
  // this time init() settles on es-PE.
  interno::reiniciar();
  setenv("LANG", "fr_FR.UTF-8", 1);
  init();
  EXPECT_EQ(current_locale(), "es-PE");
}

TEST(SistemaLocale, FromTheEnvironment) {
  struct Caso {
    std::map<std::string, std::string> env;
    std::optional<std::string> esperado;
  };
  // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES, LANG;
  // its value is then cut at the first '.' or '@'. C and POSIX mean no locale and end the search:
  // LC_ALL=C gives nothing even with LANG=en_US, while an empty LC_ALL lets LANG through.
  const std::vector<Caso> casos = {
      {{}, std::nullopt},
      {{{"LANG", "en_US.UTF-8"}}, "en_US"},
      {{{"LANG", "qu_PE.utf8@euro"}}, "qu_PE"},
      {{{"LANG", "de_DE@euro"}}, "de_DE"},
      {{{"LC_MESSAGES", "es_PE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "es_PE"},
      {{{"LC_ALL", "en_GB"}, {"LC_MESSAGES", "es_PE"}, {"LANG", "qu"}}, "en_GB"},
      {{{"LC_ALL", ""}, {"LANG", "en_US"}}, "en_US"},
      {{{"LC_ALL", "C"}, {"LANG", "en_US"}}, std::nullopt},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANG", "POSIX"}}, std::nullopt},
      {{{"LANG", ".UTF-8"}}, std::nullopt},
  };
  for (const auto& c : casos) {
    // Stands in for the process environment, so these cases depend on nothing set outside the
    // table.
    auto env = [&](std::string_view n) -> std::optional<std::string> {
      auto it = c.env.find(std::string(n));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(interno::locale_del_sistema(env), c.esperado) << (c.env.empty() ? "" : c.env.begin()->second);
  }
  auto env = [](std::string_view n) -> std::optional<std::string> {
    if (n == "XDG_CONFIG_HOME") return "/c";
    return std::nullopt;
  };
  EXPECT_EQ(interno::dir_locales(env), fs::path("/c/zett/locales"));
}

// Four readers run while this thread registers the same override and switches locale 50 times.
// Readers only count bad results, and the count is checked once they have all finished.
TEST_F(Servicio, ConcurrentLookupsWhileOverridesArrive) {
  std::atomic<bool> fin{false};
  std::vector<std::thread> lectores;
  std::atomic<int> malos{0};
  for (int i = 0; i < 4; ++i)
    lectores.emplace_back([&] {
      while (!fin) {
        const std::string s = t_args("morvex-cannot-open", {{"ruta", "r"}});
        // The three valid results are the built-in es-PE text, the en-US text and the overridden
        // es-PE text. Anything else would be a half-built or mixed state.
        if (s != "no pude abrir r" && s != "could not open r" && s != "abrir r") ++malos;
        // No override touches en-US, so this answer must not change whichever locale is current.
        if (t_en("en-US", "morvex-layers") != "layers") ++malos;
      }
    });
  for (int i = 0; i < 50; ++i) {
    (void)register_override("es-PE", "morvex-cannot-open = abrir { $ruta }\n");
    (void)set_locale(i % 2 ? "en-US" : "es-PE");
  }
  fin = true;
  // The readers use fin and malos by reference, so they must end before this function returns.
  for (auto& h : lectores) h.join();
  EXPECT_EQ(malos, 0);
}

// Threads may still look texts up while the process exits; the state must outlive them.
TEST(Salida, LookupsAfterMainReturns) {
  // The child prints the text once from main and once from a static destructor, with a detached
  // thread still looking texts up; hence the two equal lines expected.
  FILE* p = popen(CHILD_EXE, "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the child and returns its wait status, so a crash during exit fails the test
  // even if both lines were printed.
  const int st = pclose(p);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_EQ(out, "sin título\nsin título\n");
}
