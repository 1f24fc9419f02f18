// A brush stroke painted in place and patched into the kept composite against the same stroke
// on the plain path (a copy of the layer and the full pass every step): the same hashes,
// history, composite, histogram, thumbnails and status after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "banco.hpp"
#include "comun.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "ops/historia/mensajes.hpp"
#include "ops/pintura/mensajes.hpp"
#include "platform/codecs.hpp"
#include "platform/sys.hpp"
#include "vistas/lienzo.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
namespace pm = ops::pintura::mensajes;

// Both paths compose on the CPU here: the GPU compositor's bytes may differ from it by a step.
using banco::SoloCpu;

struct Caso {
  const char* que;
  std::uint32_t ancho, alto;
  int pasos;
  std::int32_t radio;
  float dureza;
  std::uint8_t simetria;
  bool borrador = false;
  bool mascara = false;       // the active layer's mask is being edited
  bool derivada = false;      // a layer computed from the active one lies above it
  std::optional<model::CajaPx> seleccion = std::nullopt;
};

// Three layers, the middle one masked; the top one (semi-transparent) is painted.
model::Model documento(const Caso& c) {
  banco::Lienzo l(c.ancho, c.alto);
  l.raster("fondo", {30, 90, 160, 255});
  l.con_mascara("medio", {200, 200, 40, 255}, 128);
  const auto activa = c.mascara ? l.con_mascara("arriba", {10, 180, 90, 140}, 200) : l.raster("arriba", {10, 180, 90, 140});
  if (c.derivada) l.derivada("inversa", activa);
  auto m = std::move(l).modelo(activa);
  m.radio_pincel = c.radio;
  m.dureza_pincel = c.dureza;
  m.simetria = c.simetria;
  m.color = model::Color{240, 20, 60, 200};
  m.editando_mascara = c.mascara;
  m.valor_mascara = 40;
  m.seleccion = c.seleccion;
  m.herramienta = c.borrador ? model::Herramienta::Borrador : model::Herramienta::Pincel;
  return m;
}

using banco::bytes_de;
using banco::gemelo;

void iguales(const model::Model& a, const model::Model& b) {
  EXPECT_EQ(a.lienzo, b.lienzo);
  EXPECT_TRUE(bytes_de(a.compuesto) == bytes_de(b.compuesto)) << "composites differ";
  EXPECT_EQ(a.histograma, b.histograma);
  EXPECT_EQ(a.estado, b.estado);
  EXPECT_EQ(a.pasos.pasos.size(), b.pasos.pasos.size());
  EXPECT_EQ(a.pasos.cursor, b.pasos.cursor);
  EXPECT_EQ(a.pasos.abierto, b.pasos.abierto);
  EXPECT_EQ(a.pasos.ultima_clave, b.pasos.ultima_clave);
}

void iguales_miniaturas(const model::Miniaturas& a, const model::Miniaturas& b) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [hash, img] : a) {
    ASSERT_TRUE(b.contains(hash));
    EXPECT_TRUE(bytes_de(img) == bytes_de(b.at(hash)));
  }
}

// A walk that wanders over the canvas and past its edges, with pauses (steps that paint
// nothing new) and long jumps.
std::vector<std::array<float, 2>> recorrido(int pasos) {
  std::vector<std::array<float, 2>> d;
  std::uint32_t s = 12345;
  for (int i = 0; i < pasos; ++i) {
    s = s * 1664525u + 1013904223u;
    const float dx = static_cast<float>(static_cast<int>(s >> 24) - 128) / 6.0f;
    const float dy = static_cast<float>(static_cast<int>((s >> 16) & 0xff) - 128) / 6.0f;
    if (i % 37 == 5)
      d.push_back({0, 0});
    else if (i % 53 == 7)
      d.push_back({dx * 12, -dy * 9});
    else
      d.push_back({dx, dy});
  }
  return d;
}

