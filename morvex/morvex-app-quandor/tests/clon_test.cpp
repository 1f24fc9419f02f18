// The clone stamp and the healing brush: the dabs on raw buffers, the operations on the active
// layer, and the stroke through `update` (source point, offset per stroke, undo steps).
#include <gtest/gtest.h>

#include <limits>
#include <variant>

#include "banco.hpp"
#include "comun.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "ops/pintura/clon.hpp"
#include "ops/pintura/clon_mensajes.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using Bytes = std::vector<std::uint8_t>;
using Px = model::Color;
namespace pt = morvex::ops::pintura;
namespace msg = model::msg;

// Builds a uniform RGBA buffer: rows run one after another without padding, four bytes per pixel.
// `en` and `poner` index the same layout, so the width given to them must be the one used here.
Bytes lleno(std::int32_t w, std::int32_t h, Px c) {
  Bytes b(std::size_t(w) * std::size_t(h) * 4);
  for (std::size_t i = 0; i < b.size(); i += 4) std::copy(c.begin(), c.end(), b.begin() + std::ptrdiff_t(i));
  return b;
}
// Reads the pixel at byte (y * w + x) * 4; in an image 21 wide, (13, 14) starts at byte 1228.
// There is no bounds check and a negative coordinate would turn into a huge index, so callers must
// keep x and y inside the buffer.
Px en(const Bytes& b, std::int32_t w, std::int32_t x, std::int32_t y) {
  const std::size_t i = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
  return {b[i], b[i + 1], b[i + 2], b[i + 3]};
}
void poner(Bytes& b, std::int32_t w, std::int32_t x, std::int32_t y, Px c) {
  std::copy(c.begin(), c.end(), b.begin() + std::ptrdiff_t((std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4));
}

// A canvas with one raster layer of these pixels, active, on the editor's bench.
model::Model modelo_con(std::uint32_t w, std::uint32_t h, const Bytes& px) {
  banco::Lienzo l(w, h);
  l.raster("base", {0, 0, 0, 0});
  auto m = std::move(l).modelo();
  // The pixels are swapped in directly, without a command, so the history knows nothing of them.
  // The composite is then rebuilt from the new hash, and last the history restarts from this
  // canvas. Without that restart its base would still be the empty layer, and an undo or a replay
  // would start from the wrong pixels.
  m.lienzo.capas.back().hash = m.almacen.insertar(px);
  compose::actualizar(m, compose::cambio::Todo{});
  m.pasos.reiniciar(m.lienzo);
  return m;
}
banco::Banco banco_con(std::uint32_t w, std::uint32_t h, const Bytes& px) {
  return banco::Banco(modelo_con(w, h, px));
}

// Returns a copy, so a "before" taken with it stays valid while the layer is edited. A hash that
// cannot be fetched gives an empty buffer. The active layer is dereferenced unchecked, so a
// document without one must not be passed.
Bytes pixeles(model::Model& m) {
  auto s = m.almacen.traer(model::capa_activa(m)->hash);
  return s ? Bytes(s->begin(), s->end()) : Bytes{};
}
// Counts the commands in the current log. The builders above restart the history, so it reads 0
// until an operation records something, which lets the tests use it as proof that nothing was
// logged.
std::size_t registrados(const model::Model& m) { return m.pasos.registro.comandos.size(); }

constexpr Px kNegro{0, 0, 0, 255}, kBlanco{255, 255, 255, 255}, kNada{0, 0, 0, 0};

// One clone dab centred on (10, 10) of a 21×21 image over a background, sampling a source
// buffer of one colour at offset (0, 0); what lands on the probed pixel.
TEST(ClonDab, GeometriaYMezcla) {
  struct Fila {
    const char* caso;
    std::int32_t radio;
    float dureza;
    Px fondo, fuente;
    std::int32_t dx, dy;  // the probed pixel, relative to the centre
    Px esperado;
  };
  // Weight is 1 up to radius * hardness and then falls in a straight line to 0 at the radius. For
  // radius 10 and hardness 0.5, distance 7 gives (10 - 7) / (10 - 5) = 0.6, and white over black
  // becomes 255 * 0.6 = 153. With hardness 0.4 the same distance gives 3 / 6, and 127.5 rounds to
  // 128. Distance is Euclidean: (3, 4) is exactly 5 and still full, while (3, 1) is about 3.16 and
  // falls outside radius 3.
  const Fila filas[] = {
      {"radio 0: el centro", 0, 1.0f, kNegro, kBlanco, 0, 0, kBlanco},
      {"radio 0: el vecino no", 0, 1.0f, kNegro, kBlanco, 1, 0, kNegro},
      {"dureza 1: todo el radio a plena fuerza", 3, 1.0f, kNegro, kBlanco, 3, 0, kBlanco},
      {"dureza 1: fuera del radio nada", 3, 1.0f, kNegro, kBlanco, 3, 1, kNegro},
      {"dureza 0.5, radio 10: pleno a distancia 5", 10, 0.5f, kNegro, kBlanco, 3, 4, kBlanco},
      {"dureza 0.5, radio 10: 0.6 a distancia 7", 10, 0.5f, kNegro, kBlanco, 7, 0, {153, 153, 153, 255}},
      {"dureza 0.5, radio 10: 0.4 a distancia 8", 10, 0.5f, kNegro, kBlanco, 8, 0, {102, 102, 102, 255}},
      {"dureza 0.4, radio 10: mitad a distancia 7", 10, 0.4f, kNegro, kBlanco, 7, 0, {128, 128, 128, 255}},
      {"dureza 0.5, radio 10: el borde no", 10, 0.5f, kNegro, kBlanco, 10, 0, kNegro},
      {"fuente transparente: nada", 2, 1.0f, kNegro, {255, 0, 0, 0}, 0, 0, kNegro},
      {"media fuente sobre vacío: su color, media cobertura", 2, 1.0f, kNada, {200, 100, 50, 128}, 0, 0,
       {200, 100, 50, 128}},
      {"media fuente sobre opaco", 0, 1.0f, kNegro, {255, 255, 255, 128}, 0, 0, {128, 128, 128, 255}},
  };
  // A dab of radius 10 centred on (10, 10) spans columns and rows 0 to 20, so the largest case
  // just fits and no expected value depends on clipping at the image border.
  constexpr std::int32_t W = 21, H = 21;
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    const Bytes fuente = lleno(W, H, f.fuente);
    Bytes destino = lleno(W, H, f.fondo);
    pt::estampar_clon(destino, fuente, W, H, 10, 10, 0, 0, f.radio, f.dureza, std::nullopt);
    EXPECT_EQ(en(destino, W, 10 + f.dx, 10 + f.dy), f.esperado);
  }
}

