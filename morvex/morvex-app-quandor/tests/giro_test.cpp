// The quarter turn of a large canvas on a worker: the document, its history step, its tiles,
// composite and histogram as the turn in place leaves them; the window's messages answered and
// the edits dropped while it runs; a canvas changed meanwhile turned again as it is then.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "banco.hpp"
#include "brazos.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "morvex_paint/geometria.hpp"
#include "ops/lienzo/giro.hpp"
#include "update.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using Bytes = std::vector<std::uint8_t>;

// Over the size from which a turn goes to a worker: 2048 × 1024, three layers.
constexpr std::uint32_t W = 2048, H = 1024;
static_assert(std::uint64_t{W} * H * 3 >= ops::lienzo::giro::kPixelesEnHilo);

Bytes patron(std::uint32_t semilla) {
  Bytes px(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * W + x) * 4;
      p[0] = std::uint8_t(x + semilla), p[1] = std::uint8_t(y * 3), p[2] = std::uint8_t((x >> 8) ^ (y >> 2)),
      p[3] = std::uint8_t(128 + ((x ^ y) & 127));
    }
  return px;
}

struct Documento {
  model::Model m;
  model::Id a, b;
};

// A patterned layer, one with a patterned mask, a derived layer of the first, and a selection
// with its mask: everything a turn turns.
Documento documento() {
  banco::Lienzo l(W, H);
  const auto a = l.raster("a", {0, 0, 0, 255});
  const auto b = l.con_mascara("b", {9, 90, 200, 255}, 200);
  l.derivada("inversa", a);
  model::Model m = std::move(l).modelo(a);
  EXPECT_TRUE(historial::escribir_contenido(m, a, m.almacen.insertar(patron(0))));
  Bytes mk(std::size_t{W} * H);
  for (std::size_t i = 0; i < mk.size(); ++i) mk[i] = std::uint8_t(i * 7 / W);
  EXPECT_TRUE(historial::poner_mascara(m, b, m.almacen.insertar(std::move(mk))));
  EXPECT_TRUE(historial::marcar_stale(m, m.lienzo.capas.back().id));
  brazos::cerrar(m);
  compose::actualizar(m, compose::cambio::Todo{});
  m.seleccion = model::CajaPx{10, 20, 300, 200};
  Bytes sel(std::size_t{W} * H, 0);
  for (std::uint32_t y = 20; y < 200; ++y)
    for (std::uint32_t x = 10 + y % 7; x < 300; ++x) sel[std::size_t{y} * W + x] = std::uint8_t(255 - x % 50);
  m.mascara_seleccion = m.almacen.insertar(std::move(sel));
  return {std::move(m), a, b};
}

// The twin with the selection's mask too (the bench's twin copies the rectangle alone).
model::Model gemelo(model::Model& a) {
  model::Model b = banco::gemelo(a);
  if (a.mascara_seleccion) b.mascara_seleccion = b.almacen.insertar(banco::bytes_de(a, *a.mascara_seleccion));
  return b;
}

model::Model en_sitio(model::Model m, bool horario) {
  quandor_ui::Handle inerte = quandor_ui::Handle::inert();
  return update::update(std::move(m), model::Msg(msg::RotarLienzo{horario}), inerte);
}

// Holds the worker before it turns anything until `soltar`.
struct Cerrojo {
  std::mutex mu;
  std::condition_variable cv;
  bool suelto = false, llego = false;
  Cerrojo() {
    ops::lienzo::giro::al_girar([this] {
      std::unique_lock l(mu);
      llego = true;
      cv.notify_all();
      cv.wait(l, [&] { return suelto; });
    });
  }
  ~Cerrojo() {
    soltar();
    ops::lienzo::giro::esperar();
    ops::lienzo::giro::al_girar(nullptr);
  }
  void esperar_llegada() {
    std::unique_lock l(mu);
    cv.wait(l, [&] { return llego; });
  }
  void soltar() {
    std::lock_guard l(mu);
    suelto = true;
    cv.notify_all();
  }
};

bool es_giro(const model::Msg& x) { return std::holds_alternative<msg::GiroListo>(x.variante()); }

// The whole composition the turn's landing may start on a worker, taken as it lands.
void aterrizar(banco::Banco& banco) {
  while (banco.m.composicion) {
    auto lista = banco.buzon.sacar_cuando(
        [](const model::Msg& x) { return std::holds_alternative<msg::ComposicionLista>(x.variante()); },
        std::chrono::seconds(60));
    ASSERT_TRUE(lista);
    banco.enviar(std::move(*lista));
  }
}

