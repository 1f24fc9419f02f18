// The start-up file opened and its first regeneration made on workers, as the window starts
// them: the first frame comes before the workers' results (an empty stand-in while the file
// opens, then the document with its filtered layers stale), keys are answered meanwhile and
// edits of the document that has not arrived are dropped, and once the results are taken the
// document is byte for byte the one start-up makes in place; a canvas changed meanwhile is made
// again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "arranque.hpp"
#include "banco.hpp"
#include "compose.hpp"
#include "platform/codecs.hpp"
#include "platform/sys.hpp"
#include "segundo_plano.hpp"
#include "ventana.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = morvex::model;
namespace msg = morvex::model::msg;
using morvex::banco::Banco;
using quandor_entrada::KeyEvent;
using quandor_entrada::KeyState;

// The generator's three files on a small canvas.
std::vector<fs::path> generar(const fs::path& dir) {
  const fs::path script = fs::path(TEST_DATA_DIR) / "hostiles" / "derivadas.py";
  EXPECT_EQ(std::system(("python3 '" + script.string() + "' '" + dir.string() + "' 256").c_str()), 0);
  return {dir / "grupos.svg", dir / "cadena.svg", dir / "primitivas.svg"};
}

std::size_t stale(const model::Model& m) {
  std::size_t n = 0;
  for (const auto& c : m.lienzo.capas)
    if (const auto* f = model::frescura_de(c.origen); f && *f == morvex_core::Frescura::Stale) ++n;
  return n;
}

std::vector<std::string> textos(const quandor_compositor::View& v) {
  std::vector<std::string> t;
  if (v.text_spec) t.push_back(v.text_spec->text);
  for (const auto& k : v.kids)
    for (auto& s : textos(k)) t.push_back(std::move(s));
  return t;
}

bool dice(const model::Model& m, const std::string& trozo) {
  for (const auto& t : textos(morvex::ventana::vista(m, std::chrono::steady_clock::now())))
    if (t.find(trozo) != std::string::npos) return true;
  return false;
}

// A latch a worker waits on before its work: `Colgar` hangs the wait on the worker's hook,
// `Esperar` waits the worker out before the hook is taken down.
template <void (*Colgar)(std::function<void()>), void (*Esperar)()>
struct CerrojoDe {
  std::promise<void> abrir;
  std::shared_future<void> abierto = abrir.get_future().share();
  CerrojoDe() {
    Colgar([f = abierto] { f.wait(); });
  }
  ~CerrojoDe() {
    soltar();
    Esperar();
    Colgar({});
  }
  void soltar() {
    if (!suelto) abrir.set_value();
    suelto = true;
  }
  bool suelto = false;
};
// The background regeneration's pass; the start-up load, before it reads the file.
using Cerrojo = CerrojoDe<&morvex::segundo_plano::al_empezar, &morvex::segundo_plano::esperar>;
using CerrojoCarga = CerrojoDe<&morvex::arranque::al_cargar, &morvex::arranque::esperar>;

// A 40 × 30 photograph with a ramp, written as PNG.
fs::path escribir_png(const fs::path& ruta) {
  std::vector<std::uint8_t> px(40 * 30 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 5);
  const auto png = platform::codecs::encode_png(px, 40, 30);
  EXPECT_TRUE(png && platform::sys::write_atomic(ruta, *png));
  return ruta;
}

bool es_documento(const model::Msg& x) { return std::holds_alternative<msg::DocumentoCargado>(x.variante()); }

// Until the workers start-up left behind (the stale layers, the thumbnails) have delivered.
void terminar(Banco& b) {
  for (int i = 0; i < 20 && (b.m.regeneracion || b.m.miniaturas_en_curso); ++i) b.esperar_y_drenar(1);
  b.drenar();
}