// A destination pixel samples the position at itself plus (dx, dy). Only (0, 0) is white, so with
// radius 0 the image changes only if the sampled point is exactly that corner and the painted
// pixel lies inside both the image and the clip.
TEST(ClonDab, FuenteFueraDeLaImagenYRecorte) {
  constexpr std::int32_t W = 10, H = 10;
  Bytes img = lleno(W, H, kNegro);
  poner(img, W, 0, 0, kBlanco);
  struct Fila {
    const char* caso;
    std::int32_t cx, cy, dx, dy;
    std::optional<model::CajaPx> recorte;
    bool cambia;
  };
  // In the last two rows the centre (5, 5) plus (-5, -5) samples the white corner, so only the
  // clip decides: a box starting at 6 leaves the pixel out, one starting at 5 includes it, so its
  // lower edges are inclusive. In the row with the centre at -30 the source is the white corner
  // too, but there is no pixel to paint.
  const Fila filas[] = {
      {"fuente a la derecha, fuera", 5, 5, 40, 0, std::nullopt, false},
      {"fuente arriba, fuera", 5, 5, 0, -40, std::nullopt, false},
      {"desplazamiento extremo sin desbordar", 5, 5, std::numeric_limits<std::int32_t>::min(), 0, std::nullopt, false},
      {"centro fuera, fuente dentro", -30, 0, 30, 0, std::nullopt, false},
      {"el recorte deja fuera el píxel", 5, 5, -5, -5, model::CajaPx{6, 6, 10, 10}, false},
      {"dentro del recorte", 5, 5, -5, -5, model::CajaPx{5, 5, 10, 10}, true},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    // The destination starts as a copy while `img` remains the source, so any difference
    // afterwards was written by the dab.
    Bytes destino = img;
    pt::estampar_clon(destino, img, W, H, f.cx, f.cy, f.dx, f.dy, 0, 1.0f, f.recorte);
    EXPECT_EQ(destino != img, f.cambia);
  }
  // A buffer of the wrong length is never touched.
  Bytes corto(W * H * 4 - 4, 0), destino = img;
  // Here the source is one pixel short, 396 bytes where 400 are needed. The call must do nothing
  // at all, not paint the part that would fit.
  pt::estampar_clon(destino, corto, W, H, 5, 5, 0, 0, 3, 1.0f, std::nullopt);
  EXPECT_EQ(destino, img);
  // Now the short buffer is the destination, and healing must refuse it just as cloning refuses a
  // short source.
  pt::estampar_sanar(corto, img, W, H, 5, 5, 0, 0, 3, 1.0f, std::nullopt);
  EXPECT_EQ(corto, Bytes(W * H * 4 - 4, 0));
}