void iguales(model::Model& a, model::Model& b) {
  EXPECT_TRUE(a.lienzo == b.lienzo);
  EXPECT_EQ(a.estado, b.estado);
  EXPECT_EQ(a.seleccion, b.seleccion);
  EXPECT_EQ(a.mascara_seleccion, b.mascara_seleccion);
  if (a.mascara_seleccion) {
    const auto* ma = a.almacen.mosaico(*a.mascara_seleccion);
    const auto* mb = b.almacen.mosaico(*b.mascara_seleccion);
    ASSERT_TRUE(ma && mb);
    EXPECT_EQ(ma->hashes(), mb->hashes());
    EXPECT_EQ(std::pair(ma->ancho, ma->alto), std::pair(mb->ancho, mb->alto));
    EXPECT_EQ(banco::bytes_de(a, *a.mascara_seleccion), banco::bytes_de(b, *b.mascara_seleccion));
  }
  for (const morvex_core::Capa& c : a.lienzo.capas)
    for (const auto& h : {std::optional(c.hash), c.mascara}) {
      if (!h) continue;
      const auto* ma = a.almacen.mosaico(*h);
      const auto* mb = b.almacen.mosaico(*h);
      ASSERT_EQ(ma == nullptr, mb == nullptr) << c.nombre;
      if (ma) {
        EXPECT_EQ(ma->hashes(), mb->hashes()) << c.nombre;
        EXPECT_EQ(ma->ancho, mb->ancho);
        EXPECT_EQ(ma->alto, mb->alto);
      }
      EXPECT_EQ(banco::bytes_de(a, *h), banco::bytes_de(b, *h)) << c.nombre;
    }
  EXPECT_EQ(banco::bytes_de(a.compuesto), banco::bytes_de(b.compuesto));
  EXPECT_EQ(a.histograma, b.histograma);
  // The step: where the history stands and the commands the turn recorded, in order.
  EXPECT_EQ(a.pasos.pasos.size(), b.pasos.pasos.size());
  EXPECT_EQ(a.pasos.cursor, b.pasos.cursor);
  EXPECT_EQ(a.pasos.abierto, b.pasos.abierto);
  const auto& ca = a.pasos.registro.comandos;
  const auto& cb = b.pasos.registro.comandos;
  ASSERT_EQ(ca.size(), cb.size());
  for (std::size_t i = 0; i < ca.size(); ++i) {
    EXPECT_TRUE(ca[i].carga == cb[i].carga) << i;
    EXPECT_TRUE(ca[i].causa == cb[i].causa) << i;
  }
}

TEST(GiroEnHilo, DejaLoMismoQueElGiroEnSitio) {
  for (const bool horario : {true, false}) {
    SCOPED_TRACE(horario ? "clockwise" : "anticlockwise");
    Documento d = documento();
    model::Model esperado = en_sitio(gemelo(d.m), horario);
    ASSERT_EQ(esperado.lienzo.ancho, H);
    banco::Banco banco(gemelo(d.m));
    banco.enviar(msg::RotarLienzo{horario});
    ASSERT_TRUE(banco.m.giro) << "the turn ran in place";
    EXPECT_EQ(banco.m.estado, ops::lienzo::giro::texto_en_curso(horario));
    EXPECT_EQ(banco.m.lienzo.ancho, W);
    auto listo = banco.buzon.sacar_cuando(es_giro, std::chrono::seconds(60));
    ASSERT_TRUE(listo);
    banco.enviar(std::move(*listo));
    aterrizar(banco);
    EXPECT_FALSE(banco.m.giro);
    // The selection's mask turned as the layers are.
    ASSERT_TRUE(banco.m.mascara_seleccion);
    const Bytes sel = banco::bytes_de(d.m, *d.m.mascara_seleccion);
    EXPECT_EQ(banco::bytes_de(banco.m, *banco.m.mascara_seleccion),
              horario ? morvex_paint::rotar_buffer_90_cw_bpp(sel, W, H, 1) : morvex_paint::rotar_buffer_90_ccw_bpp(sel, W, H, 1));
    // The uniform layer turns into its own bytes and keeps its hash; the tiles it is held by are
    // those a store cutting for the new sides makes.
    const model::Digest hb = banco.m.lienzo.capa(d.b)->hash;
    EXPECT_EQ(hb, d.m.lienzo.capa(d.b)->hash);
    const morvex_tiles::Mosaico* hecho = banco.m.almacen.mosaico(hb);
    ASSERT_TRUE(hecho);
    EXPECT_EQ(std::pair(hecho->ancho, hecho->alto), std::pair(H, W));
    EXPECT_FALSE(banco.m.almacen.obtener(hb)) << "held whole besides its tiles";
    morvex_tiles::AlmacenEnMemoria fresco;
    fresco.preparar(banco.m.lienzo, {});
    const morvex_tiles::Mosaico* visto = fresco.mosaico(fresco.insertar(banco::bytes_de(banco.m, hb)));
    ASSERT_TRUE(visto);
    EXPECT_EQ(hecho->hashes(), visto->hashes());
    iguales(banco.m, esperado);
    // One step: undo gives back the canvas as it was.
    banco.enviar(msg::Deshacer{});
    EXPECT_EQ(banco.m.lienzo.ancho, W);
    EXPECT_EQ(banco.m.lienzo.capas[0].hash, d.m.lienzo.capas[0].hash);
  }
}

