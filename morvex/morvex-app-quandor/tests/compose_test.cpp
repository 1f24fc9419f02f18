// Recomposition: collection, regeneration recorded in the history, composite, histogram and
// thumbnails.
#include <gtest/gtest.h>

#include <set>

#include "compose.hpp"
#include "historial.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::Digest;
using morvex_core::Frescura;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_core::OrigenCapa;
using morvex_core::TransformacionPixel;

constexpr std::uint32_t W = 300, H = 8;  // wider than one tile

// Every pixel gets the same colour, so the histogram has a single filled bin per channel and one
// pixel is enough to check a result.
std::vector<std::uint8_t> relleno(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return px;
}

model::Model modelo(Lienzo l, morvex_tiles::AlmacenEnMemoria a) {
  std::optional<Id> activa;
  // The bottom layer becomes the active one, or none if the canvas is empty. Its id is copied
  // before `l` is moved into the model.
  if (!l.capas.empty()) activa = l.capas.front().id;
  auto m = model::modelo_inicial(std::move(l), std::move(a), activa, "", model::DocAbierto{});
  return m;
}

// A base raster layer and `n` stale inverting layers derived from it.
model::Model con_derivadas(std::size_t n) {
  morvex_tiles::AlmacenEnMemoria a;
  Lienzo l;
  l.ancho = W;
  l.alto = H;
  l.apilar(Capa::raster("base", a.insertar(relleno(200, 100, 50))));
  // The id is copied because the loop keeps adding to `capas`, and a reference into it could be
  // left dangling.
  const Id base = l.capas[0].id;
  for (std::size_t i = 0; i < n; ++i) {
    const TransformacionPixel inv{TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
    auto d = Capa::derivada("inv" + std::to_string(i), base, inv, l.capas[0].hash);
    // Hidden layers leave the composite equal to the base colour however many there are, yet they
    // must still be regenerated. That is why the histogram checks can use 200, 100 and 50 in every
    // row.
    d.visible = false;
    l.apilar(std::move(d));
  }
  return modelo(std::move(l), std::move(a));
}

// Raster layers have no freshness and are not counted, so 0 means that no derived layer is waiting
// to be regenerated.
std::size_t stale(const Lienzo& l) {
  std::size_t n = 0;
  for (const auto& c : l.capas)
    if (const auto* d = std::get_if<OrigenCapa::Derivada>(&c.origen); d && d->frescura == Frescura::Stale) ++n;
  return n;
}

class Recomponer : public ::testing::Test {
 protected:
  // The tests compare the status with literal Spanish texts, so the locale must be set first. A
  // fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
};

TEST_F(Recomponer, EstadoYComandosSegunLoRegenerado) {
  struct Fila {
    std::size_t derivadas;
    const char* estado;
  };
  for (const auto& f : {Fila{0, "listo"}, Fila{1, "regeneradas 1"}, Fila{3, "regeneradas 3"}}) {
    SCOPED_TRACE(f.derivadas);
    auto m = con_derivadas(f.derivadas);
    compose::actualizar(m, compose::cambio::Todo{});
    EXPECT_EQ(m.estado, f.estado);
    EXPECT_EQ(stale(m.lienzo), 0u);
    const auto& log = m.pasos.registro.comandos;
    // Two commands per derived layer and none for the base. The loop below reads them in pairs, at
    // 2 * i and 2 * i + 1, and relies on this exact length.
    ASSERT_EQ(log.size(), 2 * f.derivadas);
    // Per regenerated layer (in dependency order): its new content, then its fresh origin.
    std::set<Id> registradas;
    for (std::size_t i = 0; i < f.derivadas; ++i) {
      const auto* rc = std::get_if<Carga::ReemplazarContenido>(&log[2 * i].carga);
      const auto* co = std::get_if<Carga::CambiarOrigen>(&log[2 * i + 1].carga);
      ASSERT_TRUE(rc && co);
      const Capa* capa = m.lienzo.capa(rc->id);
      ASSERT_TRUE(capa);
      EXPECT_EQ(rc->hash, capa->hash);
      EXPECT_EQ(co->id, capa->id);
      EXPECT_EQ(*co->origen, capa->origen);
      registradas.insert(capa->id);
    }
    // A set ignores repeats, so this fails if one layer was logged twice in place of another.
    EXPECT_EQ(registradas.size(), f.derivadas);
    // Replaying the open step's log gives the regenerated canvas.
    auto replay = m.pasos.registro.reproducir();
    ASSERT_TRUE(replay);
    EXPECT_EQ(*replay, m.lienzo);
    ASSERT_TRUE(m.compuesto);
    EXPECT_EQ(m.compuesto->width(), W);
    ASSERT_TRUE(m.histograma);
    // All 300 * 8 = 2400 pixels fall in the bin of the base colour.
    EXPECT_EQ((*m.histograma)[0][200], W * H);
    EXPECT_EQ((*m.histograma)[1][100], W * H);
    EXPECT_EQ((*m.histograma)[2][50], W * H);
  }
}

TEST_F(Recomponer, UnRechazoPrevioNoSeTapaConListo) {
  auto m = con_derivadas(2);
  Id nadie{};
  // No layer has the default id, so the command is refused and leaves its reason in the status.
  // The update that follows regenerates both layers but must not replace that text, neither with
  // "listo" nor with the count.
  EXPECT_FALSE(historial::mandar(m, Carga::Visibilidad{nadie, false}));
  const std::string rechazo = m.estado;
  compose::actualizar(m, compose::cambio::Todo{});
  EXPECT_EQ(m.estado, rechazo);
  EXPECT_EQ(stale(m.lienzo), 0u);
}

TEST_F(Recomponer, ErrorDeRegeneracionYAunAsiCompone) {
  auto m = con_derivadas(0);
  // An AI layer whose stored parameters do not decode.
  TransformacionPixel ia{TransformacionPixel::Ia{"pixel-drano-mock-v0", std::nullopt, {0xFF, 0xFF, 0xFF}}};
  m.lienzo.apilar(Capa::derivada("ia", m.lienzo.capas[0].id, ia, m.lienzo.capas[0].hash));
  compose::actualizar(m, compose::cambio::Todo{});
  EXPECT_TRUE(m.estado.starts_with("error ops: ")) << m.estado;
  // The failed layer stays stale, with no half-recorded pair in the log, and the composite and
  // histogram are built all the same.
  EXPECT_EQ(stale(m.lienzo), 1u);
  EXPECT_TRUE(m.pasos.registro.comandos.empty());
  EXPECT_TRUE(m.compuesto);
  EXPECT_TRUE(m.histograma);
}

TEST_F(Recomponer, UnaCapaSinMadreNoFrenaALasDemas) {
  auto m = con_derivadas(0);
  morvex_tiles::AlmacenEnMemoria& a = m.almacen;
  // A second source with its own derived layer above the orphan.
  m.lienzo.apilar(Capa::raster("otra", a.insertar(relleno(10, 20, 30))));
  // The id is taken now because inserting the orphan at position 1 moves this layer to position 2,
  // which is where its hash is read from later on.
  const Id otra = m.lienzo.capas[1].id;
  const TransformacionPixel inv{TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
  auto huerfana = Capa::derivada("huerfana", m.lienzo.capas[0].id, inv, m.lienzo.capas[0].hash);
  const Id id_huerfana = huerfana.id;
  const Digest pixeles_huerfana = huerfana.hash;
  m.lienzo.capas.insert(m.lienzo.capas.begin() + 1, std::move(huerfana));
  m.lienzo.apilar(Capa::derivada("de otra", otra, inv, m.lienzo.capas[2].hash));
  // Removing the base leaves the layer derived from it without a parent. The canvas is then the
  // orphan, the second source and the layer derived from that source.
  ASSERT_TRUE(historial::mandar(m, Carga::EliminarCapa{m.lienzo.capas[0].id}));

  compose::actualizar(m, compose::cambio::Todo{});
  EXPECT_EQ(m.estado, "regeneradas 1");
  const Capa* h = m.lienzo.capa(id_huerfana);
  ASSERT_TRUE(h);
  // The orphan keeps its old pixels and stays stale: it is neither deleted nor regenerated from
  // another layer.
  EXPECT_EQ(h->hash, pixeles_huerfana);
  EXPECT_EQ(std::get<OrigenCapa::Derivada>(h->origen).frescura, Frescura::Stale);
  const Capa& hecha = m.lienzo.capas.back();
  EXPECT_EQ(std::get<OrigenCapa::Derivada>(hecha.origen).frescura, Frescura::Fresca);
  auto px = a.traer(hecha.hash);
  ASSERT_TRUE(px);
  EXPECT_EQ((*px)[0], 255 - 10);
  // The next edit reads "listo", not an error about the orphan.
  compose::actualizar(m, compose::cambio::Todo{});
  EXPECT_EQ(m.estado, "listo");
}

TEST_F(Recomponer, UnaComposicionFallidaConservaLaAnterior) {
  auto m = con_derivadas(1);
  compose::actualizar(m, compose::cambio::Todo{});
  const auto antes = m.compuesto;
  const auto hist = m.histograma;
  ASSERT_TRUE(antes);
  // The composer passed here returns an empty image, which counts as a failure. The old composite
  // and histogram are both kept, so they still describe the same picture.
  compose::actualizar(m, compose::cambio::Todo{[](const Lienzo&, const morvex_tiles::AlmacenEnMemoria&) { return model::Imagen{}; }});
  EXPECT_EQ(m.estado, "error compositor");
  EXPECT_EQ(m.compuesto, antes);
  EXPECT_EQ(m.histograma, hist);
}

TEST_F(Recomponer, ElPortapapelesSobreviveALaRecoleccion) {
  auto m = con_derivadas(0);
  // Nothing refers to this buffer, so the collection must drop it. The next one, 2 * 1 pixels in 8
  // bytes, is held only by the clipboard and must survive.
  const Digest suelto = m.almacen.insertar({1, 2, 3, 4});
  const Digest recorte = m.almacen.insertar({5, 6, 7, 8, 9, 10, 11, 12});
  m.portapapeles = model::Portapapeles{recorte, 2, 1, 0, 0};
  compose::actualizar(m, compose::cambio::Todo{});
  EXPECT_TRUE(m.almacen.obtener(recorte));
  EXPECT_FALSE(m.almacen.obtener(suelto));
  EXPECT_TRUE(m.almacen.traer(m.lienzo.capas[0].hash));
}

TEST_F(Recomponer, HashesProtegidosYAlcanzables) {
  auto m = con_derivadas(0);
  const Digest capa = m.lienzo.capas[0].hash;
  // Made-up digests with no buffer behind them: these functions only gather hashes, so nothing has
  // to be stored.
  const Digest mascara{7}, seleccion{8}, clip{9}, transf{10};
  m.lienzo.capas[0].mascara = mascara;
  m.mascara_seleccion = seleccion;
  m.portapapeles = model::Portapapeles{clip, 1, 1, 0, 0};
  m.transformacion.hash_inicial = transf;
  // The transformation's hash is missing because its phase is not open; opening it below adds the
  // hash at the end. The comparison is between vectors, so the order counts too.
  EXPECT_EQ(model::hashes_protegidos(m), (std::vector<Digest>{capa, mascara, seleccion, clip}));
  EXPECT_EQ(model::hashes_con_arbol(m), (std::vector<Digest>{capa, mascara}));
  m.transformacion.fase = model::FaseTransform::Abierta;
  EXPECT_EQ(model::hashes_protegidos(m), (std::vector<Digest>{capa, mascara, seleccion, clip, transf}));
  Id nadie{};
  // With an active id that matches no layer, the layer's pixels and mask drop out of the list,
  // while the selection, clipboard and transformation stay.
  m.capa_activa = nadie;
  EXPECT_EQ(model::hashes_protegidos(m), (std::vector<Digest>{seleccion, clip, transf}));
  // History (the base canvas), canvas, then protected.
  const auto vivos = model::hashes_alcanzables(m);
  // `capa` appears twice, from the history's base and from the canvas: repeats are not removed.
  // The mask appears once, as it was set after that base was taken.
  EXPECT_EQ(vivos, (std::vector<Digest>{capa, capa, mascara, seleccion, clip, transf}));
}

TEST_F(Recomponer, Miniaturas) {
  morvex_tiles::AlmacenEnMemoria a;
  Lienzo l;
  l.ancho = W;
  l.alto = H;
  const Digest rojo = a.insertar(relleno(255, 0, 0));
  l.apilar(Capa::raster("a", rojo));
  l.apilar(Capa::raster("b", rojo));
  l.apilar(Capa::raster("c", a.insertar(relleno(0, 0, 255))));
  auto m = modelo(std::move(l), std::move(a));
  // A mask of the right length and one a byte short.
  const Digest buena = m.almacen.insertar(std::vector<std::uint8_t>(std::size_t{W} * H, 128));
  const Digest corta = m.almacen.insertar(std::vector<std::uint8_t>(std::size_t{W} * H - 1, 128));
  m.lienzo.capas[0].mascara = buena;
  m.lienzo.capas[2].mascara = corta;
  compose::sincronizar_thumbs(m);
  // Three layers but two thumbnails, because "a" and "b" share one hash. The mask that is one byte
  // short gets none.
  EXPECT_EQ(m.miniaturas.size(), 2u);
  ASSERT_TRUE(m.miniaturas.contains(rojo));
  const auto& t = m.miniaturas.at(rojo);
  // The thumbnail is 22 by 22 although the canvas is 300 by 8, so its size does not follow the
  // canvas's proportions.
  EXPECT_EQ(t->width(), 22u);
  EXPECT_EQ(t->height(), 22u);
  EXPECT_EQ(t->pixels()[0], 255);
  ASSERT_TRUE(m.miniaturas_mascara.contains(buena));
  EXPECT_FALSE(m.miniaturas_mascara.contains(corta));
  const auto g = m.miniaturas_mascara.at(buena)->pixels();
  EXPECT_EQ((std::array{g[0], g[1], g[2], g[3]}), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));

  // A thumbnail is made once per hash: the same image stays while its hash is in use.
  const auto mismo = m.miniaturas.at(rojo);
  // Layer "b" still uses the red hash, so its thumbnail must be the same object. The good mask
  // belonged only to the erased layer, so its thumbnail goes.
  m.lienzo.capas.erase(m.lienzo.capas.begin());
  compose::sincronizar_thumbs(m);
  EXPECT_EQ(m.miniaturas.at(rojo), mismo);
  EXPECT_TRUE(m.miniaturas_mascara.empty());
  m.lienzo.capas.erase(m.lienzo.capas.begin());
  compose::sincronizar_thumbs(m);
  EXPECT_FALSE(m.miniaturas.contains(rojo));
  EXPECT_EQ(m.miniaturas.size(), 1u);
}

TEST_F(Recomponer, MiniaturaDeUnBufferSoloEnBaldosas) {
  auto m = con_derivadas(0);
  m.lienzo.apilar(Capa::raster("arriba", m.almacen.insertar(relleno(0, 255, 0))));
  const Digest verde = m.lienzo.capas[1].hash;
  compose::actualizar(m, compose::cambio::Todo{});  // the active layer is the bottom one: this one is tiled
  ASSERT_FALSE(m.almacen.obtener(verde));
  ASSERT_TRUE(m.almacen.vista(verde));
  // Drops whatever the update may have made, so that the next call has to build the thumbnail from
  // the tiles.
  m.miniaturas.clear();
  compose::sincronizar_thumbs(m);
  ASSERT_TRUE(m.miniaturas.contains(verde));
  EXPECT_EQ(m.miniaturas.at(verde)->pixels()[1], 255);
}

TEST_F(Recomponer, ElCompuestoEsUnaImagenNuevaCadaVez) {
  auto m = con_derivadas(0);
  compose::actualizar(m, compose::cambio::Todo{});
  const auto primero = m.compuesto;
  compose::actualizar(m, compose::cambio::Todo{});
  ASSERT_TRUE(primero && m.compuesto);
  // The content is equal but the identity is new, so an image's id cannot be used to tell whether
  // the pixels changed.
  EXPECT_NE(primero->id(), m.compuesto->id());
  EXPECT_TRUE(std::equal(primero->pixels().begin(), primero->pixels().end(), m.compuesto->pixels().begin()));
}

}  // namespace
