// Exports: raster files that decode back to the composite, the checkpoint after them, names
// that never collide, and the PSD and SVG workers over copies of the canvas.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "banco.hpp"
#include "compose.hpp"
#include "foreign_psd/export.hpp"
#include "foreign_psd/importar.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_core/objeto.hpp"
#include "morvex_render/exportar.hpp"
#include "msg.hpp"
#include "ops/exportar/exportar.hpp"
#include "ops/pintura/mensajes.hpp"
#include "oskren_checkpoint/checkpoint.hpp"
#include "platform/codecs.hpp"
#include "platform/scene.hpp"
#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
using namespace std::chrono_literals;
namespace msg = model::msg;
namespace fs = std::filesystem;

constexpr std::uint64_t kSegundos = 1'700'000'000;

// 512 × 320, three layers: an opaque ground, a half-covering translucent layer and a rectangle,
// so the composite is opaque and has edges.
model::Model tres_capas() {
  banco::Lienzo l(512, 320);
  l.raster("fondo", {30, 60, 90, 255});
  l.raster("velo", {200, 40, 10, 128});
  l.vector("caja", {250, 250, 20, 255}, 40, 30, 300, 200);
  return std::move(l).modelo();
}

class Exportar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
    exportar::fijar_reloj([] { return std::chrono::system_clock::time_point(std::chrono::seconds(kSegundos)); });
    exportar::fijar_emisor([this](const oskren_core::Evento& e) {
      std::lock_guard lock(mutex_);
      eventos_.push_back(e);
    });
  }
  void TearDown() override {
    exportar::fijar_reloj({});
    exportar::fijar_emisor({});
  }
  std::vector<oskren_core::Evento> eventos() {
    std::lock_guard lock(mutex_);
    return eventos_;
  }
  static std::set<std::string> archivos(const fs::path& dir) {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(dir)) r.insert(e.path().filename().string());
    return r;
  }

 private:
  std::mutex mutex_;
  std::vector<oskren_core::Evento> eventos_;
};

std::vector<std::uint8_t> compuesto_cpu(const model::Model& m) {
  const model::Imagen img = compose::recomponer_en_cpu(m.lienzo, m.almacen);
  EXPECT_TRUE(img);
  if (!img) return {};
  return {img->pixels().begin(), img->pixels().end()};
}

// A raster export's worker answers through the bench's handle: its result taken out of the box
// (a toast's timer may have spoken first) and run through `update`.
void terminar(banco::Banco& b) {
  auto r = b.buzon.sacar_cuando(
      [](const model::Msg& x) { return std::holds_alternative<msg::ExportacionLista>(x.variante()); }, 30s);
  ASSERT_TRUE(r) << "no answer from the export's worker";
  b.enviar(std::move(*r));
}

TEST_F(Exportar, LosFormatosRasterDecodificanAlCompuesto) {
  struct Caso {
    std::uint8_t formato, calidad;
    const char* nombre;
    int max_diferencia;  // per channel, any pixel
    double media;        // mean absolute difference
  };
  const Caso casos[] = {
      {0, 0, "morvex-export-1700000000.png", 0, 0.0},
      {2, 0, "morvex-export-1700000000.webp", 0, 0.0},
      // Chroma subsampling blurs the colour edges: the bound on one pixel is loose, the mean
      // is not.
      {1, 90, "morvex-export-1700000000.jpg", 128, 2.0},
      {1, 0, "morvex-export-1700000000-1.jpg", 255, 12.0},
      {1, 1, "morvex-export-1700000000-2.jpg", 255, 12.0},
      {1, 255, "morvex-export-1700000000-3.jpg", 128, 1.0},
      {1, 100, "morvex-export-1700000000-4.jpg", 128, 1.0},
  };
  banco::Banco b(tres_capas());
  const std::vector<std::uint8_t> esperado = compuesto_cpu(b.m);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    b.enviar(msg::ExportarImagen{c.formato, c.calidad});
    terminar(b);
    EXPECT_EQ(b.m.estado, std::string("exportado → ") + c.nombre);
    ASSERT_FALSE(b.m.toasts.empty());
    EXPECT_EQ(b.m.toasts.back().body, std::string("💾 exportado → ") + c.nombre);
    EXPECT_EQ(b.m.toasts.back().kind, quandor_widget_toast::ToastKind::Success);
    auto img = platform::codecs::decode_file(b.trabajo() / c.nombre);
    ASSERT_TRUE(img) << c.nombre;
    ASSERT_EQ(img->width, 512u);
    ASSERT_EQ(img->height, 320u);
    ASSERT_EQ(img->pixels.size(), esperado.size());
    int peor = 0;
    double suma = 0;
    for (std::size_t i = 0; i < esperado.size(); ++i) {
      const int d = std::abs(int(img->pixels[i]) - int(esperado[i]));
      peor = std::max(peor, d);
      suma += d;
    }
    EXPECT_LE(peor, c.max_diferencia);
    EXPECT_LE(suma / double(esperado.size()), c.media);
  }
  // Quality 0 is encoded as 1 and 255 as 100: the same bytes.
  auto leer = [&](const char* n) { return platform::sys::read_file(b.trabajo() / n).value_or(""); };
  EXPECT_EQ(leer("morvex-export-1700000000-1.jpg"), leer("morvex-export-1700000000-2.jpg"));
  EXPECT_EQ(leer("morvex-export-1700000000-3.jpg"), leer("morvex-export-1700000000-4.jpg"));
  EXPECT_NE(leer("morvex-export-1700000000-2.jpg"), leer("morvex-export-1700000000-4.jpg"));
  // No temporary or reserved file is left behind.
  EXPECT_EQ(archivos(b.trabajo()).size(), std::size(casos));
}