// Healing on one row: the dab (radius 1 or 2) covers the centre and its neighbours; the source
// three pixels are at columns 0..2 (or 0..4), the destination around column 8.
TEST(SanarDab, DesvioDeMedias) {
  struct Fila {
    const char* caso;
    std::vector<Px> fuente;   // the sampled pixels, left to right
    std::vector<Px> destino;  // the painted pixels, left to right
    float dureza;
    std::vector<Px> esperado;
  };
  const Px d{150, 120, 90, 255};
  // Each source pixel is moved by the destination mean minus the source mean. In the first row
  // that is (50, 20, -10), so (90, 100, 110) becomes (140, 120, 100). In the clamping row it is
  // (100, 240, -250), so (200, 20, 245) would be (300, 260, -5) and is cut to (255, 255, 0). In
  // the row with an empty destination pixel, counting its zeros would drop the red mean from 150
  // to 100 and cancel the red shift.
  const Fila filas[] = {
      {"medias (100,100,100) sobre (150,120,90)",
       {{90, 100, 110, 255}, {100, 100, 100, 255}, {110, 100, 90, 255}},
       {d, d, d},
       1.0f,
       {{140, 120, 100, 255}, {150, 120, 90, 255}, {160, 120, 80, 255}}},
      {"fuente toda transparente: nada",
       {{90, 100, 110, 0}, {100, 100, 100, 0}, {110, 100, 90, 0}},
       {d, d, d},
       1.0f,
       {d, d, d}},
      {"el desvío se recorta por píxel",
       {{100, 0, 255, 255}, {150, 10, 250, 255}, {200, 20, 245, 255}},
       {{250, 250, 0, 255}, {250, 250, 0, 255}, {250, 250, 0, 255}},
       1.0f,
       {{200, 240, 5, 255}, {250, 250, 0, 255}, {255, 255, 0, 255}}},
      {"el destino transparente no cuenta en su media",
       {{90, 100, 110, 255}, {100, 100, 100, 255}, {110, 100, 90, 255}},
       {kNada, d, d},
       1.0f,
       {{140, 120, 100, 255}, d, {160, 120, 80, 255}}},
      {"borde suave: la segunda pasada pesa 1 en todo el radio",
       {{90, 100, 110, 255}, {100, 100, 100, 255}, {110, 100, 90, 255}},
       {d, d, d},
       0.0f,
       {{140, 120, 100, 255}, {150, 120, 90, 255}, {160, 120, 80, 255}}},
  };
  constexpr std::int32_t W = 12, H = 1;
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    Bytes img = lleno(W, H, kNada);
    for (std::size_t i = 0; i < f.fuente.size(); ++i) poner(img, W, std::int32_t(i), 0, f.fuente[i]);
    // The painted pixels start at column 7. The dab is centred on column 8 with offset -7, so
    // columns 7, 8 and 9 sample columns 0, 1 and 2, and the two groups never overlap.
    for (std::size_t i = 0; i < f.destino.size(); ++i) poner(img, W, 7 + std::int32_t(i), 0, f.destino[i]);
    Bytes destino = img;
    // Radius 2 with hardness 0: distance 1 has weight 0.5 > 0; distance 2 has weight 0 and is
    // left out of both passes.
    const std::int32_t radio = f.dureza < 1.0f ? 2 : 1;
    pt::estampar_sanar(destino, img, W, H, 8, 0, -7, 0, radio, f.dureza, std::nullopt);
    for (std::size_t i = 0; i < f.esperado.size(); ++i)
      EXPECT_EQ(en(destino, W, 7 + std::int32_t(i), 0), f.esperado[i]) << i;
    // Columns 6 and 10 are at distance 2 from the centre: beyond radius 1, and of zero weight at
    // radius 2. They must stay empty in both settings.
    EXPECT_EQ(en(destino, W, 6, 0), kNada);
    EXPECT_EQ(en(destino, W, 10, 0), kNada);
  }
}