TEST(PinturaIncremental, AStrokeGivesWhatThePlainPathGives) {
  const SoloCpu cpu;
  const Caso casos[] = {
      {"soft brush, four mirror copies, over the edges", 600, 450, 200, 6, 0.5f, 3},
      {"eraser inside a selection", 600, 450, 200, 3, 1.0f, 0, true, false, false, model::CajaPx{100, 80, 400, 300}},
      {"the mask being edited, left-right mirror", 1030, 1024, 30, 9, 0.7f, 1, false, true},
      {"a derived layer above: the full pass", 600, 450, 25, 4, 1.0f, 2, false, false, true},
      // Under 1 MiB a buffer keeps no hash tree: every step copies it, and still patches.
      {"a small canvas, up-down mirror", 300, 200, 40, 5, 0.3f, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    auto inc = documento(c);
    auto simple = gemelo(inc);
    simple.caminos_rapidos = false;
    ASSERT_TRUE(inc.caminos_rapidos);

    const msg::PincelPresionar press{float(c.ancho) * 0.3f, float(c.alto) * 0.4f, float(c.ancho), float(c.alto)};
    inc = pm::pincel_presionar(std::move(inc), press);
    simple = pm::pincel_presionar(std::move(simple), press);
    iguales(inc, simple);
    int paso = 0;
    for (const auto& [dx, dy] : recorrido(c.pasos)) {
      inc = pm::pincel_arrastrar(std::move(inc), {dx, dy});
      simple = pm::pincel_arrastrar(std::move(simple), {dx, dy});
      SCOPED_TRACE("step " + std::to_string(++paso));
      iguales(inc, simple);
      if (::testing::Test::HasFailure()) return;
    }
    inc = pm::pincel_soltar(std::move(inc));
    simple = pm::pincel_soltar(std::move(simple));
    iguales(inc, simple);
    iguales_miniaturas(inc.miniaturas, simple.miniaturas);
    iguales_miniaturas(inc.miniaturas_mascara, simple.miniaturas_mascara);
    // The stroke was one step, and every step of the history replays to the same canvas.
    ASSERT_EQ(inc.pasos.pasos.size(), simple.pasos.pasos.size());
    for (std::size_t s = 0; s < inc.pasos.pasos.size(); ++s) EXPECT_EQ(inc.pasos.reproducir_paso(s), simple.pasos.reproducir_paso(s));
    // The buffers the history holds are there on both sides: an undo restores the same canvas.
    ASSERT_TRUE(historial::aplicar_undo(inc));
    ASSERT_TRUE(historial::aplicar_undo(simple));
    compose::actualizar(inc, compose::cambio::Todo{});
    compose::actualizar(simple, compose::cambio::Todo{});
    iguales(inc, simple);
  }
}

// Between strokes the painted layer is kept as its tiles and its tree alone: a stroke lays out
// only the bands of tile rows it paints, lets them go at its release, and still gives what the
// plain path gives, also after an undo (whose buffer has no tree yet) and on the mask.
TEST(PinturaIncremental, BetweenStrokesThePaintedLayerIsNotHeldWhole) {
  const SoloCpu cpu;
  for (const bool mascara : {false, true}) {
    SCOPED_TRACE(mascara ? "the mask" : "the pixels");
    const Caso c{"", 1030, 1024, 12, 5, 0.6f, 0, false, mascara};
    auto inc = documento(c);
    auto simple = gemelo(inc);
    simple.caminos_rapidos = false;
    const auto objetivo = [&](const model::Model& m) {
      const auto* capa = model::capa_activa(m);
      return mascara ? *capa->mascara : capa->hash;
    };
    const std::uint64_t largo = std::uint64_t{c.ancho} * c.alto * (mascara ? 1 : 4);
    // Strokes near the top: the second and third reach the first band of tile rows alone (and
    // the band the buffer's last bytes lie in, which its tree reads).
    const float ys[] = {300.0f, 60.0f, 40.0f};
    for (int trazo = 0; trazo < 3; ++trazo) {
      SCOPED_TRACE("stroke " + std::to_string(trazo));
      if (trazo == 2) {
        inc = ops::historia::mensajes::deshacer(std::move(inc));
        simple = ops::historia::mensajes::deshacer(std::move(simple));
      }
      const msg::PincelPresionar press{200.0f, ys[trazo], float(c.ancho), float(c.alto)};
      inc = pm::pincel_presionar(std::move(inc), press);
      simple = pm::pincel_presionar(std::move(simple), press);
      for (int i = 0; i < c.pasos; ++i) {
        const std::array<float, 2> d{9.0f, (i % 3) - 1.0f};
        inc = pm::pincel_arrastrar(std::move(inc), {d[0], d[1]});
        simple = pm::pincel_arrastrar(std::move(simple), {d[0], d[1]});
      }
      iguales(inc, simple);
      if (trazo == 1) { EXPECT_LE(inc.almacen.bytes_bandas(), largo / 2) << "laid out where it paints"; }
      inc = pm::pincel_soltar(std::move(inc));
      simple = pm::pincel_soltar(std::move(simple));
      iguales(inc, simple);
      EXPECT_EQ(inc.almacen.bytes_bandas(), 0u);
      EXPECT_FALSE(inc.almacen.obtener(objetivo(inc))) << "not held whole after the stroke";
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(inc.lienzo, inc.almacen)) == bytes_de(inc.compuesto));
  }
}