// The arm writes the kept composite when it is the CPU's image of this canvas, and composes
// afresh when the canvas has changed since: either way the file is the one a fresh composition
// and encoding write, byte for byte.
TEST_F(Exportar, ElCompuestoGuardadoDaElMismoArchivoQueComponerDeNuevo) {
  banco::Banco b(tres_capas());
  compose::solo_cpu(true);
  struct Volver {
    ~Volver() { compose::solo_cpu(false); }
  } volver;
  compose::actualizar(b.m, compose::cambio::Todo{});
  ASSERT_TRUE(compose::compuesto_de_cpu_vigente(b.m));
  int n = 0;
  for (const bool cambiado : {false, true}) {
    // Hidden behind the model's back: the kept composite no longer shows this canvas.
    if (cambiado) b.m.lienzo.capas[1].visible = false;
    for (const std::uint8_t formato : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
      SCOPED_TRACE(std::to_string(formato) + (cambiado ? " changed" : " kept"));
      b.m = exportar::exportar_imagen(std::move(b.m), formato, 90, b.handle);
      terminar(b);
      ASSERT_TRUE(b.m.estado.starts_with("exportado → ")) << b.m.estado;
      const fs::path escrito = b.trabajo() / b.m.estado.substr(std::string("exportado → ").size());
      const fs::path fresco = b.trabajo() / ("fresco-" + std::to_string(n++));
      ASSERT_TRUE(morvex_render::exportar(b.m.lienzo, b.m.almacen, fresco,
                                          static_cast<morvex_render::FormatoExport>(formato), 90));
      const auto a = platform::sys::read_file(escrito), f = platform::sys::read_file(fresco);
      ASSERT_TRUE(a && f);
      EXPECT_EQ(*a, *f);
    }
  }
}

// An export writing the shown composite holds it, so the edits meanwhile cannot write over it:
// a spare of its length is made off the UI thread as the export starts, and edits made while
// the file is written (a layer hidden, its undo) give the full pass's bytes while the file is
// the composite from before them.
TEST_F(Exportar, UnaEdicionDuranteLaExportacionTieneUnRepuestoYDaLaPasadaCompleta) {
  banco::Banco b(tres_capas());
  compose::solo_cpu(true);
  struct Volver {
    ~Volver() { compose::solo_cpu(false); }
  } volver;
  compose::actualizar(b.m, compose::cambio::Todo{});
  ASSERT_TRUE(compose::compuesto_de_cpu_vigente(b.m));
  const std::vector<std::uint8_t> antes(b.m.compuesto->pixels().begin(), b.m.compuesto->pixels().end());
  compose::soltar_otra_cara();
  platform::scene::ImageData::drop_released();
  b.enviar(msg::ExportarImagen{0, 0});
  compose::esperar_repuesto();
  EXPECT_EQ(platform::scene::ImageData::released_bytes(), std::size_t{512} * 320 * 4) << "no spare made";
  for (const auto& capa : {b.m.lienzo.capas[0].id, b.m.lienzo.capas[1].id}) {
    b.enviar(msg::AlternarVisible{capa});
    ASSERT_TRUE(b.m.compuesto);
    EXPECT_TRUE(std::ranges::equal(b.m.compuesto->pixels(), compuesto_cpu(b.m)));
  }
  terminar(b);
  ASSERT_TRUE(b.m.estado.starts_with("exportado → ")) << b.m.estado;
  auto img = platform::codecs::decode_file(b.trabajo() / b.m.estado.substr(std::string("exportado → ").size()));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels, antes);
  platform::scene::ImageData::drop_released();
}