TEST(ClonEnCapa, ResultadosYRegistro) {
  constexpr std::int32_t W = 8, H = 8;
  Bytes px = lleno(W, H, kNegro);
  poner(px, W, 1, 1, kBlanco);
  struct Fila {
    const char* caso;
    bool sanar;
    std::int32_t x, y, dx, dy, radio;
    bool cambia;
  };
  // Offset 0 leaves opaque pixels alone for both tools: a clone writes back what is there, and
  // healing has equal means and so a shift of zero. The row that does change samples (5 - 4, 5 -
  // 4) = (1, 1), the only white pixel.
  const Fila filas[] = {
      {"clon con desplazamiento 0 sobre opacos: nada", false, 4, 4, 0, 0, 3, false},
      {"sanar con desplazamiento 0 sobre opacos: nada", true, 4, 4, 0, 0, 3, false},
      {"clon de la fuente fuera: nada", false, 4, 4, 100, 100, 2, false},
      {"clon del píxel blanco", false, 5, 5, -4, -4, 0, true},
      {"centro fuera del lienzo", false, -50, 4, 0, 0, 2, false},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = banco_con(W, H, px);
    const auto antes = pixeles(b.m);
    const bool r = f.sanar ? pt::sanar_punto_en_capa(b.m, f.x, f.y, f.dx, f.dy, f.radio, 1.0f)
                           : pt::clonar_punto_en_capa(b.m, f.x, f.y, f.dx, f.dy, f.radio, 1.0f);
    // The return value, the pixels and the log must agree: true goes with changed bytes and
    // exactly one command, false with the same bytes and none.
    EXPECT_EQ(r, f.cambia);
    EXPECT_EQ(pixeles(b.m) != antes, f.cambia);
    EXPECT_EQ(registrados(b.m), f.cambia ? 1u : 0u);
    if (f.cambia) {
      // `std::get` throws if the command is of another kind, so this line also checks that a dab
      // is logged as a content replacement. The logged hash must be the layer's current one, or a
      // replay would give other pixels.
      const auto& c = std::get<morvex_core::Carga::ReemplazarContenido>(b.m.pasos.registro.comandos[0].carga);
      EXPECT_EQ(c.hash, model::capa_activa(b.m)->hash);
      EXPECT_EQ(en(pixeles(b.m), W, 5, 5), kBlanco);
    }
  }
}