TEST(GiroEnHilo, MientrasGiraLaVentanaContestaYLasEdicionesNoLlegan) {
  Documento d = documento();
  banco::Banco banco(std::move(d.m));
  const banco::Foto antes = banco::foto(banco.m);
  Cerrojo cerrojo;
  banco.enviar(msg::RotarLienzo{true});
  cerrojo.esperar_llegada();
  const std::string ocupado = banco.m.estado;
  banco.enviar(msg::ElegirHerramienta{model::Herramienta::Pincel});
  EXPECT_EQ(banco.m.herramienta, model::Herramienta::Pincel) << "the tool key was not answered";
  for (model::Msg e : {model::Msg(msg::BorrarCapa{d.b}), model::Msg(msg::Deshacer{}),
                       model::Msg(msg::PincelPresionar{5, 5, float(W), float(H)}), model::Msg(msg::RotarLienzo{false}),
                       model::Msg(msg::DuplicarCapa{d.a}), model::Msg(msg::CambiarDocumento{0})}) {
    const std::size_t caso = e.variante().index();
    banco.enviar(std::move(e));
    banco::sin_cambios(banco.m, antes);
    EXPECT_EQ(banco.m.lienzo.capas.size(), 3u) << model::nombre_caso(caso);
    EXPECT_EQ(banco.m.estado, ocupado) << model::nombre_caso(caso);
  }
  cerrojo.soltar();
  auto listo = banco.buzon.sacar_cuando(es_giro, std::chrono::seconds(60));
  ASSERT_TRUE(listo);
  banco.enviar(std::move(*listo));
  aterrizar(banco);
  EXPECT_EQ(banco.m.lienzo.ancho, H);
  EXPECT_EQ(banco.m.lienzo.alto, W);
  EXPECT_EQ(banco.m.estado, "lienzo rotado +90° → 1024×2048");
  // The turned layer: source (x, y) at (H − 1 − y, x).
  const Bytes px = banco::bytes_de(banco.m, banco.m.lienzo.capas[0].hash);
  const Bytes fuente = patron(0);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {W - 1, 0u}, {17u, H - 1}, {1500u, 700u}}) {
    const std::size_t de = (std::size_t{y} * W + x) * 4, a = (std::size_t{x} * H + (H - 1 - y)) * 4;
    EXPECT_EQ(Bytes(px.begin() + a, px.begin() + a + 4), Bytes(fuente.begin() + de, fuente.begin() + de + 4));
  }
  // Editing works again.
  banco.enviar(msg::BorrarCapa{d.b});
  EXPECT_EQ(banco.m.lienzo.capas.size(), 2u);
}

TEST(GiroEnHilo, UnLienzoQueCambioMientrasTantoSeGiraComoQuedo) {
  Documento d = documento();
  banco::Banco banco(std::move(d.m));
  Cerrojo cerrojo;
  banco.enviar(msg::RotarLienzo{false});
  cerrojo.esperar_llegada();
  // What a worker's result landing meanwhile does: the canvas changes under the turn.
  ASSERT_TRUE(historial::mandar(banco.m, morvex_core::Carga::Renombrar{d.a, "otra"}));
  brazos::cerrar(banco.m);
  const std::uint64_t primero = banco.m.giro->turno;
  model::Model esperado = en_sitio(gemelo(banco.m), false);
  cerrojo.soltar();
  auto listo = banco.buzon.sacar_cuando(es_giro, std::chrono::seconds(60));
  ASSERT_TRUE(listo);
  banco.enviar(std::move(*listo));
  aterrizar(banco);
  ASSERT_TRUE(banco.m.giro) << "the turn of the old canvas was taken";
  EXPECT_NE(banco.m.giro->turno, primero);
  EXPECT_EQ(banco.m.lienzo.ancho, W);
  listo = banco.buzon.sacar_cuando(es_giro, std::chrono::seconds(60));
  ASSERT_TRUE(listo);
  // A copy of an old turn's message is dropped.
  banco.enviar(msg::GiroListo{primero, std::get<msg::GiroListo>(listo->variante()).resultado});
  ASSERT_TRUE(banco.m.giro);
  banco.enviar(std::move(*listo));
  aterrizar(banco);
  EXPECT_FALSE(banco.m.giro);
  EXPECT_EQ(banco.m.lienzo.ancho, H);
  EXPECT_EQ(banco.m.lienzo.capas[0].nombre, "otra");
  for (std::size_t i = 0; i < esperado.lienzo.capas.size(); ++i)
    EXPECT_EQ(banco.m.lienzo.capas[i].hash, esperado.lienzo.capas[i].hash) << i;
  EXPECT_EQ(banco::bytes_de(banco.m.compuesto), banco::bytes_de(esperado.compuesto));
}

}  // namespace