// A stroke under a live derived layer: the layer made again over the reach of each segment and
// the composite patched, against the plain path with the derived layers made whole every step
// (no memory of the previous pass). The canvas spans 3 × 3 tiles.
TEST(PinturaIncremental, UnderADerivedLayerTheReachIsRegeneratedAndPatched) {
  const SoloCpu cpu;
  namespace fm = morvex_core::filtro;
  using morvex_core::OpLocal;
  using morvex_core::TransformacionPixel;
  constexpr std::uint32_t W = 700, H = 530;
  const auto filtro = [](fm::Clase clase) {
    return TransformacionPixel{TransformacionPixel::Filtro{
        fm::Filtro{{0, 0, float(W), float(H)}, {fm::Primitiva{std::nullopt, "", false, std::move(clase)}}}}};
  };
  const auto local = [](OpLocal op) { return TransformacionPixel{TransformacionPixel::Local{std::move(op)}}; };
  struct Fila {
    const char* que;
    TransformacionPixel t;
    bool clipping = false;  // the derived layer clipped to the painted one
    bool cadena = false;    // a second layer, inverted from the first derived one
    bool en_sitio = false;  // made again in place: the store keeps its buffer whole
  };
  const Fila filas[] = {
      {"a bounded filter blur", filtro(fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, 6, 3})},
      {"an unbounded filter: made whole", filtro(fm::Clase::Embaldosar{fm::Entrada::FuenteGrafica{}})},
      {"a left-right mirror", local(OpLocal::EspejarH{}), false, false, true},
      {"a top-bottom mirror, clipped", local(OpLocal::EspejarV{}), true, false, true},
      {"a local blur, then its inverse", local(OpLocal::Blur{5.0f}), false, true, true},
      {"a local blur of box passes: made whole", local(OpLocal::Blur{70.0f})},
      {"a colour adjustment", local(OpLocal::Tonalidad{50.0f}), false, false, true},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.que);
    banco::Lienzo l(W, H);
    l.raster("fondo", {30, 90, 160, 255});
    const auto activa = l.raster("arriba", {10, 180, 90, 140});
    const auto d = l.derivada("derivada", activa, f.t);
    if (f.cadena) l.derivada("inversa", d);
    auto inc = std::move(l).modelo(activa);
    if (f.clipping) inc.lienzo.capa(d)->clipping = true;
    compose::actualizar(inc, compose::cambio::Todo{});
    inc.pasos.reiniciar(inc.lienzo);
    inc.radio_pincel = 7;
    inc.color = model::Color{240, 20, 60, 200};
    inc.herramienta = model::Herramienta::Pincel;
    auto simple = gemelo(inc);
    simple.caminos_rapidos = false;
    inc = pm::pincel_presionar(std::move(inc), {250, 250, float(W), float(H)});
    simple = pm::pincel_presionar(std::move(simple), {250, 250, float(W), float(H)});
    int paso = 0;
    for (const auto& [dx, dy] : recorrido(40)) {
      simple.cache.memoria_derivadas.reset();
      inc = pm::pincel_arrastrar(std::move(inc), {dx, dy});
      simple = pm::pincel_arrastrar(std::move(simple), {dx, dy});
      SCOPED_TRACE("step " + std::to_string(++paso));
      iguales(inc, simple);
      if (::testing::Test::HasFailure()) return;
    }
    // Against a composition from scratch.
    EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(inc.lienzo, inc.almacen)) == bytes_de(inc.compuesto));
    if (f.en_sitio) { EXPECT_TRUE(inc.almacen.materializados().contains(inc.lienzo.capa(d)->hash)); }
    // The buffers the edits in place left behind still read as they were.
    inc = pm::pincel_soltar(std::move(inc));
    simple = pm::pincel_soltar(std::move(simple));
    inc = ops::historia::mensajes::deshacer(std::move(inc));
    simple = ops::historia::mensajes::deshacer(std::move(simple));
    iguales(inc, simple);
    EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(inc.lienzo, inc.almacen)) == bytes_de(inc.compuesto));
  }
}