TEST(ClonEnCapa, RechazosSinCambios) {
  constexpr std::int32_t W = 6, H = 6;
  struct Fila {
    const char* caso;
    int como;  // 0 no active layer, 1 derived layer active, 2 buffer of the wrong length
    bool texto_derivada;
  };
  const Fila filas[] = {{"sin capa activa", 0, false}, {"capa derivada", 1, true}, {"buffer de otro tamaño", 2, false}};
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    Bytes px = lleno(W, H, kNegro);
    poner(px, W, 0, 0, kBlanco);
    auto b = banco_con(W, H, px);
    auto& m = b.m;
    // Clears only the active id; the raster layer stays in the canvas, so the operation must
    // refuse for lack of a target and not pick one.
    if (f.como == 0) m.capa_activa.reset();
    if (f.como == 1) {
      const morvex_core::TransformacionPixel inv{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Invertir{}}};
      auto d = Capa::derivada("inv", m.lienzo.capas[0].id, inv, m.lienzo.capas[0].hash);
      m.capa_activa = d.id;
      m.lienzo.apilar(std::move(d));
      // Regenerating the derived layer records commands of its own. The history is restarted after
      // it, not before, so that the count of 0 checked below concerns only the rejected calls.
      compose::actualizar(m, compose::cambio::Todo{});
      m.pasos.reiniciar(m.lienzo);
    }
    if (f.como == 2) {
      // The layer now points to 140 bytes where 6 * 6 * 4 = 144 are needed. No recomposition
      // follows; the history restarts so that its base is this altered canvas.
      m.lienzo.capas[0].hash = m.almacen.insertar(Bytes(W * H * 4 - 4, 9));
      m.pasos.reiniciar(m.lienzo);
    }
    // A marker text: if it survives, the call wrote no status. Only the derived layer is expected
    // to replace it with a message.
    m.estado = "antes";
    const auto lienzo = m.lienzo;
    // Offset (-3, -3) from (3, 3) samples the white corner, so on an editable layer this dab would
    // change a pixel. A false result therefore comes from the rejection and not from having
    // nothing to paint.
    EXPECT_FALSE(pt::clonar_punto_en_capa(m, 3, 3, -3, -3, 1, 1.0f));
    EXPECT_FALSE(pt::sanar_segmento_en_capa(m, 3, 3, 4, 4, -3, -3, 1, 1.0f));
    EXPECT_EQ(m.lienzo, lienzo);
    EXPECT_EQ(registrados(m), 0u);
    EXPECT_EQ(m.estado, f.texto_derivada ? vandu_localize::t("morvex-layer-derived") : "antes");
  }
}

// Every dab of a segment samples the layer as it was before the segment: a clone one pixel to
// the left copies each pixel's left neighbour instead of smearing the first one along.
TEST(ClonEnCapa, ElSegmentoMuestreaLaCopiaPrevia) {
  constexpr std::int32_t W = 8, H = 1;
  Bytes px = lleno(W, H, kNada);
  for (std::int32_t x = 0; x < W; ++x) poner(px, W, x, 0, {std::uint8_t(10 * x), 0, 0, 255});
  auto b = banco_con(W, H, px);
  ASSERT_TRUE(pt::clonar_segmento_en_capa(b.m, 1, 0, 5, 0, -1, 0, 0, 1.0f));
  const auto r = pixeles(b.m);
  // Columns 1 to 5 receive what columns 0 to 4 held before the segment; columns 0, 6 and 7 are not
  // painted. The five dabs together make one command.
  const std::uint8_t esperado[W] = {0, 0, 10, 20, 30, 40, 60, 70};
  for (std::int32_t x = 0; x < W; ++x) EXPECT_EQ(en(r, W, x, 0)[0], esperado[x]) << x;
  EXPECT_EQ(registrados(b.m), 1u);
  // The next segment samples what this one left.
  ASSERT_TRUE(pt::clonar_segmento_en_capa(b.m, 6, 0, 6, 0, -1, 0, 0, 1.0f));
  // Column 6 takes column 5, which held 50 at first but was left at 40 by the previous segment.
  // The copy that is sampled is therefore renewed for each segment.
  EXPECT_EQ(en(pixeles(b.m), W, 6, 0)[0], 40);
}

// A segment between the far ends of the coordinate range stamps only the dabs that can reach
// the canvas, so it ends at once. Its single-precision positions land on column 0.
TEST(ClonEnCapa, SegmentoDeExtremoAExtremo) {
  constexpr std::int32_t W = 6, H = 1;
  Bytes px = lleno(W, H, kNegro);
  poner(px, W, 1, 0, kBlanco);
  auto b = banco_con(W, H, px);
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
  // With offset 0 the dab on column 0 writes back its own opaque pixel, so nothing changes and the
  // call returns false. The next call uses offset 1 and brings the white of column 1 to column 0,
  // which shows that the segment does reach the canvas.
  EXPECT_FALSE(pt::clonar_segmento_en_capa(b.m, kMin, 0, kMax, 0, 0, 0, 0, 1.0f));
  ASSERT_TRUE(pt::clonar_segmento_en_capa(b.m, kMin, 0, kMax, 0, 1, 0, 0, 1.0f));
  EXPECT_EQ(en(pixeles(b.m), W, 0, 0), kBlanco);
}

