// The embedded catalogues against the reference table of the editor's messages
// (tests/data/mensajes.tsv: id, argument names, es-PE text, en-US text).
#include "platform/fluent.hpp"
#include "vandu_localize/vandu_localize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// Declared by hand, so names and parameters must match the definitions; a mismatch there shows up
// when linking.
std::span<const std::uint8_t> vandu_catalogo_es_pe();
std::span<const std::uint8_t> vandu_catalogo_qu_pe();
std::span<const std::uint8_t> vandu_catalogo_en_us();

using namespace vandu_localize;

namespace {

struct Fila {
  std::string id;
  std::vector<std::string> args;
  std::string es;
  std::string en;
};

// Splits on one character and keeps empty fields between neighbouring separators. An empty string
// gives no fields at all, not one empty field.
std::vector<std::string> partir(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string campo;
  std::istringstream in(s);
  while (std::getline(in, campo, sep)) out.push_back(campo);
  // getline reports no field after a final separator, so the empty last one is added here:
  // "id\t\ttexto\t" reads as three fields and becomes four, which keeps the column count right.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// Reads the table on the first call and keeps it for the rest of the process, so a malformed row
// is reported in whichever test asks first. A file that cannot be opened gives an empty table; the
// loops over it would then pass, and the id count in CoversTheEditorsMessages is what catches it.
const std::vector<Fila>& tabla() {
  static const std::vector<Fila> filas = [] {
    std::vector<Fila> out;
    std::ifstream in(TEST_DATA_DIR "/mensajes.tsv", std::ios::binary);
    std::string linea;
    while (std::getline(in, linea)) {
      auto c = partir(linea, '\t');
      // Reports the bad row without stopping; the skip after it keeps c[1] to c[3] from being read
      // out of range.
      EXPECT_EQ(c.size(), 4u) << linea;
      if (c.size() != 4) continue;
      out.push_back({c[0], c[1].empty() ? std::vector<std::string>{} : partir(c[1], ','), c[2], c[3]});
    }
    return out;
  }();
  return filas;
}

// A value no catalogue text contains, so each occurrence in the output is one placeable.
std::string valor(const std::string& nombre) { return "\xE2\x9F\xA6" + nombre + "\xE2\x9F\xA7"; }  // ⟦name⟧

// Builds the expected text from the reference one. Only the exact spelling with one space on each
// side matches: "no pude abrir { $ruta }" becomes "no pude abrir ⟦ruta⟧". The search resumes at
// the replaced position, which is fine because the bracketed name cannot contain its own
// placeholder.
std::string sustituir(std::string texto, const std::vector<std::string>& args) {
  for (const auto& a : args) {
    const std::string ph = "{ $" + a + " }";
    for (auto p = texto.find(ph); p != std::string::npos; p = texto.find(ph, p)) texto.replace(p, ph.size(), valor(a));
  }
  return texto;
}

// Counts occurrences that do not overlap. aguja must not be empty, or the search would stay at the
// same position forever.
std::size_t veces(const std::string& texto, const std::string& aguja) {
  std::size_t n = 0;
  for (auto p = texto.find(aguja); p != std::string::npos; p = texto.find(aguja, p + aguja.size())) ++n;
  return n;
}

// A view over the same bytes, with no copy, so it is valid only as long as they are.
std::string_view como_texto(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

struct Embebido {
  const char* locale;
  std::span<const std::uint8_t> (*fuente)();
  const char* archivo;
  const char* cabecera;  // first line, up to the locale
};
// es-PE has to stay first: its id list is the one the later entries are compared with.
const Embebido kEmbebidos[] = {
    {"es-PE", vandu_catalogo_es_pe, "es-PE.ftl", "# vandu-localize — catálogo es-PE\n"},
    {"qu-PE", vandu_catalogo_qu_pe, "qu-PE.ftl", "# vandu-localize — qu-PE"},
    {"en-US", vandu_catalogo_en_us, "en-US.ftl", "# vandu-localize — en-US catalog\n"},
};

// Gathers the warnings raised during a test. The receiver captures this, so TearDown has to remove
// it before the fixture is destroyed.
class Catalogo : public testing::Test {
 protected:
  std::vector<std::string> avisos;
  void SetUp() override {
    instalar_receptor([this](const Diagnostico& d) { avisos.push_back(d.mensaje); });
  }
  void TearDown() override { instalar_receptor(nullptr); }
};

}  // namespace

TEST(Tabla, CoversTheEditorsMessages) {
  std::set<std::string> ids;
  // insert gives false in second for an id already present, so a repeated row is named in the
  // failure.
  for (const auto& f : tabla()) EXPECT_TRUE(ids.insert(f.id).second) << f.id;
  EXPECT_EQ(ids.size(), 294u);
}

// Every id resolves in es-PE and en-US to exactly the reference text, each placeable replaced by
// its argument and nothing around it; qu-PE has a text of its own with the same placeables.
TEST_F(Catalogo, EveryIdInEveryLocaleWithItsPlaceables) {
  for (const auto& f : tabla()) {
    std::vector<Arg> args;
    std::vector<std::string> valores;
    valores.reserve(f.args.size());
    for (const auto& a : f.args) valores.push_back(valor(a));
    // Runs after valores is complete, so no later push_back can move a string that an Arg might
    // refer to.
    for (std::size_t i = 0; i < f.args.size(); ++i) args.emplace_back(f.args[i], valores[i]);

    EXPECT_EQ(t_args_en("es-PE", f.id, args), sustituir(f.es, f.args)) << f.id;
    EXPECT_EQ(t_args_en("en-US", f.id, args), sustituir(f.en, f.args)) << f.id;

    const std::string qu = t_args_en("qu-PE", f.id, args);
    // A lookup that finds nothing returns the id itself, so equality here would mean the message
    // is absent from qu-PE.
    EXPECT_NE(qu, f.id);
    EXPECT_EQ(qu.find('{'), std::string::npos) << f.id << ": " << qu;
    // The word order may differ between languages, so only the number of times each argument
    // appears is compared.
    for (const auto& a : f.args)
      EXPECT_EQ(veces(qu, valor(a)), veces(f.es, "{ $" + a + " }")) << f.id << " $" << a << ": " << qu;
  }
  // The streamed front() is evaluated only when the check fails, that is, when there is a first
  // warning to show.
  EXPECT_TRUE(avisos.empty()) << avisos.front();
}

TEST(Catalogos, SameIdsNoErrorsAndTheFileBytes) {
  std::vector<std::string> ids_es;
  for (const auto& e : kEmbebidos) {
    const std::string_view texto = como_texto(e.fuente());
    std::ifstream in(std::string(MORVEX_SOURCE_DIR) + "/shared/vandu-localize/locales/" + e.archivo, std::ios::binary);
    const std::string archivo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(texto, archivo) << e.locale;
    EXPECT_EQ(texto.find('\r'), std::string_view::npos) << e.locale;
    EXPECT_TRUE(!texto.empty() && texto.back() == '\n') << e.locale;
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(texto.rfind(e.cabecera, 0), 0u) << e.locale;

    const auto recurso = platform::fluent::Resource::parse(texto);
    EXPECT_TRUE(recurso.errors().empty()) << e.locale << ": " << recurso.errors().front().texto();
    auto ids = recurso.message_ids();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size()) << e.locale << " repeats an id";
    std::sort(ids.begin(), ids.end());
    // The first pass stores the sorted es-PE ids; each later pass must give the same sorted list.
    if (ids_es.empty()) ids_es = ids;
    EXPECT_EQ(ids, ids_es) << e.locale;
  }
  std::vector<std::string> ids_tabla;
  for (const auto& f : tabla()) ids_tabla.push_back(f.id);
  std::sort(ids_tabla.begin(), ids_tabla.end());
  EXPECT_EQ(ids_es, ids_tabla);
}

// The command line prints these texts verbatim.
TEST_F(Catalogo, CommandLineTexts) {
  struct Caso {
    const char* id;
    std::vector<Arg> args;
    const char* es;
    const char* en;
  };
  const std::vector<Caso> casos = {
      {"zubo-cli-colision", {{"nombre", "info"}},
       "Hay un archivo llamado «info» acá. Contesté la pregunta; para abrirlo escribí ./info",
       "There is a file called “info” here. I answered the question; to open it type ./info"},
      {"zubo-cli-falta-archivo", {{"verbo", "info"}}, "«info» necesita que le digas de qué archivo.",
       "“info” needs you to say which file."},
      {"morvex-cli-sin-archivo", {{"archivo", "foto.png"}}, "No encuentro «foto.png».", "I cannot find “foto.png”."},
      {"morvex-cli-no-se-pudo", {{"archivo", "a b.psd"}}, "No pude leer «a b.psd» como imagen por capas.",
       "I could not read “a b.psd” as a layered image."},
      {"morvex-cli-lienzo", {{"ancho", "512"}, {"alto", "320"}, {"capas", "1"}, {"formato", "PNG 8 bits RGBA"}},
       "512×320 · capas: 1 · PNG 8 bits RGBA", "512×320 · layers: 1 · PNG 8 bits RGBA"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(t_args_en("es-PE", c.id, c.args), c.es);
    EXPECT_EQ(t_args_en("en-US", c.id, c.args), c.en);
  }
  // The current locale serves the same texts through t_args.
  ASSERT_TRUE(set_locale("en-US"));
  // casos[0] must remain the zubo-cli-colision row for this comparison to hold.
  EXPECT_EQ(t_args("zubo-cli-colision", {{"nombre", "info"}}), casos[0].en);
  EXPECT_TRUE(avisos.empty());
}