TEST(PinturaIncremental, AViewHoldingTheCompositeKeepsItsImage) {
  const SoloCpu cpu;
  const Caso c{"held", 600, 450, 0, 5, 1.0f, 0};
  auto m = documento(c);
  m = pm::pincel_presionar(std::move(m), {100, 100, 600, 450});
  m = pm::pincel_arrastrar(std::move(m), {30, 0});  // the composite is the CPU's own from here
  const model::Imagen vista = m.compuesto;          // as a frame on screen holds it
  const auto antes = bytes_de(vista);
  m = pm::pincel_arrastrar(std::move(m), {0, 40});
  EXPECT_NE(m.compuesto, vista);
  EXPECT_NE(m.compuesto->id(), vista->id());
  EXPECT_TRUE(bytes_de(vista) == antes) << "the held image was patched";
  EXPECT_FALSE(bytes_de(m.compuesto) == antes);
  // Nobody else holds it now: the next patch reuses its block, under a new identity.
  const std::uint8_t* bloque = m.compuesto->pixels().data();
  const auto id = m.compuesto->id();
  m = pm::pincel_arrastrar(std::move(m), {-30, 0});
  EXPECT_EQ(m.compuesto->pixels().data(), bloque);
  EXPECT_NE(m.compuesto->id(), id);
  // Against a composition from scratch.
  const auto entero = compose::recomponer_en_cpu(m.lienzo, m.almacen);
  EXPECT_TRUE(bytes_de(entero) == bytes_de(m.compuesto));
}