constexpr std::int32_t kW = 10, kH = 3;
// A view of the canvas's own size: view pixels are image pixels.
msg::ClonPresionar presion(float x, float y) { return {x + 0.5f, y + 0.5f, float(kW), float(kH)}; }

// Row 1 holds ten distinct reds; the others are black.
banco::Banco banco_fila() {
  Bytes px = lleno(kW, kH, kNegro);
  // Column x has red 20 + 20 * x, from 20 to 200, so a red value read back tells which column it
  // was sampled from.
  for (std::int32_t x = 0; x < kW; ++x) poner(px, kW, x, 1, {std::uint8_t(20 + 20 * x), 0, 0, 255});
  auto m = modelo_con(kW, kH, px);
  // Radius 0 paints a single pixel per dab, so neighbours do not mix into the expected values.
  m.radio_pincel = 0;
  m.herramienta = model::Herramienta::Clonar;
  return banco::Banco(std::move(m));
}
std::uint8_t rojo(model::Model& m, std::int32_t x) { return en(pixeles(m), kW, x, 1)[0]; }

TEST(ClonMensajes, SinOrigenYConAlt) {
  auto b = banco_fila();
  const auto antes = pixeles(b.m);
  // Without Alt and with no source point set, a press only leaves a hint in the status and must
  // not open a stroke.
  b.enviar(presion(5, 1));
  EXPECT_EQ(b.m.estado, vandu_localize::t("morvex-clone-alt"));
  EXPECT_FALSE(b.m.trazo);
  // With Alt down the same kind of press stores the source point. The offset stays unset, because
  // it is worked out only when a stroke begins.
  b.correr({msg::AltPulsado{true}, presion(0, 1)});
  EXPECT_EQ(b.m.estado, "clon · origen fijado");
  EXPECT_EQ(b.m.origen_clon, (model::PuntoPx{0, 1}));
  EXPECT_FALSE(b.m.desplazamiento_clon);
  // No stroke started: the drag paints nothing.
  b.correr({msg::ClonArrastrar{3, 0}, msg::ClonSoltar{}, msg::AltPulsado{false}});
  EXPECT_EQ(pixeles(b.m), antes);
  EXPECT_EQ(registrados(b.m), 0u);
  EXPECT_EQ(b.m.origen_clon, (model::PuntoPx{0, 1}));
}

TEST(ClonMensajes, CadaTrazoEmpiezaEnElOrigenFijo) {
  auto b = banco_fila();
  b.correr({msg::AltPulsado{true}, presion(0, 1), msg::AltPulsado{false}});
  // The press fixes the offset at source minus press, 0 - 5 = -5. Column 5 therefore takes column
  // 0 (20), and the drag to column 6 takes column 1 (40). The release clears the stroke and the
  // offset but keeps the source point.
  b.correr({presion(5, 1), msg::ClonArrastrar{1, 0}, msg::ClonSoltar{}});
  EXPECT_EQ(rojo(b.m, 5), 20);
  EXPECT_EQ(rojo(b.m, 6), 40);
  EXPECT_FALSE(b.m.trazo);
  EXPECT_FALSE(b.m.desplazamiento_clon);
  // The new press sets the offset to -8 and samples column 0 again. Had the old -5 been kept,
  // column 8 would have taken column 3 and read 80.
  b.correr({presion(8, 1), msg::ClonSoltar{}});
  EXPECT_EQ(rojo(b.m, 8), 20);  // from the source point, not from where the last stroke ended
  EXPECT_EQ(b.m.origen_clon, (model::PuntoPx{0, 1}));
}