// The "r" key through the window's key mapping: the marquee becomes the tool and the next frame
// names it.
void marco_por_tecla(Banco& b) {
  const auto tecla = morvex::ventana::tecla(
      b.m, KeyEvent{.key = std::string("r"), .text = "r", .modifiers = {}, .state = KeyState::Pressed,
                    .repeat = false});
  ASSERT_TRUE(tecla);
  b.enviar(*tecla);
  EXPECT_EQ(b.m.herramienta, model::Herramienta::Marco);
  EXPECT_TRUE(dice(b.m, std::string(model::etiqueta(model::Herramienta::Marco))));
}

// What two starts of the same file must share: every layer's buffer, origin and visibility in
// order (ids are new on each load), the composite, the histogram, the thumbnails, the status
// and the history's base.
void mismo_documento(Banco& a, Banco& b) {
  ASSERT_EQ(a.m.lienzo.capas.size(), b.m.lienzo.capas.size());
  for (std::size_t i = 0; i < a.m.lienzo.capas.size(); ++i) {
    const auto &x = a.m.lienzo.capas[i], &y = b.m.lienzo.capas[i];
    EXPECT_EQ(x.hash, y.hash) << i;
    EXPECT_EQ(x.visible, y.visible) << i;
    EXPECT_EQ(model::frescura_de(const_cast<morvex_core::OrigenCapa&>(x.origen)) == nullptr,
              model::frescura_de(const_cast<morvex_core::OrigenCapa&>(y.origen)) == nullptr);
  }
  EXPECT_EQ(stale(a.m), stale(b.m));
  ASSERT_TRUE(a.m.compuesto && b.m.compuesto);
  EXPECT_EQ(morvex::banco::bytes_de(a.m.compuesto), morvex::banco::bytes_de(b.m.compuesto));
  EXPECT_EQ(a.m.histograma, b.m.histograma);
  EXPECT_EQ(a.m.miniaturas.size(), b.m.miniaturas.size());
  for (const auto& [h, img] : a.m.miniaturas) {
    ASSERT_TRUE(b.m.miniaturas.contains(h));
    EXPECT_EQ(morvex::banco::bytes_de(img), morvex::banco::bytes_de(b.m.miniaturas.at(h)));
  }
  EXPECT_EQ(a.m.estado, b.m.estado);
  EXPECT_EQ(a.m.pasos.pasos.size(), b.m.pasos.pasos.size());
  EXPECT_EQ(a.m.pasos.reproducir_al_cursor()->hashes(), b.m.pasos.reproducir_al_cursor()->hashes());
}

TEST(SegundoPlano, AKeyIsAnsweredAndAFrameDrawnBeforeTheWorkersResultWhichThenEqualsTheInPlaceStart) {
  morvex::banco::DirTemporal dir;
  for (const fs::path& svg : generar(dir.ruta())) {
    SCOPED_TRACE(svg.filename().string());
    Banco en_sitio({"morvex", svg.string()});
    ASSERT_EQ(stale(en_sitio.m), 0u);
    ASSERT_GT(en_sitio.m.lienzo.capas.size(), 1u);

    Cerrojo cerrojo;
    Banco b({"morvex", svg.string()}, Banco::EnFondo{});
    // The first frame: the document with its filtered layers stale and marked, a composite,
    // the status saying what runs.
    ASSERT_TRUE(b.m.regeneracion);
    EXPECT_GT(stale(b.m), 0u);
    ASSERT_TRUE(b.m.compuesto);
    EXPECT_TRUE(dice(b.m, "regenerando ")) << b.m.estado;
    // A key while the worker is held: handled, and the next frame shows it.
    ASSERT_NO_FATAL_FAILURE(marco_por_tecla(b));
    EXPECT_EQ(b.buzon.pendientes(), 0u) << "the result came before the key's frame";
    // Then the result, taken whole.
    cerrojo.soltar();
    ASSERT_EQ(b.esperar_y_drenar(1), 1u);
    EXPECT_FALSE(b.m.regeneracion);
    EXPECT_FALSE(dice(b.m, "regenerando "));
    b.m.herramienta = en_sitio.m.herramienta;
    mismo_documento(b, en_sitio);
  }
}