// `update` returns with the file still to be written: the status line says so, no toast and no
// announcement yet (both come with the worker's answer, on this thread). An edit at once reaches
// neither the file nor the checkpoint: the worker holds its copies.
TEST_F(Exportar, UnaExportacionRasterCorreEnUnTrabajador) {
  struct Caso {
    std::uint8_t formato;
    const char *nombre, *ext;
  };
  int n = 0;
  for (const Caso c : {Caso{0, "morvex-export-1700000000.png", "png"}, Caso{1, "morvex-export-1700000000.jpg", "jpg"},
                       Caso{2, "morvex-export-1700000000.webp", "webp"}}) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b(tres_capas());
    const std::vector<std::uint8_t> antes = compuesto_cpu(b.m);
    const auto canvas = b.m.lienzo;
    const fs::path fresco = b.trabajo() / ("fresco-" + std::to_string(n++));
    ASSERT_TRUE(morvex_render::exportar(b.m.lienzo, b.m.almacen, fresco,
                                        static_cast<morvex_render::FormatoExport>(c.formato), 0));
    const auto id = b.m.siguiente_toast;
    const auto vistos = eventos().size();
    b.enviar(msg::ExportarImagen{c.formato, 0});
    EXPECT_EQ(b.m.estado, std::string("exportando → ") + c.nombre + "…");
    EXPECT_TRUE(b.m.toasts.empty());
    EXPECT_EQ(eventos().size(), vistos);
    EXPECT_EQ(b.m.siguiente_toast, id + 1);
    b.m.lienzo.capas.erase(b.m.lienzo.capas.begin());
    b.m.almacen = morvex_tiles::AlmacenEnMemoria{};
    terminar(b);
    EXPECT_EQ(b.m.estado, std::string("exportado → ") + c.nombre);
    ASSERT_EQ(b.m.toasts.size(), 1u);
    EXPECT_EQ(b.m.toasts[0].id, id);
    EXPECT_EQ(b.m.toasts[0].body, std::string("💾 exportado → ") + c.nombre);
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), vistos + 1);
    const auto cp = oskren_checkpoint::Checkpoint::desde_evento(ev.back());
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->descripcion, std::string("export ") + c.ext + " · 512×320 · 3 capas");
    EXPECT_EQ(cp->hash, morvex_core::hash_bytes(*morvex_core::lienzo::lienzo_a_objeto(canvas)->serializar()));
    // The file the synchronous encoder writes for the canvas as it was, byte for byte.
    const auto a = platform::sys::read_file(b.trabajo() / c.nombre), f = platform::sys::read_file(fresco);
    ASSERT_TRUE(a && f);
    EXPECT_EQ(*a, *f);
    if (c.formato != 1) {
      auto img = platform::codecs::decode_file(b.trabajo() / c.nombre);
      ASSERT_TRUE(img);
      EXPECT_EQ(img->pixels, antes);
    }
  }
}