TEST(ClonMensajes, DosTrazosDeClonSeDeshacenJuntos) {
  struct Fila {
    const char* caso;
    model::Herramienta herramienta;
  };
  for (const auto& f : {Fila{"clonar", model::Herramienta::Clonar}, Fila{"sanar", model::Herramienta::Sanar}}) {
    SCOPED_TRACE(f.caso);
    auto b = banco_fila();
    b.m.herramienta = f.herramienta;
    // Healing needs more than one pixel to show an effect. With radius 0 both means are the single
    // pixel itself, and shifting the source by their difference gives back the destination
    // unchanged.
    b.m.radio_pincel = 1;
    const auto antes = pixeles(b.m);
    b.correr({msg::AltPulsado{true}, presion(0, 1), msg::AltPulsado{false}});
    b.correr({presion(4, 1), msg::ClonArrastrar{1, 0}, msg::ClonArrastrar{1, 0}, msg::ClonSoltar{}});
    b.correr({presion(8, 1), msg::ClonSoltar{}});
    // Makes sure that the strokes painted something; otherwise the comparison after the undo would
    // hold trivially.
    ASSERT_NE(pixeles(b.m), antes);
    // One undo takes back both strokes, and the second finds nothing left. This also shows that
    // choosing the source point adds no undo step.
    ASSERT_TRUE(historial::aplicar_undo(b.m));
    EXPECT_EQ(pixeles(b.m), antes);
    EXPECT_FALSE(historial::aplicar_undo(b.m));
  }
}

// A brush stroke between two clone strokes keeps them apart.
TEST(ClonMensajes, OtroPasoEntreTrazosLosSepara) {
  auto b = banco_fila();
  b.correr({msg::AltPulsado{true}, presion(0, 1), msg::AltPulsado{false}});
  b.correr({presion(4, 1), msg::ClonSoltar{}});
  const auto primero = pixeles(b.m);
  // The brush paints at (2, 0), away from row 1 where the clone works. What matters is the step it
  // adds to the history between the two clone strokes.
  b.correr({msg::PincelPresionar{2.5f, 0.5f, float(kW), float(kH)}, msg::PincelSoltar{}});
  b.correr({presion(8, 1), msg::ClonSoltar{}});
  // The first undo removes the second clone stroke and the next one the brush, leaving the first
  // clone alone.
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(pixeles(b.m), primero);
}

TEST(ClonMensajes, ArrastreSinMapeoGuardaElUltimoPunto) {
  auto b = banco_fila();
  b.correr({msg::AltPulsado{true}, presion(0, 1), msg::AltPulsado{false}, presion(3, 1)});
  b.m.zoom = 0;  // no scale: the mapping is undefined
  b.enviar(msg::ClonArrastrar{2, 0});
  // The stroke's last point and column 4 (20 + 20 * 4 = 100) are unchanged, since a drag that
  // cannot be mapped paints nothing.
  EXPECT_EQ(b.m.trazo->ultimo, (model::PuntoPx{3, 1}));
  EXPECT_EQ(rojo(b.m, 4), 100);
  b.m.zoom = 1;
  b.enviar(msg::ClonArrastrar{1, 0});
  // The movement of the unmapped drag is not lost: 3 + 2 + 1 = 6. The segment runs from the last
  // painted point, column 3, to column 6, so the skipped columns are filled too: column 5 takes
  // column 2, which is 60.
  EXPECT_EQ(b.m.trazo->ultimo, (model::PuntoPx{6, 1}));
  EXPECT_EQ(rojo(b.m, 5), 60);
  EXPECT_EQ(rojo(b.m, 6), 20);  // offset −3: column 3 as the press left it, before this segment
}

// Clone and heal strokes painted in place against the same strokes on the plain path (a copy
// and the full pass every step): the same canvas, composite, histogram and history after every
// step, with the source overlapping the painted area.
using banco::SoloCpu;

model::Model documento_patron(model::Herramienta h, std::optional<model::CajaPx> sel) {
  constexpr std::int32_t W = 240, H = 160;
  Bytes px(std::size_t(W) * H * 4);
  // The channels vary at different rates and wrap at 256, so a pixel sampled from a wrong place is
  // likely to show. Alpha runs from 120 to 255, so blending and the layer beneath both affect the
  // composite.
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x)
      poner(px, W, x, y, {std::uint8_t(x * 7 + y * 3), std::uint8_t(x * 5), std::uint8_t(y * 11), std::uint8_t(120 + (x + y) % 136)});
  banco::Lienzo l(W, H);
  l.raster("fondo", {30, 90, 160, 255});
  l.raster("arriba", {0, 0, 0, 0});
  auto m = std::move(l).modelo();
  m.lienzo.capas.back().hash = m.almacen.insertar(std::move(px));
  compose::actualizar(m, compose::cambio::Todo{});
  m.pasos.reiniciar(m.lienzo);
  m.herramienta = h;
  m.radio_pincel = 7;
  m.dureza_pincel = 0.6f;
  m.seleccion = sel;
  return m;
}

