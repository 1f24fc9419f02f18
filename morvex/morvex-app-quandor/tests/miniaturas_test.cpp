// Thumbnails of a document of many layers, as the window starts it: the first rows' before the
// first frame, the rest from a worker, and once its message is taken every thumbnail is byte for
// byte the one start-up makes on its own thread.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "banco.hpp"
#include "compose.hpp"
#include "miniaturas.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = morvex::model;
namespace msg = morvex::model::msg;
using morvex::banco::Banco;

// `n` small rectangles of several colours on 600², the last one half transparent.
fs::path formas(const fs::path& dir, int n) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="600">)";
  for (int i = 0; i < n; ++i)
    svg += "<rect x=\"" + std::to_string((i * 37) % 580) + "\" y=\"" + std::to_string((i * 101) % 580) +
           "\" width=\"" + std::to_string(6 + i % 9) + "\" height=\"8\" fill=\"#" +
           std::string(i % 3 == 0 ? "c33" : i % 3 == 1 ? "3c3" : "33c") + "\"" +
           (i + 1 == n ? " fill-opacity=\"0.5\"" : "") + "/>";
  svg += "</svg>";
  const fs::path ruta = dir / "formas.svg";
  std::ofstream(ruta) << svg;
  return ruta;
}

void iguales(const model::Miniaturas& a, const model::Miniaturas& b) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [hash, img] : a) {
    const auto it = b.find(hash);
    ASSERT_NE(it, b.end());
    ASSERT_TRUE(img && it->second);
    EXPECT_EQ(img->width(), it->second->width());
    EXPECT_TRUE(std::ranges::equal(img->pixels(), it->second->pixels()));
  }
}

bool es_de_miniaturas(const model::Msg& x) { return std::holds_alternative<msg::MiniaturasListas>(x.variante()); }

}  // namespace

TEST(Miniaturas, LasDeUnDocumentoDeMuchasCapasLleganDeUnWorkerConLosMismosBytes) {
  morvex::banco::DirTemporal d;
  constexpr int kFormas = 130;
  const fs::path ruta = formas(d.ruta(), kFormas);
  // As start-up makes them on its own thread.
  Banco solo({"morvex", ruta.string()});
  ASSERT_EQ(solo.m.lienzo.capas.size(), std::size_t(kFormas));
  ASSERT_EQ(solo.m.miniaturas.size(), std::size_t(kFormas));
  EXPECT_FALSE(solo.m.miniaturas_en_curso);

  Banco b({"morvex", ruta.string()}, Banco::EnFondo{});
  // Before the first frame: the first rows (the top of the stack), the rest the worker's.
  ASSERT_TRUE(b.m.miniaturas_en_curso);
  EXPECT_EQ(b.m.miniaturas.size(), morvex::miniaturas::kEnElHilo);
  EXPECT_EQ(b.m.miniaturas_en_curso->pendientes.size(), kFormas - morvex::miniaturas::kEnElHilo);
  for (std::size_t k = 0; k < morvex::miniaturas::kEnElHilo; ++k)
    EXPECT_TRUE(b.m.miniaturas.contains(b.m.lienzo.capas[kFormas - 1 - k].hash)) << k;
  // A synchronisation meanwhile (an edit's) leaves the worker's to it.
  morvex::compose::sincronizar_thumbs(b.m);
  EXPECT_EQ(b.m.miniaturas.size(), morvex::miniaturas::kEnElHilo);

  auto lista = b.buzon.sacar_cuando(es_de_miniaturas, std::chrono::seconds(60));
  ASSERT_TRUE(lista);
  b.enviar(std::move(*lista));
  EXPECT_FALSE(b.m.miniaturas_en_curso);
  iguales(b.m.miniaturas, solo.m.miniaturas);
}

// The worker's message after the document changed under it: one of another run, for another
// canvas size, gives nothing (its tiles were cut for that size) and ends no run; thumbnails of
// buffers the layers no longer show are not taken; whatever is missing once the run is over is
// made here, so every layer ends with the thumbnail start-up makes.
TEST(Miniaturas, ElMensajeSoloDaLoQueLasCapasMuestranAun) {
  morvex::banco::DirTemporal d;
  const fs::path ruta = formas(d.ruta(), 100);
  Banco solo({"morvex", ruta.string()});
  Banco b({"morvex", ruta.string()}, Banco::EnFondo{});
  ASSERT_TRUE(b.m.miniaturas_en_curso);
  auto lista = b.buzon.sacar_cuando(es_de_miniaturas, std::chrono::seconds(60));
  ASSERT_TRUE(lista);
  const auto& m = std::get<msg::MiniaturasListas>(lista->variante());
  ASSERT_TRUE(m.resultado);

  auto ajeno = std::make_shared<msg::ResultadoMiniaturas>(*m.resultado);
  ajeno->ancho += 1;
  b.m.miniaturas.clear();
  b.enviar(model::Msg(msg::MiniaturasListas{m.turno + 1000, ajeno}));
  EXPECT_TRUE(b.m.miniaturas.empty());
  EXPECT_TRUE(b.m.miniaturas_en_curso);

  // The bottom layer now shows the top one's buffer.
  const auto viejo = b.m.lienzo.capas.front().hash;
  ASSERT_TRUE(m.resultado->miniaturas.contains(viejo));
  b.m.lienzo.capas.front().hash = b.m.lienzo.capas.back().hash;
  b.enviar(std::move(*lista));
  EXPECT_FALSE(b.m.miniaturas_en_curso);
  EXPECT_FALSE(b.m.miniaturas.contains(viejo));
  EXPECT_EQ(b.m.miniaturas.size(), 99u);
  b.m.lienzo.capas.front().hash = viejo;
  morvex::compose::sincronizar_thumbs(b.m);
  iguales(b.m.miniaturas, solo.m.miniaturas);
}