// While the encoder takes rows the status line gives how far it has gone ("exportando → name
// 40 %"), rising; the figure stands only while the status line still says that export runs: a
// later text (an edit's, the answer's) is left as it is.
// JPEG and WebP take their rows in small goes; PNG takes a group of 2 MiB bands per processor at
// a time, so on a machine of many processors this canvas is one go and tells nothing.
TEST_F(Exportar, ElAvanceSeVeEnLaLineaDeEstado) {
  for (const std::uint8_t formato : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(int(formato));
    // Tall enough that every encoder takes its rows in several goes.
    banco::Lienzo l(1024, 4096);
    l.raster("fondo", {10, 120, 200, 255});
    banco::Banco b(std::move(l).modelo());
    b.enviar(msg::ExportarImagen{formato, 0});
    const std::string en_curso = b.m.estado;
    ASSERT_TRUE(en_curso.ends_with("…"));
    const std::string nombre = en_curso.substr(0, en_curso.size() - std::string("…").size());
    auto lista = b.buzon.sacar_cuando(
        [](const model::Msg& x) { return std::holds_alternative<msg::ExportacionLista>(x.variante()); }, 30s);
    ASSERT_TRUE(lista);
    // The worker told its progress before it answered.
    std::vector<msg::ExportacionAvance> avances;
    while (auto x = b.buzon.sacar())
      if (auto* a = std::get_if<msg::ExportacionAvance>(&x->variante())) avances.push_back(*a);
    ASSERT_FALSE(avances.empty());
    int antes = 0;
    for (const auto& a : avances) {
      ASSERT_TRUE(a.estado.starts_with(nombre + " ")) << a.estado;
      ASSERT_TRUE(a.estado.ends_with(" %")) << a.estado;
      const int pct = std::stoi(a.estado.substr(nombre.size() + 1));
      EXPECT_GT(pct, antes) << a.estado;
      EXPECT_LT(pct, 100) << a.estado;
      antes = pct;
    }
    b.enviar(avances.front());
    EXPECT_EQ(b.m.estado, avances.front().estado);
    b.enviar(avances.back());
    EXPECT_EQ(b.m.estado, avances.back().estado);
    b.enviar(msg::ElegirHerramienta{model::Herramienta::Pincel});
    b.m.estado = "listo";
    b.enviar(avances.back());
    EXPECT_EQ(b.m.estado, "listo");
    b.m.estado = en_curso;
    b.enviar(std::move(*lista));
    const std::string hecho = b.m.estado;
    EXPECT_TRUE(hecho.starts_with("exportado → ")) << hecho;
    b.enviar(avances.back());
    EXPECT_EQ(b.m.estado, hecho);
  }
}

TEST_F(Exportar, ElCheckpointDescribeElLienzoExportado) {
  banco::Banco b(tres_capas());
  b.enviar(msg::ExportarImagen{0, 0});
  terminar(b);
  const auto ev = eventos();
  ASSERT_EQ(ev.size(), 1u);
  const auto c = oskren_checkpoint::Checkpoint::desde_evento(ev[0]);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->app, "morvex");
  EXPECT_EQ(c->tipo, "lienzo");
  EXPECT_EQ(c->descripcion, "export png · 512×320 · 3 capas");
  EXPECT_EQ(c->tiempo_us, kSegundos * 1'000'000);
  EXPECT_FALSE(c->padre);
  auto bytes = morvex_core::lienzo::lienzo_a_objeto(b.m.lienzo)->serializar();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(c->hash, morvex_core::hash_bytes(*bytes));

  // Another canvas gives another hash; the WebP names its extension.
  b.m.lienzo.capas.push_back(morvex_core::Capa::grupo("grupo"));
  b.enviar(msg::ExportarImagen{2, 0});
  terminar(b);
  const auto ev2 = eventos();
  ASSERT_EQ(ev2.size(), 2u);
  const auto c2 = oskren_checkpoint::Checkpoint::desde_evento(ev2[1]);
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->descripcion, "export webp · 512×320 · 4 capas");
  EXPECT_NE(c2->hash, c->hash);

  // Microseconds saturate instead of wrapping.
  const auto lejano = exportar::checkpoint_de(b.m.lienzo, "png", std::uint64_t{1} << 62);
  ASSERT_TRUE(lejano);
  EXPECT_EQ(lejano->tiempo_us, UINT64_MAX);
}