// The plain path's twin of a document.
model::Model gemelo(const model::Model& a) {
  // The twin must differ from the original only in this flag; any other difference would make the
  // step-by-step comparison meaningless.
  auto b = banco::gemelo(a);
  b.caminos_rapidos = false;
  return b;
}
using banco::bytes_de;

void iguales(const model::Model& a, const model::Model& b) {
  EXPECT_EQ(a.lienzo, b.lienzo);
  // The composites are compared by their bytes inside `EXPECT_TRUE`, so a failure prints the short
  // message and not the whole buffers.
  EXPECT_TRUE(bytes_de(a.compuesto) == bytes_de(b.compuesto)) << "composites differ";
  EXPECT_EQ(a.histograma, b.histograma);
  EXPECT_EQ(a.pasos.pasos.size(), b.pasos.pasos.size());
  EXPECT_EQ(a.pasos.ultima_clave, b.pasos.ultima_clave);
}

TEST(ClonIncremental, ComoElCaminoSimple) {
  const SoloCpu cpu;
  struct Caso {
    const char* que;
    model::Herramienta h;
    std::optional<model::CajaPx> sel;
  };
  const Caso casos[] = {
      {"clon", model::Herramienta::Clonar, std::nullopt},
      {"sanar", model::Herramienta::Sanar, std::nullopt},
      {"clon dentro de una selección", model::Herramienta::Clonar, model::CajaPx{40, 30, 180, 120}},
  };
  namespace mc = ops::pintura::mensajes_clon;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    auto inc = documento_patron(c.h, c.sel);
    auto simple = gemelo(inc);
    // If the fast paths were off here as well, the test would compare the plain path with itself.
    ASSERT_TRUE(inc.caminos_rapidos);
    // The Alt press sets the source at (60, 50) and the plain press starts the stroke at (64, 53),
    // giving offset (-4, -3). That is less than the radius of 7, so the sampled area overlaps the
    // painted one. The view has the canvas's size, so the coordinates are image pixels.
    for (auto* m : {&inc, &simple}) {
      m->alt_pulsado = true;
      *m = mc::presionar(std::move(*m), {60, 50, 240, 160});
      m->alt_pulsado = false;
      *m = mc::presionar(std::move(*m), {64, 53, 240, 160});
    }
    iguales(inc, simple);
    // A fixed seed gives the same drags on every run; the unsigned product wraps by definition.
    std::uint32_t s = 777;
    for (int i = 0; i < 40; ++i) {
      s = s * 1664525u + 1013904223u;
      // The top byte gives about -14.2 to 14.1 pixels across and the next byte about -10.7 to 10.6
      // down. One drag is applied to both documents, so they follow the same path.
      const msg::ClonArrastrar d{float(int(s >> 24) - 128) / 9.0f, float(int((s >> 16) & 0xff) - 128) / 12.0f};
      inc = mc::arrastrar(std::move(inc), d);
      simple = mc::arrastrar(std::move(simple), d);
      SCOPED_TRACE("paso " + std::to_string(i));
      iguales(inc, simple);
      // Stops the whole test at the first step that differs, since later steps build on it and
      // would only repeat the failure.
      if (::testing::Test::HasFailure()) return;
    }
    inc = mc::soltar(std::move(inc));
    simple = mc::soltar(std::move(simple));
    iguales(inc, simple);
    // Pressing, forty drags and releasing must be undoable on both paths, and one undo must leave
    // both with the same canvas.
    ASSERT_TRUE(historial::aplicar_undo(inc));
    ASSERT_TRUE(historial::aplicar_undo(simple));
    EXPECT_EQ(inc.lienzo, simple.lienzo);
  }
}

}  // namespace
