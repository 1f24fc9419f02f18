// Start-up without a window: the first document, the provider, the picker's list and the
// first composition.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <tuple>

#include "arranque.hpp"
#include "banco.hpp"
#include "update.hpp"
#include "platform/codecs.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
namespace fs = std::filesystem;

// A fresh directory of its own under the build tree, removed at the end.
struct DirTemporal {
  fs::path raiz;
  DirTemporal() {
    std::string plantilla = (fs::path(TEST_BINARY_DIR) / "arranque-XXXXXX").string();
    raiz = ::mkdtemp(plantilla.data());
  }
  ~DirTemporal() {
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
  void archivo(const fs::path& rel) const {
    fs::create_directories((raiz / rel).parent_path());
    std::ofstream(raiz / rel) << "x";
  }
};

arranque::Entorno entorno(std::vector<std::string> args, std::optional<fs::path> dir) {
  arranque::Entorno e;
  e.args = std::move(args);
  e.variable = [](std::string_view) { return std::nullopt; };
  e.directorio = std::move(dir);
  return e;
}

std::array<std::uint8_t, 4> pixel(const model::Imagen& img, std::uint32_t x, std::uint32_t y) {
  const auto px = img->pixels();
  const std::size_t i = (std::size_t{y} * img->width() + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

class Arranque : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
};

TEST_F(Arranque, SinArgumentosLaDemo) {
  DirTemporal d;
  auto m = arranque::iniciar(entorno({"morvex"}, d.raiz));
  ASSERT_EQ(m.lienzo.capas.size(), 1u);
  EXPECT_EQ(m.lienzo.capas[0].nombre, "fondo");
  EXPECT_EQ(m.lienzo.ancho, 512u);
  EXPECT_EQ(m.lienzo.alto, 320u);
  EXPECT_EQ(m.capa_activa, m.lienzo.capas[0].id);
  EXPECT_EQ(m.estado, "listo · gradiente demo");
  ASSERT_EQ(m.docs.size(), 1u);
  EXPECT_EQ(m.docs[0].titulo, "sin título");
  EXPECT_FALSE(m.docs[0].ruta);
  ASSERT_TRUE(m.compuesto);
  struct Fila {
    std::uint32_t x, y;
    std::array<std::uint8_t, 4> rgba;
  };
  for (const auto& f : {Fila{0, 0, {0, 0, 0, 255}}, Fila{511, 319, {254, 254, 255, 255}}, Fila{100, 50, {49, 39, 75, 255}}}) {
    EXPECT_EQ(pixel(m.compuesto, f.x, f.y), f.rgba) << f.x << "," << f.y;
    auto buf = m.almacen.traer(m.lienzo.capas[0].hash);
    ASSERT_TRUE(buf);
    const std::size_t i = (std::size_t{f.y} * 512 + f.x) * 4;
    EXPECT_EQ((std::array{(*buf)[i], (*buf)[i + 1], (*buf)[i + 2], (*buf)[i + 3]}), f.rgba);
  }
  ASSERT_TRUE(m.histograma);
  std::uint64_t total = 0;
  for (auto n : (*m.histograma)[1]) total += n;
  EXPECT_EQ(total, 512u * 320u);
  EXPECT_EQ(m.miniaturas.size(), 1u);
  EXPECT_EQ(m.pasos.registro.base, m.lienzo);
  EXPECT_EQ(m.raiz_picker, d.raiz);
  EXPECT_EQ(m.etiqueta_proveedor, "mock pixel-drano-mock-v0");
}

// A start-up file that does not open leaves the demonstration canvas under its own name, not
// the file's, and the status line says why: the system's word for a missing or unreadable path,
// a directory, a file that is no picture. In place and on the window's worker alike.
TEST_F(Arranque, UnArchivoQueNoAbreMuestraLaDemoConSuPropioNombre) {
  DirTemporal d;
  fs::create_directory(d.raiz / "carpeta.png");
  std::ofstream(d.raiz / "texto.png") << "esto no es una imagen";
  struct Caso {
    fs::path ruta;
    std::string motivo;
  };
  const Caso casos[] = {
      {d.raiz / "no-existe.png", "No such file or directory"},
      {d.raiz / "carpeta.png", "es un directorio"},
      // (The decoders' own reason.)
      {d.raiz / "texto.png", "formato de imagen desconocido"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.ruta.filename().string());
    const std::string estado = "no pude abrir " + c.ruta.string() + ": " + c.motivo;
    auto m = arranque::iniciar(entorno({"morvex", c.ruta.string(), "ignorado.png"}, d.raiz));
    EXPECT_EQ(m.lienzo.ancho, 512u);
    EXPECT_EQ(m.lienzo.capas[0].nombre, "fondo");
    ASSERT_EQ(m.docs.size(), 1u);
    EXPECT_EQ(m.docs[0].titulo, "sin título");
    EXPECT_FALSE(m.docs[0].ruta);
    EXPECT_EQ(m.estado, estado);
    // The window's way: the tab names the file while it loads, the demonstration's name after.
    banco::Banco cargando({"morvex", c.ruta.string()}, banco::Banco::Cargando{});
    EXPECT_EQ(cargando.m.docs[0].titulo, c.ruta.filename().string());
    banco::Banco b({"morvex", c.ruta.string()}, banco::Banco::EnFondo{});
    EXPECT_EQ(b.m.lienzo.capas[0].nombre, "fondo");
    ASSERT_EQ(b.m.docs.size(), 1u);
    EXPECT_EQ(b.m.docs[0].titulo, "sin título");
    EXPECT_FALSE(b.m.docs[0].ruta);
    EXPECT_EQ(b.m.estado, estado);
  }
}

// A file past the editor's canvas limit is refused from its header, and the status line
// carries the loader's reason after the usual words.
TEST_F(Arranque, UnArchivoDemasiadoGrandeDiceSuMotivo) {
  DirTemporal d;
  const fs::path ruta = d.raiz / "lado.png";
  {
    // A PNG signature and an IHDR stating 16385 × 16384; the rest is never read.
    const unsigned char cabeza[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                    0, 0, 0x40, 1, 0, 0, 0x40, 0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(cabeza), sizeof cabeza);
  }
  auto m = arranque::iniciar(entorno({"morvex", ruta.string()}, d.raiz));
  EXPECT_EQ(m.lienzo.ancho, 512u);
  EXPECT_EQ(m.estado, "no pude abrir " + ruta.string() +
                          ": lienzo demasiado grande para el editor: 16385×16384 pasa de 268435456 píxeles");
}

// A file loaded ahead (while the window is made) opens as the same document as one loaded by
// `iniciar` itself: canvas, layers, status, composite and histogram; a load ahead of another
// path is left alone, and a file that cannot be opened says so the same way.
TEST_F(Arranque, UnArchivoCargadoDeAntemanoAbreComoElMismo) {
  DirTemporal d;
  const fs::path foto = d.raiz / "foto impar.png", otra = d.raiz / "otra.png", falta = d.raiz / "no-existe.png";
  for (const auto& [ruta, w, h] : {std::tuple{foto, 301u, 203u}, std::tuple{otra, 64u, 33u}}) {
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 31 + i / 1200);
    const auto png = platform::codecs::encode_png(px, w, h);
    ASSERT_TRUE(png.has_value());
    std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
  auto igual = [](const model::Model& a, const model::Model& b) {
    EXPECT_EQ(a.lienzo.ancho, b.lienzo.ancho);
    EXPECT_EQ(a.lienzo.alto, b.lienzo.alto);
    ASSERT_EQ(a.lienzo.capas.size(), b.lienzo.capas.size());
    for (std::size_t i = 0; i < a.lienzo.capas.size(); ++i) {
      EXPECT_EQ(a.lienzo.capas[i].hash, b.lienzo.capas[i].hash);
      EXPECT_EQ(a.lienzo.capas[i].nombre, b.lienzo.capas[i].nombre);
    }
    EXPECT_EQ(a.estado, b.estado);
    EXPECT_EQ(a.docs[0].titulo, b.docs[0].titulo);
    ASSERT_TRUE(a.compuesto && b.compuesto);
    EXPECT_TRUE(std::ranges::equal(a.compuesto->pixels(), b.compuesto->pixels()));
    EXPECT_EQ(a.histograma, b.histograma);
  };
  struct Caso {
    const char* nombre;
    fs::path adelantada, abierta;
  };
  const Caso casos[] = {
      {"the same file", foto, foto},
      {"another file loaded ahead", otra, foto},
      {"a file that is not there", falta, falta},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const auto sola = arranque::iniciar(entorno({"morvex", c.abierta.string()}, d.raiz));
    arranque::adelantar_carga({"morvex", c.adelantada.string()});
    const auto tomada = arranque::iniciar(entorno({"morvex", c.abierta.string()}, d.raiz));
    igual(sola, tomada);
    // Taken or not, the next opening loads by itself and still agrees.
    igual(sola, arranque::iniciar(entorno({"morvex", c.abierta.string()}, d.raiz)));
    // Whatever was left loading ahead is taken, so the next case starts with none.
    (void)arranque::iniciar(entorno({"morvex", c.adelantada.string()}, d.raiz));
  }
}

TEST_F(Arranque, UnSvgConDesenfoqueSeAbreDesenfocado) {
  DirTemporal d;
  const fs::path ruta = fs::path(TEST_DATA_DIR) / "efectos" / "circulo_desenfocado.svg";
  auto m = arranque::iniciar(entorno({"morvex", ruta.string()}, d.raiz));
  EXPECT_EQ(m.lienzo.ancho, 100u);
  for (const auto& c : m.lienzo.capas) {
    if (const auto* o = std::get_if<morvex_core::OrigenCapa::Derivada>(&c.origen)) {
      EXPECT_EQ(o->frescura, morvex_core::Frescura::Fresca) << c.nombre;
    }
  }
  // The history starts from the regenerated canvas, so undo never brings back a stale one.
  EXPECT_EQ(m.pasos.registro.base, m.lienzo);
  EXPECT_NE(m.estado, "listo · gradiente demo");
  ASSERT_TRUE(m.compuesto);
  EXPECT_EQ(pixel(m.compuesto, 50, 50)[3], 255);
  // Four pixels outside the circle (one standard deviation): a sharp circle leaves them empty.
  const auto fuera = pixel(m.compuesto, 84, 50)[3];
  EXPECT_GT(fuera, 10);
  EXPECT_LT(fuera, 128);
}

TEST_F(Arranque, RecorridoDelArbol) {
  DirTemporal d;
  for (const char* f : {"a.png", "B.PNG", "c.jpg", "d.JPeG", "e.svg", "f.webp", "g.txt", "sin_punto", ".oculto.png",
                        ".git/x.png", "target/x.png", "node_modules/x.png", "pkg/x.png", "sub/hondo/h.png",
                        "sub/Target/i.png", "sub/pkg.png", "z/.png"})
    d.archivo(f);
  fs::create_directory_symlink("..", d.raiz / "sub" / "bucle");
  fs::create_directory_symlink(d.raiz / "sub", d.raiz / "enlace");
  fs::create_symlink(d.raiz / "a.png", d.raiz / "enlace.png");
  d.archivo("\xff\xfe.png");
  d.archivo("mal\xc3/x.png");

  const auto lista = arranque::listar_imagenes(d.raiz);
  std::vector<fs::path> esperada;
  for (const char* f : {"B.PNG", "a.png", "c.jpg", "d.JPeG", "e.svg", "enlace.png", "sub/Target/i.png",
                        "sub/hondo/h.png", "sub/pkg.png"})
    esperada.push_back(d.raiz / f);
  EXPECT_EQ(lista, esperada);
}

// A clock a second later at every look: by it, any walk takes far longer than a second.
std::function<std::chrono::steady_clock::time_point()> reloj_lento() {
  auto vistas = std::make_shared<std::atomic<std::int64_t>>(0);
  return [vistas] { return std::chrono::steady_clock::time_point(std::chrono::seconds(vistas->fetch_add(1))); };
}

TEST_F(Arranque, TopeDeArchivos) {
  DirTemporal d;
  // 50,001 matching files in 51 folders.
  for (int c = 0; c <= 50; ++c) {
    const fs::path carpeta = d.raiz / ("c" + std::to_string(c));
    fs::create_directory(carpeta);
    const int n = c < 50 ? 1000 : 1;
    for (int i = 0; i < n; ++i) std::ofstream(carpeta / (std::to_string(i) + ".png"));
  }
  const auto lista = arranque::listar_imagenes(d.raiz);
  EXPECT_EQ(lista.size(), 50'000u);
  EXPECT_TRUE(std::is_sorted(lista.begin(), lista.end()));
  // Handed over in batches, the walk stops at the same file: together they are the same list.
  std::vector<fs::path> juntos;
  std::size_t lotes = 0;
  bool ordenados = true;
  arranque::recorrer_imagenes(d.raiz, arranque::kTopeArchivos, std::chrono::milliseconds(100), reloj_lento(),
                              [&](std::vector<fs::path> lote, bool) {
                                ++lotes;
                                ordenados = ordenados && std::is_sorted(lote.begin(), lote.end());
                                juntos.insert(juntos.end(), lote.begin(), lote.end());
                              });
  EXPECT_GT(lotes, 1u);
  EXPECT_TRUE(ordenados);
  std::sort(juntos.begin(), juntos.end());
  EXPECT_EQ(juntos, lista);
}

// Feeds the walk's messages through `update` until its last one; answers how many there were.
std::size_t hasta_el_fin(model::Model& m, banco::Buzon& buzon, quandor_ui::Handle& h) {
  for (std::size_t n = 1;; ++n) {
    if (!buzon.esperar(1, std::chrono::seconds(60))) {
      ADD_FAILURE() << "the walk's last message never came";
      return n - 1;
    }
    auto mensaje = buzon.sacar();
    const auto* a = std::get_if<model::msg::ArchivosPicker>(&mensaje->variante());
    const bool fin = a && a->fin;
    m = update::update(std::move(m), std::move(*mensaje), h);
    if (fin) return n;
  }
}

TEST_F(Arranque, UnArbolLentoLlegaEnteroEnVariosMensajes) {
  DirTemporal d;
  // Alone in the root, the first file found; the 100 found after it have shorter paths and
  // rank before it in the open picker. The text files take the walk past 256 entries.
  d.archivo("primero_largo.png");
  for (int c = 0; c < 10; ++c)
    for (int i = 0; i < 30; ++i) d.archivo("c" + std::to_string(c) + "/" + std::to_string(i) + (i < 10 ? ".png" : ".txt"));
  for (const char* f : {".git/x.png", "target/x.png", "node_modules/x.jpg", "pkg/x.svg", "c1/x.webp"}) d.archivo(f);
  auto e = entorno({"morvex"}, d.raiz);
  e.reloj_recorrido = reloj_lento();
  banco::Buzon buzon;
  auto h = buzon.handle();
  auto m = arranque::iniciar(e, h);

  // The picker opens on the first batch, its one file highlighted; later batches re-rank it.
  ASSERT_TRUE(buzon.esperar(1, std::chrono::seconds(60)));
  auto primero = buzon.sacar();
  ASSERT_FALSE(std::get<model::msg::ArchivosPicker>(primero->variante()).fin);
  m = update::update(std::move(m), std::move(*primero), h);
  ASSERT_EQ(m.archivos_picker, (std::vector<fs::path>{d.raiz / "primero_largo.png"}));
  m = update::update(std::move(m), model::msg::AbrirPicker{}, h);
  ASSERT_TRUE(m.picker);
  const std::size_t mensajes = 1 + hasta_el_fin(m, buzon, h);

  EXPECT_GT(mensajes, 2u);
  const auto todos = arranque::listar_imagenes(d.raiz);
  EXPECT_EQ(todos.size(), 101u);
  EXPECT_EQ(m.archivos_picker, todos);
  ASSERT_TRUE(m.picker);
  EXPECT_EQ(m.picker->filtered.size(), 101u);
  ASSERT_LT(m.picker->selected, m.picker->filtered.size());
  EXPECT_EQ(m.archivos_picker[m.picker->filtered[m.picker->selected]], d.raiz / "primero_largo.png");
  EXPECT_EQ(m.picker->selected, 100u);
}

TEST_F(Arranque, ElPrimerModeloNoEsperaAlRecorrido) {
  DirTemporal d;
  d.archivo("a.png");
  d.archivo("sub/b.svg");
  // The walker waits at its first look at the clock until the test lets it go.
  auto suelta = std::make_shared<std::promise<void>>();
  std::shared_future<void> abierta = suelta->get_future().share();
  auto e = entorno({"morvex"}, d.raiz);
  e.reloj_recorrido = [abierta] {
    abierta.wait();
    return std::chrono::steady_clock::now();
  };
  banco::Buzon buzon;
  auto h = buzon.handle();
  auto m = arranque::iniciar(e, h);
  // The whole first model is there while the walker is held: composed, with no file yet.
  EXPECT_TRUE(m.compuesto);
  EXPECT_TRUE(m.histograma);
  EXPECT_EQ(m.raiz_picker, d.raiz);
  EXPECT_TRUE(m.archivos_picker.empty());
  EXPECT_EQ(buzon.pendientes(), 0u);
  suelta->set_value();
  EXPECT_EQ(hasta_el_fin(m, buzon, h), 1u);
  EXPECT_EQ(m.archivos_picker, (std::vector<fs::path>{d.raiz / "a.png", d.raiz / "sub" / "b.svg"}));
}

TEST_F(Arranque, RaizDelSelectorYSocket) {
  DirTemporal d;
  d.archivo("sub/foto.png");
  d.archivo("otra.png");
  const fs::path ruta = d.raiz / "sub" / "foto.png";
  auto m = arranque::iniciar(entorno({"morvex", ruta.string()}, std::nullopt));
  EXPECT_EQ(m.raiz_picker, d.raiz / "sub");
  EXPECT_EQ(m.archivos_picker, (std::vector<fs::path>{ruta}));

  struct Fila {
    std::optional<std::string> xdg;
    const char* ruta;
  };
  for (const auto& f : {Fila{std::nullopt, "/tmp/pixel-drano.sock"}, Fila{"/run/user/1000", "/run/user/1000/pixel-drano.sock"},
                        Fila{"/run/\xff", "/tmp/pixel-drano.sock"}})
    EXPECT_EQ(arranque::ruta_socket(f.xdg), fs::path(f.ruta));
}

}  // namespace