TEST_F(Exportar, UnFalloNoDejaArchivoNiCheckpoint) {
  banco::Banco b(tres_capas());
  b.m.lienzo.capas[0].hash[0] ^= 0xff;  // a buffer the store does not have
  const auto id = b.m.siguiente_toast;
  b.enviar(msg::ExportarImagen{0, 0});
  terminar(b);
  EXPECT_TRUE(b.m.estado.starts_with("export falló: ")) << b.m.estado;
  ASSERT_EQ(b.m.toasts.size(), 1u);
  EXPECT_EQ(b.m.toasts[0].id, id);
  EXPECT_EQ(b.m.toasts[0].kind, quandor_widget_toast::ToastKind::Error);
  EXPECT_EQ(b.m.toasts[0].body, b.m.estado);
  EXPECT_TRUE(eventos().empty());
  EXPECT_TRUE(archivos(b.trabajo()).empty());
}

TEST_F(Exportar, RelojAntesDe1970DaCero) {
  exportar::fijar_reloj([] { return std::chrono::system_clock::time_point(-3s); });
  EXPECT_EQ(exportar::segundos_desde_epoca(std::chrono::system_clock::time_point(-1ns)), 0u);
  EXPECT_EQ(exportar::segundos_desde_epoca(std::chrono::system_clock::time_point(1999ms)), 1u);
  banco::Banco b(tres_capas());
  b.enviar(msg::ExportarImagen{0, 0});
  terminar(b);
  EXPECT_EQ(b.m.estado, "exportado → morvex-export-0.png");
  EXPECT_TRUE(fs::exists(b.trabajo() / "morvex-export-0.png"));
  const auto c = oskren_checkpoint::Checkpoint::desde_evento(eventos().at(0));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->tiempo_us, 0u);
}

TEST_F(Exportar, DosExportacionesEnUnSegundoNoCompartenArchivo) {
  banco::Banco b(tres_capas());
  b.enviar(msg::ExportarImagen{0, 0});
  b.enviar(msg::ExportarImagen{0, 0});
  // Two PSD workers started before either has finished.
  b.enviar(msg::ExportarPsd{});
  b.enviar(msg::ExportarPsd{});
  ASSERT_EQ(b.esperar_y_drenar(4), 4u);
  const std::set<std::string> esperados = {"morvex-export-1700000000.png", "morvex-export-1700000000-1.png",
                                           "morvex-export-1700000000.psd", "morvex-export-1700000000-1.psd"};
  EXPECT_EQ(archivos(b.trabajo()), esperados);
  for (const auto& n : esperados) EXPECT_GT(fs::file_size(b.trabajo() / n), 0u) << n;
}