TEST(SegundoPlano, ACanvasChangedWhileTheWorkerRunsIsRegeneratedAgain) {
  morvex::banco::DirTemporal dir;
  const fs::path svg = generar(dir.ruta())[1];
  Banco en_sitio({"morvex", svg.string()});
  en_sitio.enviar(msg::AlternarVisible{en_sitio.m.lienzo.capas.back().id});
  Cerrojo cerrojo;
  Banco b({"morvex", svg.string()}, Banco::EnFondo{});
  ASSERT_TRUE(b.m.regeneracion);
  const std::size_t n = stale(b.m);
  // The same edit while the worker is held: composed with the stale layers as they stand.
  b.enviar(msg::AlternarVisible{b.m.lienzo.capas.back().id});
  EXPECT_TRUE(b.m.regeneracion) << "a step while the worker runs does not regenerate in place";
  EXPECT_GT(stale(b.m), 0u);
  EXPECT_TRUE(b.m.compuesto);
  cerrojo.soltar();
  // The first result finds another canvas and starts again; the second is taken.
  std::size_t llegadas = 0;
  for (int i = 0; i < 3 && b.m.regeneracion; ++i) llegadas += b.esperar_y_drenar(1);
  EXPECT_EQ(llegadas, 2u);
  EXPECT_FALSE(b.m.regeneracion);
  EXPECT_EQ(stale(b.m), 0u);
  ASSERT_EQ(b.m.lienzo.capas.size(), en_sitio.m.lienzo.capas.size());
  for (std::size_t i = 0; i < b.m.lienzo.capas.size(); ++i) {
    EXPECT_EQ(b.m.lienzo.capas[i].hash, en_sitio.m.lienzo.capas[i].hash) << i;
    EXPECT_EQ(b.m.lienzo.capas[i].visible, en_sitio.m.lienzo.capas[i].visible) << i;
  }
  EXPECT_EQ(morvex::banco::bytes_de(b.m.compuesto), morvex::banco::bytes_de(en_sitio.m.compuesto));
  EXPECT_EQ(b.m.histograma, en_sitio.m.histograma);
  EXPECT_EQ(b.m.estado, "regeneradas " + std::to_string(n));
}

}  // namespace