// The window's canvas view holds the composite of its last frame as a display: a stroke step
// then patches the composite's own block, never a copy, and gives the full pass's bytes.
TEST(PinturaIncremental, UnderTheCanvasViewTheStrokePatchesTheCompositesOwnBlock) {
  const SoloCpu cpu;
  const Caso c{"shown", 600, 450, 0, 5, 1.0f, 0};
  auto m = documento(c);
  m = pm::pincel_presionar(std::move(m), {100, 100, 600, 450});
  m = pm::pincel_arrastrar(std::move(m), {30, 0});
  const std::uint8_t* bloque = m.compuesto->pixels().data();
  for (const std::array<float, 2> d : {std::array<float, 2>{0, 40}, {-30, 0}, {12, -25}}) {
    const auto vista = view::lienzo::capturar(m);  // the last frame, kept until the next one
    const auto id = m.compuesto->id();
    m = pm::pincel_arrastrar(std::move(m), {d[0], d[1]});
    EXPECT_EQ(m.compuesto->pixels().data(), bloque) << "the composite was copied under the view";
    EXPECT_NE(m.compuesto->id(), id);
    EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(m.lienzo, m.almacen)) == bytes_de(m.compuesto));
  }
  m = pm::pincel_soltar(std::move(m));
  EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(m.lienzo, m.almacen)) == bytes_de(m.compuesto));
}

// A photograph the window's start-up worker opened: the composite it made on the CPU is the one
// the first stroke patches (the patched image names it among its ancestors), not a second whole
// composition made beside it, and the patches give the full pass's bytes.
TEST(PinturaIncremental, TheFirstStrokeAfterOpeningPatchesTheStartUpComposite) {
  const SoloCpu cpu;
  banco::DirTemporal dir;
  constexpr std::uint32_t W = 600, H = 450;
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 7) >> 4);
  const auto png = platform::codecs::encode_png(px, W, H);
  ASSERT_TRUE(png);
  const auto ruta = dir.ruta() / "foto.png";
  ASSERT_TRUE(platform::sys::write_atomic(ruta, *png));
  banco::Banco b({"morvex", ruta.string()}, banco::Banco::EnFondo{});
  ASSERT_TRUE(b.m.compuesto);
  EXPECT_TRUE(compose::compuesto_de_cpu_del_lienzo(b.m));
  const std::uint64_t inicial = b.m.compuesto->id();
  b.m.herramienta = model::Herramienta::Pincel;
  b.m.radio_pincel = 6;
  b.m.color = model::Color{240, 20, 60, 200};
  b.m = pm::pincel_presionar(std::move(b.m), {W * 0.3f, H * 0.4f, float(W), float(H)});
  b.m = pm::pincel_arrastrar(std::move(b.m), {25, 12});
  ASSERT_TRUE(b.m.compuesto);
  const auto& ancestros = b.m.compuesto->ancestors();
  EXPECT_TRUE(std::ranges::any_of(ancestros, [&](const auto& a) { return a.id == inicial; }))
      << "the first step composed the canvas anew";
  EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(b.m.lienzo, b.m.almacen)) == bytes_de(b.m.compuesto));
  b.m = pm::pincel_soltar(std::move(b.m));
  EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(b.m.lienzo, b.m.almacen)) == bytes_de(b.m.compuesto));
}

TEST(PinturaIncremental, ACompositeOfAnotherCanvasOrCompositorIsRecomposedInFull) {
  const SoloCpu cpu;
  const Caso c{"stale", 600, 450, 0, 5, 1.0f, 0};
  struct Fila {
    const char* que;
    void (*estropear)(model::Model&);
  };
  const Fila filas[] = {
      // Another compositor drew the canvas: its image is not the one the CPU made.
      {"a composite of another compositor",
       [](model::Model& m) { m.compuesto = model::imagen_de(m.lienzo.ancho, m.lienzo.alto, bytes_de(m.compuesto)); }},
      // The canvas changed without the kept composite being told (a layer hidden).
      {"the canvas changed since", [](model::Model& m) { m.lienzo.capas.front().visible = false; }},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.que);
    auto m = documento(c);
    m = pm::pincel_presionar(std::move(m), {100, 100, 600, 450});
    m = pm::pincel_arrastrar(std::move(m), {30, 0});
    ASSERT_TRUE(m.cache.compuesto_cpu);
    f.estropear(m);
    m = pm::pincel_arrastrar(std::move(m), {0, 40});
    const auto entero = compose::recomponer_en_cpu(m.lienzo, m.almacen);
    EXPECT_TRUE(bytes_de(entero) == bytes_de(m.compuesto));
    EXPECT_EQ(m.histograma, compose::histograma_de(entero));
  }
}

}  // namespace