TEST_F(Exportar, PsdGuardaElLienzoDeCuandoEmpezo) {
  banco::Banco b(tres_capas());
  const std::vector<std::uint8_t> antes = compuesto_cpu(b.m);
  const auto id = b.m.siguiente_toast;
  b.enviar(msg::ExportarPsd{});
  EXPECT_EQ(b.m.estado, "exportando → morvex-export-1700000000.psd…");
  EXPECT_TRUE(b.m.toasts.empty());
  EXPECT_EQ(b.m.siguiente_toast, id + 1);  // taken before the worker starts
  // The canvas and its store change at once: the worker already holds its copies.
  b.m.lienzo.capas.erase(b.m.lienzo.capas.begin());
  b.m.almacen = morvex_tiles::AlmacenEnMemoria{};
  ASSERT_EQ(b.esperar_y_drenar(1), 1u);
  const std::string ok = "💾 PSD → morvex-export-1700000000.psd (3 capas)";
  EXPECT_EQ(b.m.estado, ok);
  ASSERT_EQ(b.m.toasts.size(), 1u);
  EXPECT_EQ(b.m.toasts[0].id, id);
  EXPECT_EQ(b.m.toasts[0].body, ok);
  EXPECT_TRUE(eventos().empty());  // only raster exports announce a checkpoint

  auto bytes = platform::sys::read_file(b.trabajo() / "morvex-export-1700000000.psd");
  ASSERT_TRUE(bytes);
  const std::span<const std::uint8_t> datos(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto doc = foreign_psd::importar_psd(datos);
  ASSERT_TRUE(doc) << doc.error().mensaje();
  ASSERT_EQ(doc->lienzo.capas.size(), 3u);
  EXPECT_EQ(doc->lienzo.capas[0].nombre, "fondo");
  auto plano = foreign_psd::composite_rgba(datos);
  ASSERT_TRUE(plano);
  EXPECT_EQ(plano->pixels, antes);
}

// The worker reads the canvas's own buffers (tiles and a mask) from a store of their own: after
// a stroke that leaves the older buffer in the history, the file is the one the whole store gives.
TEST_F(Exportar, PsdDeLosBuffersDelLienzoComoDelAlmacenEntero) {
  banco::Lienzo l(600, 320);
  l.raster("fondo", {30, 60, 90, 255});
  l.con_mascara("medio", {200, 200, 40, 255}, 128);
  l.raster("arriba", {10, 180, 90, 140});
  banco::Banco b(std::move(l).modelo());
  namespace pm = ops::pintura::mensajes;
  b.m.herramienta = model::Herramienta::Pincel;
  b.m.radio_pincel = 9;
  b.m = pm::pincel_presionar(std::move(b.m), {100, 100, 600, 320});
  b.m = pm::pincel_arrastrar(std::move(b.m), {300, 150});
  b.m = pm::pincel_soltar(std::move(b.m));
  auto todo = b.m.almacen;
  const auto esperado = foreign_psd::construir_psd(b.m.lienzo, todo);
  ASSERT_TRUE(esperado);
  b.enviar(msg::ExportarPsd{});
  ASSERT_EQ(b.esperar_y_drenar(1), 1u);
  EXPECT_EQ(b.m.estado, "💾 PSD → morvex-export-1700000000.psd (3 capas)");
  const auto bytes = platform::sys::read_file(b.trabajo() / "morvex-export-1700000000.psd");
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(std::ranges::equal(*bytes, *esperado, [](char a, std::uint8_t c) { return std::uint8_t(a) == c; }));
}

TEST_F(Exportar, SvgConVectoresOcultosYSinVectores) {
  {
    banco::Banco b(tres_capas());  // one vector layer, the raster ones skipped
    banco::Lienzo l(64, 48);
    l.raster("fondo", {0, 0, 0, 255});
    l.vector("rojo", {255, 0, 0, 255}, 2, 2, 20, 20);
    l.vector("verde", {0, 255, 0, 255}, 30, 10, 60, 40);
    banco::Banco v(std::move(l).modelo());
    v.m.lienzo.capas[2].visible = false;
    const auto id = v.m.siguiente_toast;
    v.enviar(msg::ExportarSvg{});
    EXPECT_EQ(v.m.estado, "exportando → morvex-export-1700000000.svg…");
    ASSERT_EQ(v.esperar_y_drenar(1), 1u);
    // The raster background is left out of the file, and named.
    EXPECT_EQ(v.m.estado, "💾 SVG → morvex-export-1700000000.svg (2 vectores) · sin exportar: 1 capa raster");
    ASSERT_EQ(v.m.toasts.size(), 1u);
    EXPECT_EQ(v.m.toasts[0].id, id);
    auto svg = platform::sys::read_file(v.trabajo() / "morvex-export-1700000000.svg");
    ASSERT_TRUE(svg);
    const auto rojo = svg->find("#ff0000"), verde = svg->find("#00ff00");
    ASSERT_NE(rojo, std::string::npos);
    ASSERT_NE(verde, std::string::npos);
    EXPECT_LT(rojo, verde);  // bottom first
    EXPECT_NE(svg->find("width=\"64\""), std::string::npos);
  }
  banco::Banco b;  // the demonstration canvas has no vector layer
  const auto id = b.m.siguiente_toast;
  b.enviar(msg::ExportarSvg{});
  EXPECT_EQ(b.m.estado, "export SVG: no hay capas vectoriales");
  ASSERT_EQ(b.m.toasts.size(), 1u);
  EXPECT_EQ(b.m.toasts[0].id, id);
  EXPECT_EQ(b.m.toasts[0].body, "SVG: no hay capas vectoriales");
  EXPECT_EQ(b.m.toasts[0].kind, quandor_widget_toast::ToastKind::Error);
  EXPECT_EQ(b.m.siguiente_toast, id + 1);
  EXPECT_FALSE(b.buzon.esperar(2, 200ms));  // only the toast's own timer, never a worker
  EXPECT_TRUE(archivos(b.trabajo()).empty());
}

TEST_F(Exportar, ResultadoDeUnTrabajadorConFallo) {
  banco::Banco b;
  b.enviar(msg::ExportacionLista{std::unexpected(std::string("export PSD falló: x")), 41, {}, {}});
  EXPECT_EQ(b.m.estado, "export PSD falló: x");
  ASSERT_EQ(b.m.toasts.size(), 1u);
  EXPECT_EQ(b.m.toasts[0].id, 41u);
  EXPECT_EQ(b.m.toasts[0].kind, quandor_widget_toast::ToastKind::Error);
}

TEST_F(Exportar, DesdeElMenuEscribeUnArchivoQueSeDecodifica) {
  banco::Banco b;
  b.enviar(msg::MenuOpen{0});
  b.enviar(msg::ComandoMenu{"file.webp"});
  EXPECT_FALSE(b.m.menu_abierto);
  terminar(b);
  auto img = platform::codecs::decode_file(b.trabajo() / "morvex-export-1700000000.webp");
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, b.m.lienzo.ancho);
}

