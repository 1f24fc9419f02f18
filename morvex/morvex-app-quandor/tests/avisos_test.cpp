// Warnings of ignored settings and localisation files: one bounded, escaped line each, written
// once, and kept for the first status line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avisos.hpp"
#include "platform/testkit/salida.hpp"

namespace {

using namespace morvex;

// Each row gives the message, its values and the exact line wanted. A value of several lines keeps
// its first and counts the rest, so three lines become "línea 1 (y 2 más)"; an empty value is
// skipped along with its separator.
TEST(Avisos, UnaLineaAcotadaYSegura) {
  struct Caso {
    std::string mensaje;
    // The outer list holds one entry per value, the inner one the lines of that value.
    std::vector<std::vector<std::string>> valores;
    std::string esperado;
  };
  const Caso casos[] = {
      {"zett-config: parse failed", {{"\"/h/.config/zett/config.json\""}, {"error de sintaxis"}},
       "zett-config: parse failed: \"/h/.config/zett/config.json\": error de sintaxis"},
      {"override de 'es-PE' no parsea — se omite", {{"línea 1", "línea 2", "línea 3"}},
       "override de 'es-PE' no parsea — se omite: línea 1 (y 2 más)"},
      {"no se pudo leer override '/x/\x1b[2Jes.ftl'", {{"archivo demasiado grande"}},
       "no se pudo leer override '/x/\\x1b[2Jes.ftl': archivo demasiado grande"},
      {"zett-config: ignorado, uso los valores por omisión", {{""}, {"tipo inválido"}},
       "zett-config: ignorado, uso los valores por omisión: tipo inválido"},
  };
  for (const auto& c : casos) EXPECT_EQ(avisos::linea(c.mensaje, c.valores), c.esperado);
  // The limit is on the finished line in bytes, with the three bytes of the ellipsis counted in
  // it.
  const std::string largo = avisos::linea("m", {{std::string(100000, 'x')}});
  EXPECT_LE(largo.size(), avisos::kMaxLinea);
  EXPECT_TRUE(largo.ends_with("…"));
  // A lead byte with no continuation after it, repeated: the bound has to hold for the bytes
  // written out, whatever each bad byte is turned into.
  const std::string acentos = avisos::linea("m", {{std::string(100000, '\xc3') /* not UTF-8 */}});
  EXPECT_LE(acentos.size(), avisos::kMaxLinea);
}

TEST(Avisos, CadaLineaUnaVezEnErrorYEnElEstado) {
  (void)avisos::tomar_para_estado();
  const std::string err = platform::testkit::captured([] {
    // The same text twice must give a single line on the error stream and a single entry for the
    // status.
    avisos::avisar("zett-config: read failed: \"/c/config.json\": archivo demasiado grande");
    avisos::avisar("zett-config: read failed: \"/c/config.json\": archivo demasiado grande");
    avisos::avisar("override de 'es-PE' no parsea — se omite: línea 1");
  });
  EXPECT_EQ(err,
            "morvex: zett-config: read failed: \"/c/config.json\": archivo demasiado grande\n"
            "morvex: override de 'es-PE' no parsea — se omite: línea 1\n");
  EXPECT_EQ(avisos::tomar_para_estado(),
            "zett-config: read failed: \"/c/config.json\": archivo demasiado grande · override de 'es-PE' no parsea — "
            "se omite: línea 1");
  // Taking empties the pending list, so the status text just below comes back with nothing in
  // front of it.
  EXPECT_EQ(avisos::tomar_para_estado(), "");
  EXPECT_EQ(avisos::con_avisos("listo · gradiente demo"), "listo · gradiente demo");
  // A warning raised after the list was taken is pending again, and goes before the status text.
  avisos::avisar("zett-config: ignorado, uso los valores por omisión: tipo inválido");
  EXPECT_EQ(avisos::con_avisos("listo · gradiente demo"),
            "zett-config: ignorado, uso los valores por omisión: tipo inválido · listo · gradiente demo");
}

}  // namespace