// Undo and redo of strokes, a new stroke after an undo and a jump in the history, against the
// plain path: the restored canvas is patched where the strokes' own edits say it changed, with
// the same composite, histogram and thumbnails; and the layer an undo brings back is painted
// next by bands (it takes over the tree of the layer the undo left), never laid out whole.
TEST(PinturaIncremental, UndoAndRedoOfStrokesGiveWhatThePlainPathGives) {
  const SoloCpu cpu;
  for (const bool mascara : {false, true}) {
    SCOPED_TRACE(mascara ? "the mask" : "the pixels");
    const Caso c{"", 1030, 1024, 14, 6, 0.6f, 0, false, mascara};
    auto inc = documento(c);
    auto simple = gemelo(inc);
    simple.caminos_rapidos = false;
    const std::uint64_t largo = std::uint64_t{c.ancho} * c.alto * (mascara ? 1 : 4);
    const auto trazo = [&](float x, float y, float dy, bool primer_paso_por_bandas) {
      SCOPED_TRACE("the stroke from " + std::to_string(int(x)) + ", " + std::to_string(int(y)));
      const msg::PincelPresionar press{x, y, float(c.ancho), float(c.alto)};
      inc = pm::pincel_presionar(std::move(inc), press);
      simple = pm::pincel_presionar(std::move(simple), press);
      for (int i = 0; i < c.pasos; ++i) {
        inc = pm::pincel_arrastrar(std::move(inc), {11.0f, dy});
        simple = pm::pincel_arrastrar(std::move(simple), {11.0f, dy});
        if (i == 0 && primer_paso_por_bandas) {
          EXPECT_LE(inc.almacen.bytes_bandas(), largo / 2) << "the first step laid the layer out whole";
        }
      }
      inc = pm::pincel_soltar(std::move(inc));
      simple = pm::pincel_soltar(std::move(simple));
      iguales(inc, simple);
    };
    namespace hm = ops::historia::mensajes;
    const auto ambos = [&](model::Model (*f)(model::Model&&), const char* que) {
      SCOPED_TRACE(que);
      inc = f(std::move(inc));
      simple = f(std::move(simple));
      iguales(inc, simple);
      iguales_miniaturas(inc.miniaturas, simple.miniaturas);
      iguales_miniaturas(inc.miniaturas_mascara, simple.miniaturas_mascara);
      EXPECT_TRUE(bytes_de(compose::recomponer_en_cpu(inc.lienzo, inc.almacen)) == bytes_de(inc.compuesto));
    };
    trazo(100, 300, 0.5f, false);  // its first step lays the layer out: no tree yet
    trazo(150, 700, -2.0f, true);  // a diagonal one, in other bands
    ambos(&hm::deshacer, "undo the second stroke");
    ambos(&hm::deshacer, "undo the first");
    ambos(&hm::rehacer, "redo the first");
    trazo(600, 100, 3.0f, true);  // after an undo: the restored layer is edited by bands
    ambos(&hm::deshacer, "undo the new stroke");
    ambos(&hm::rehacer, "redo it");
    {
      SCOPED_TRACE("a jump to the start of the history");
      inc = hm::ir_a_paso(std::move(inc), msg::IrAPaso{0});
      simple = hm::ir_a_paso(std::move(simple), msg::IrAPaso{0});
      iguales(inc, simple);
    }
    // The start's layer was first changed by a copy (it was held whole), which leaves no windows
    // to take a tree over by: that stroke may lay it out whole, and still gives the same.
    trazo(900, 900, -1.0f, false);
    ambos(&hm::deshacer, "undo the stroke after the jump");
    if (::testing::Test::HasFailure()) return;
  }
}