// Exports are new files like any other program's: 0666 masked by the umask, whichever writer.
TEST_F(Exportar, LosArchivosExportadosSiguenLaUmask) {
  banco::Banco b(tres_capas());
  const mode_t antes = ::umask(027);
  b.enviar(msg::ExportarImagen{0, 0});
  b.enviar(msg::ExportarPsd{});
  b.enviar(msg::ExportarSvg{});
  const std::size_t llegados = b.esperar_y_drenar(3);
  ::umask(antes);
  ASSERT_EQ(llegados, 3u);
  const std::set<std::string> esperados = {"morvex-export-1700000000.png", "morvex-export-1700000000.psd",
                                           "morvex-export-1700000000.svg"};
  ASSERT_EQ(archivos(b.trabajo()), esperados);
  for (const auto& n : esperados) {
    struct stat st {};
    ASSERT_EQ(::stat((b.trabajo() / n).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << n;
  }
}

// While a worker writes, no file stands under the export's name; once it has finished every
// name holds a whole file and no temporary is left. Closing the window waits the same way.
TEST_F(Exportar, UnaExportacionEnCursoNuncaDejaUnArchivoParcial) {
  banco::Lienzo l(2048, 2048);
  l.raster("fondo", {30, 60, 90, 255});
  l.raster("velo", {200, 40, 10, 128});
  l.vector("caja", {250, 250, 20, 255}, 40, 30, 1300, 1200);
  banco::Banco b(std::move(l).modelo());
  auto completos = [&] {
    for (const auto& n : archivos(b.trabajo())) {
      if (n.starts_with(".")) continue;  // a worker's temporary
      auto bytes = platform::sys::read_file(b.trabajo() / n);
      if (!bytes) return false;
      const std::span<const std::uint8_t> d(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
      if (n.ends_with(".png") ? !platform::codecs::decode_file(b.trabajo() / n)
          : n.ends_with(".psd") ? !foreign_psd::importar_psd(d)
                                : bytes->find("</svg>") == std::string::npos)
        return false;
    }
    return true;
  };
  b.enviar(msg::ExportarImagen{0, 0});
  b.enviar(msg::ExportarPsd{});
  b.enviar(msg::ExportarSvg{});
  EXPECT_TRUE(completos());
  exportar::esperar_exportaciones();
  EXPECT_EQ(exportar::exportaciones_en_curso(), 0u);
  const std::set<std::string> esperados = {"morvex-export-1700000000.png", "morvex-export-1700000000.psd",
                                           "morvex-export-1700000000.svg"};
  EXPECT_EQ(archivos(b.trabajo()), esperados);
  EXPECT_TRUE(completos());
  // Beside the three answers come the PNG's progress messages, as many as the bands the
  // machine's processors cut it into: everything runs in order until the answers have.
  std::size_t respuestas = 0;
  while (respuestas < 3) {
    auto x = b.buzon.sacar_cuando([](const model::Msg&) { return true; }, std::chrono::seconds(30));
    ASSERT_TRUE(x) << "the exports answered " << respuestas << " times";
    if (std::holds_alternative<msg::ExportacionLista>(x->variante())) ++respuestas;
    b.enviar(std::move(*x));
  }
  b.drenar();
  // The status is the last answer's, and the three workers finish in any order: a raster
  // export says "exportado → …", the others "💾 …".
  EXPECT_TRUE(b.m.estado.starts_with("💾 ") || b.m.estado.starts_with("exportado → ")) << b.m.estado;
}

}  // namespace