namespace {

TEST(CargaEnFondo, TheDocumentAWorkerOpensIsTheOneStartUpOpensInPlace) {
  morvex::banco::DirTemporal dir;
  const auto svgs = generar(dir.ruta());
  std::ofstream(dir.ruta() / "roto.png") << "not a PNG at all";
  const struct {
    const char* nombre;
    fs::path ruta;
  } casos[] = {
      {"a photograph", escribir_png(dir.ruta() / "foto.png")},
      {"filtered groups, regenerated after", svgs[0]},
      {"a chain of filters", svgs[1]},
      {"a file that is not an image", dir.ruta() / "roto.png"},
      {"a file that is not there", dir.ruta() / "falta.png"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Banco en_sitio({"morvex", c.ruta.string()});
    Banco b({"morvex", c.ruta.string()}, Banco::EnFondo{});
    EXPECT_FALSE(b.m.carga);
    terminar(b);
    mismo_documento(b, en_sitio);
    EXPECT_EQ(b.m.capa_activa.has_value(), en_sitio.m.capa_activa.has_value());
    ASSERT_EQ(b.m.docs.size(), 1u);
    EXPECT_EQ(b.m.docs[0].titulo, en_sitio.m.docs[0].titulo);
    EXPECT_EQ(b.m.docs[0].ruta, en_sitio.m.docs[0].ruta);
  }
}

TEST(CargaEnFondo, WhileTheFileOpensTheWindowAnswersAndNothingEditsTheDocumentToCome) {
  morvex::banco::DirTemporal dir;
  const fs::path png = escribir_png(dir.ruta() / "foto.png");
  Banco en_sitio({"morvex", png.string()});
  CerrojoCarga cerrojo;
  Banco b({"morvex", png.string()}, Banco::Cargando{});
  // The first frame: an empty stand-in, the status line and the canvas saying which file opens.
  ASSERT_TRUE(b.m.carga);
  EXPECT_TRUE(b.m.lienzo.capas.empty());
  EXPECT_FALSE(b.m.compuesto);
  EXPECT_EQ(b.m.estado, morvex::arranque::texto_cargando(png));
  EXPECT_EQ(b.m.docs.at(0).titulo, "foto.png");
  EXPECT_TRUE(dice(b.m, b.m.carga->texto));
  // A key is answered and the next frame shows it.
  ASSERT_NO_FATAL_FAILURE(marco_por_tecla(b));
  // Every kind of message once, an old load's result among them: the stand-in stays as it was
  // and the load stays the one in course.
  const std::size_t pasos = b.m.pasos.pasos.size();
  for (auto& x : morvex::banco::un_mensaje_por_caso()) b.enviar(std::move(x));
  EXPECT_TRUE(b.m.carga);
  EXPECT_TRUE(b.m.lienzo.capas.empty());
  EXPECT_FALSE(b.m.seleccion);
  EXPECT_EQ(b.m.pasos.pasos.size(), pasos);
  (void)morvex::ventana::vista(b.m, std::chrono::steady_clock::now());
  // Released: the document arrives and is the one start-up opens in place.
  cerrojo.soltar();
  auto d = b.buzon.sacar_cuando(es_documento, std::chrono::seconds(60));
  ASSERT_TRUE(d);
  b.enviar(std::move(*d));
  EXPECT_FALSE(b.m.carga);
  terminar(b);
  mismo_documento(b, en_sitio);
}

// A drawing of many shapes tells how far it has got while it opens, under the stand-in's
// "abriendo …" line, and only the load in course does.
TEST(CargaEnFondo, ADrawingOfManyShapesSaysHowFarItHasGot) {
  morvex::banco::DirTemporal dir;
  const fs::path svg = dir.ruta() / "formas.svg";
  {
    std::ofstream f(svg);
    f << R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300">)";
    for (int i = 0; i < 700; ++i)
      f << "<rect x=\"" << (i * 37) % 290 << "\" y=\"" << (i * 101) % 290 << "\" width=\"6\" height=\"5\" fill=\"#"
        << 100000 + i << "\"/>";
    f << "</svg>";
  }
  CerrojoCarga cerrojo;
  Banco b({"morvex", svg.string()}, Banco::Cargando{});
  ASSERT_TRUE(b.m.carga);
  EXPECT_TRUE(b.m.carga->avance.empty());
  const std::uint64_t turno = b.m.carga->turno;
  // Another load's word changes nothing.
  b.enviar(model::Msg(msg::AvanceCarga{turno + 1, 5, 700, 3}));
  EXPECT_TRUE(b.m.carga->avance.empty());
  cerrojo.soltar();
  const auto es_avance = [](const model::Msg& x) { return std::holds_alternative<msg::AvanceCarga>(x.variante()); };
  // The first word comes as the drawing starts, the last once its layers are made.
  auto primero = b.buzon.sacar_cuando(es_avance, std::chrono::seconds(60));
  ASSERT_TRUE(primero);
  b.enviar(std::move(*primero));
  EXPECT_EQ(b.m.carga->avance, "0 de 700 formas leídas · 0 capas");
  EXPECT_TRUE(dice(b.m, b.m.carga->avance));
  std::optional<model::Msg> ultimo;
  while (auto x = b.buzon.sacar_cuando(es_avance, std::chrono::seconds(60))) {
    const auto& a = std::get<msg::AvanceCarga>(x->variante());
    EXPECT_EQ(a.turno, turno);
    const bool fin = a.capas == 700;
    ultimo = std::move(*x);
    if (fin) break;
  }
  ASSERT_TRUE(ultimo);
  b.enviar(std::move(*ultimo));
  EXPECT_EQ(b.m.carga->avance, "700 de 700 formas leídas · 700 capas");
  auto d = b.buzon.sacar_cuando(es_documento, std::chrono::seconds(60));
  ASSERT_TRUE(d);
  b.enviar(std::move(*d));
  EXPECT_FALSE(b.m.carga);
  EXPECT_EQ(b.m.lienzo.capas.size(), 700u);
  terminar(b);
}

}  // namespace
