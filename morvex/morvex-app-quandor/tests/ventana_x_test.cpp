// The editor's window under an Xvfb of the test's own, drawing on lavapipe: the demonstration
// canvas, an opened file, the window answering while that file is still opening, the title, a
// wheel step zooming about the pointer, closing, and the word the user gets of ignored settings
// and localisation files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "banco.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/ventana_x.hpp"
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;

class VentanaEditor : public VentanaX {};

Rgb demo(int x, int y) { return {255 * x / 512, 255 * y / 320, std::min((x + y) / 2, 255)}; }

TEST_F(VentanaEditor, TheDemoGradientItsTitleAWheelStepAboutThePointerAndClosingWithZero) {
  tk::Child app({MORVEX_EXE}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  EXPECT_NE(salida({"xprop", "-id", std::to_string(w.id), "_NET_WM_NAME"})
                .find("\"morvex · editor de imágenes por capas\""),
            std::string::npos);

  const std::pair<int, int> puntos[] = {{0, 0}, {511, 319}, {100, 50}};
  auto muestra = [&](const std::vector<std::uint8_t>& shot, int u, int v) {
    const auto [x, y] = en_pantalla(w, 512, 320, u, v);
    return pixel(shot, x, y);
  };
  auto gradiente = [&](const std::vector<std::uint8_t>& shot) {
    for (auto [u, v] : puntos)
      if (distancia(muestra(shot, u, v), demo(u, v)) > 6) return false;
    return true;
  };
  const auto antes = esperar(gradiente);
  for (auto [u, v] : puntos) {
    const Rgb got = muestra(antes, u, v), want = demo(u, v);
    EXPECT_LE(distancia(got, want), 6) << "image point " << u << "," << v << ": " << got.r << " " << got.g << " "
                                       << got.b << ", want " << want.r << " " << want.g << " " << want.b;
  }

  // An idle window draws no frames: over a few quiet seconds the process uses next to no CPU
  // (one CPU-rasterised frame of this window costs several ticks; a window redrawing on its
  // own would spend most of the interval).
  long pid = 0;
  {
    const std::string linea = salida({"xprop", "-id", std::to_string(w.id), "_NET_WM_PID"});
    if (const auto p = linea.find("= "); p != std::string::npos) pid = std::stol(linea.substr(p + 2));
  }
  ASSERT_GT(pid, 0);
  const long t0 = tk::cpu_ticks(pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long t1 = tk::cpu_ticks(pid);
  ASSERT_GE(t0, 0);
  EXPECT_LE(t1 - t0, 30) << "CPU ticks of an idle window";

  // One wheel step up over image point (400, 250) zooms in by 1.1 about the pointer: that point
  // stays under the pointer and (100, 50) moves 1.1 times as far from it.
  const auto [px, py] = en_pantalla(w, 512, 320, 400, 250);
  ASSERT_EQ(tk::run({"env", "DISPLAY=" + server_->display(), "xdotool", "mousemove", "--sync", std::to_string(px),
                     std::to_string(py), "click", "4"}),
            0);
  const auto [qx, qy] = en_pantalla(w, 512, 320, 100, 50);
  const int nx = int(std::lround(px + (qx - px) * 1.1)), ny = int(std::lround(py + (qy - py) * 1.1));
  const auto despues = esperar([&](const std::vector<std::uint8_t>& shot) {
    return distancia(pixel(shot, nx, ny), demo(100, 50)) <= 6;
  });
  EXPECT_LE(distancia(pixel(despues, nx, ny), demo(100, 50)), 6);
  EXPECT_LE(distancia(pixel(despues, px, py), demo(400, 250)), 6);
  EXPECT_GT(distancia(pixel(despues, qx, qy), demo(100, 50)), 6) << "the picture did not zoom";

  EXPECT_EQ(cerrar(w, app), 0);
}

// A garbage settings file and a malformed locale override: the window opens all the same, each
// file gives one line on standard error, and the first status line says so.
TEST_F(VentanaEditor, IgnoredSettingsAndOverrideFilesAreReportedOnce) {
#ifdef X_HELPER
  morvex::banco::DirTemporal config;
  const auto zett = config.ruta() / "zett";
  std::filesystem::create_directories(zett / "locales");
  std::ofstream(zett / "config.json") << "\x89PNG garbage {";
  std::ofstream(zett / "locales" / "es.ftl") << "morvex-gradient-demo-done = { $roto\n";
  auto e = env();
  for (auto& v : e)
    if (v.starts_with("XDG_CONFIG_HOME=")) v = "XDG_CONFIG_HOME=" + config.ruta().string();
  // Standard error joins the pipe the test reads.
  tk::Child app({"sh", "-c", "exec \"$0\" 2>&1", MORVEX_EXE}, e);
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  const auto shot = esperar([&](const auto& s) { return !(pixel(s, w.x + 590, w.y + 380) == Rgb{0, 0, 0}); });
  conservar(shot, "-avisos.png");
  tk::Child cierre({X_HELPER, "close", std::to_string(w.id)}, env());
  ASSERT_EQ(cierre.finish(), 0);
  std::vector<std::string> lineas;
  EXPECT_EQ(app.finish(&lineas), 0);
  std::size_t ajustes = 0, override_ = 0;
  for (const auto& l : lineas) {
    if (l.starts_with("morvex: zett-config: parse failed: \"" + (zett / "config.json").string() + "\": ")) ++ajustes;
    if (l.starts_with("morvex: override de 'es-PE' no parsea — se omite: ")) ++override_;
  }
  std::string todo;
  for (const auto& l : lineas) todo += l + "\n";
  EXPECT_EQ(ajustes, 1u) << todo;
  EXPECT_EQ(override_, 1u) << todo;
#endif
}

TEST_F(VentanaEditor, AnOpenedFileShowsItsPixels) {
  const std::filesystem::path foto = std::filesystem::path(TEST_DATA_DIR) / "foto.jpg";
  const auto img = platform::codecs::decode_file(foto);
  ASSERT_TRUE(img.has_value());
  tk::Child app({MORVEX_EXE, foto.string()}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  auto esperado = [&](unsigned u, unsigned v) {
    const std::uint8_t* p = &img->pixels[(std::size_t(v) * img->width + u) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  auto lejos = [&](const std::vector<std::uint8_t>& shot) {
    int peor = 0;
    for (unsigned v = 0; v < img->height; ++v)
      for (unsigned u = 0; u < img->width; ++u) {
        const auto [x, y] = en_pantalla(w, img->width, img->height, u, v);
        peor = std::max(peor, distancia(pixel(shot, x, y), esperado(u, v)));
      }
    return peor;
  };
  const auto shot = esperar([&](const auto& s) { return lejos(s) <= 4; });
  EXPECT_LE(lejos(shot), 4);
}


// The header's strip of the screen (below the menu titles' 30 rows, 28 rows high), and how
// many of two strips' pixels differ past the screen's rounding.
std::vector<Rgb> cabecera(const std::vector<std::uint8_t>& shot, const Ventana& w) {
  std::vector<Rgb> h;
  for (int y = 30; y < 58; ++y)
    for (int x = 0; x < 1180; ++x) h.push_back(pixel(shot, w.x + x, w.y + y));
  return h;
}
int diferentes(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += distancia(a[i], b[i]) > 8;
  return n;
}

// A FIFO the editor reads to its end before a held job goes on: opening its writing end (and
// closing it) ends the reader's wait; it can only be opened once the editor reads it.
struct Cerrojo {
  std::filesystem::path fifo;
  bool suelto = false;
  void soltar() {
    for (int i = 0; i < 200 && !suelto; ++i) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        ::close(fd);
        suelto = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  ~Cerrojo() { soltar(); }
};

// The start-up file's load held back (it first reads a FIFO to its end, which the test opens
// for writing only when it lets go): the window answers a key meanwhile (the tool changes in
// the header) and shows no picture until the load goes on, then the picture.
TEST_F(VentanaEditor, AKeyIsAnsweredWhileTheStartUpFileIsStillOpening) {
  morvex::banco::DirTemporal dir;
  const auto ruta = dir.ruta() / "foto.png";
  escribir_foto(ruta, 800, 600);
  const auto fifo = dir.ruta() / "cerrojo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Done whatever happens below, or the editor never ends.
  Cerrojo cerrojo{fifo};
  auto e = env();
  e.push_back("MORVEX_CERROJO_CARGA=" + fifo.string());
  tk::Child app = lanzar_al_dia({MORVEX_EXE, ruta.string()}, e);
  Salida salida(app);
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  const auto header = [&](const std::vector<std::uint8_t>& shot) { return cabecera(shot, w); };
  // The photograph's point (100, 300): red 100·255/800, green 300·255/600 (blue is a pattern
  // that resampling blurs).
  const auto [px, py] = en_pantalla(w, 800, 600, 100, 300);
  auto es_foto = [&](const std::vector<std::uint8_t>& s) {
    const Rgb p = pixel(s, px, py);
    return std::abs(p.r - 31) <= 10 && std::abs(p.g - 127) <= 10;
  };
  const std::vector<Rgb> negro(28 * 1180);
  esperar([&](const auto& s) { return diferentes(header(s), negro) > 1000; });
  al_dia(salida);
  const auto inicio = header(foto_quieta());
  ASSERT_EQ(xdotool({"key", "r"}), 0);  // the rectangle marquee
  const auto con_marco = esperar([&](const auto& s) { return diferentes(header(s), inicio) > 20; });
  conservar(con_marco, "-cargando.png");
  EXPECT_GT(diferentes(header(con_marco), inicio), 20) << "the key was not answered while the file was opening";
  EXPECT_FALSE(es_foto(con_marco)) << "the picture showed while its load was held";
  cerrojo.soltar();
  ASSERT_TRUE(cerrojo.suelto);
  const auto cargada = esperar(es_foto);
  conservar(cargada, "-cargada.png");
  EXPECT_TRUE(es_foto(cargada)) << "the picture never showed once its load went on";
  EXPECT_EQ(cerrar(w, app), 0);
}

// A quarter turn of a large picture held on its worker (it first reads a FIFO to its end): the
// window answers a key meanwhile (the tool changes in the header) and still shows the picture
// as it was; once the worker goes on, the picture turned. A second turn held while the window
// is closed: the editor waits for it and ends cleanly, as it does for an export.
TEST_F(VentanaEditor, AKeyIsAnsweredWhileTheCanvasTurnsOnItsWorker) {
  morvex::banco::DirTemporal dir;
  constexpr int W = 2400, H = 1800;  // over the size from which a turn goes to a worker
  const auto ruta = dir.ruta() / "foto.png";
  escribir_foto(ruta, W, H);
  const auto fifo = dir.ruta() / "cerrojo-giro";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto nuevo_cerrojo = [&] {
    auto c = std::make_unique<Cerrojo>();
    c->fifo = fifo;
    return c;
  };
  auto cerrojo = nuevo_cerrojo();
  auto e = env();
  e.push_back("MORVEX_CERROJO_GIRO=" + fifo.string());
  tk::Child app = lanzar_al_dia({MORVEX_EXE, ruta.string()}, e);
  Salida salida(app);
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  const auto header = [&](const std::vector<std::uint8_t>& shot) { return cabecera(shot, w); };
  // The photograph's point (300, 1200): red 300·255/2400, green 1200·255/1800; after a clockwise
  // turn it is the point (H − 1 − 1200, 300) of a picture H wide and W tall.
  const auto cerca = [&](const std::vector<std::uint8_t>& s, std::pair<int, int> p) {
    const Rgb c = pixel(s, p.first, p.second);
    return std::abs(c.r - 31) <= 10 && std::abs(c.g - 170) <= 10;
  };
  const auto antes = en_pantalla(w, W, H, 300, 1200), despues = en_pantalla(w, H, W, H - 1 - 1200, 300);
  conservar(esperar([&](const auto& s) { return cerca(s, antes); }), "-giro-antes.png");
  al_dia(salida);
  ASSERT_TRUE(cerca(foto_quieta(), antes)) << "the picture never showed";
  // Ver › Rotar horario from the keyboard: the bar opened on Archivo, three menus to the right,
  // then down past Acercar, Alejar and Restablecer vista.
  // The second time the pointer is still over Archivo: a move to where it already is would
  // leave `--sync` waiting for a motion that never comes (about 15 s).
  const auto girar = [&](bool mover) {
    std::vector<std::string> clic = {"click", "1"};
    if (mover) clic.insert(clic.begin(), {"mousemove", "--sync", std::to_string(w.x + 30), std::to_string(w.y + 15)});
    ASSERT_EQ(xdotool(clic), 0);
    al_dia(salida);
    for (const char* k : {"Right", "Right", "Right", "Down", "Down", "Down", "Down", "Return"})
      ASSERT_EQ(xdotool({"key", k}), 0);
    al_dia(salida);
  };
  girar(true);
  // The menu's closing frames, then the header before the key.
  const auto inicio = header(foto_quieta());
  ASSERT_EQ(xdotool({"key", "r"}), 0);  // the rectangle marquee
  const auto con_marco = esperar([&](const auto& s) { return diferentes(header(s), inicio) > 20; });
  conservar(con_marco, "-girando.png");
  EXPECT_GT(diferentes(header(con_marco), inicio), 20) << "the key was not answered while the canvas turned";
  EXPECT_TRUE(cerca(con_marco, antes)) << "the picture changed while its turn was held";
  cerrojo->soltar();
  ASSERT_TRUE(cerrojo->suelto);
  const auto girada = esperar([&](const auto& s) { return cerca(s, despues); });
  conservar(girada, "-girada.png");
  EXPECT_TRUE(cerca(girada, despues)) << "the turned picture never showed";

  // The second turn is held while the window closes.
  cerrojo = nuevo_cerrojo();
  girar(false);
#ifdef X_HELPER
  tk::Child cierre({X_HELPER, "close", std::to_string(w.id)}, env());
  EXPECT_EQ(cierre.finish(), 0);
#endif
  cerrojo->soltar();
  EXPECT_TRUE(cerrojo->suelto) << "the turn never started";
  EXPECT_EQ(app.finish(), 0);
}

// Alt held in the editor, released after the focus has gone to another window, must not stay
// held: a lasso dragged on coming back replaces the selection instead of subtracting from it.
// The header's status tells the two apart ("lazo · N px seleccionados" against "lazo · restó
// toda la selección"): the second lasso's header must equal the first's.
TEST_F(VentanaEditor, AnAltReleasedInAnotherWindowDoesNotStayHeld) {
  tk::Child app = lanzar_al_dia({MORVEX_EXE}, env());
  Salida salida(app);
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  const auto header = [&](const std::vector<std::uint8_t>& shot) { return cabecera(shot, w); };
  ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(w.id)}), 0);
  auto lazo = [&] {
    std::vector<std::string> a{"mousemove", "--sync", std::to_string(w.x + 420), std::to_string(w.y + 200),
                               "mousedown", "1"};
    for (auto [x, y] : {std::pair{520, 200}, {560, 260}, {560, 400}, {470, 420}, {420, 330}, {421, 210}})
      for (const auto& t : {std::string("mousemove"), std::string("--sync"), std::to_string(w.x + x), std::to_string(w.y + y)})
        a.push_back(t);
    a.insert(a.end(), {"mouseup", "1"});
    return xdotool(a);
  };
  const std::vector<Rgb> negro(28 * 1180);
  esperar([&](const auto& s) { return diferentes(header(s), negro) > 1000; });
  al_dia(salida);
  const auto inicio = header(foto_quieta());
  ASSERT_EQ(xdotool({"key", "l"}), 0);  // the free lasso
  const auto con_lazo = header(esperar([&](const auto& s) { return diferentes(header(s), inicio) > 20; }));
  ASSERT_EQ(lazo(), 0);
  const auto primero = header(esperar([&](const auto& s) { return diferentes(header(s), con_lazo) > 20; }));
  ASSERT_GT(diferentes(primero, con_lazo), 20) << "the first lasso changed nothing";
  ASSERT_EQ(xdotool({"key", "ctrl+z"}), 0);
  ASSERT_GT(diferentes(header(esperar([&](const auto& s) { return diferentes(header(s), primero) > 20; })), primero), 20);

  // Alt goes down here (the editor's key probe reports it) and up in another window, which then
  // gives the focus back: the release and the focus in one xdotool run, so the X server takes
  // them in that order.
  ASSERT_EQ(xdotool({"keydown", "alt"}), 0);
  ASSERT_TRUE(salida.siguiente("state=Pressed repeat=false logical=Named(Alt)")) << "the editor did not see Alt";
  {
    tk::VentanaX otra(server_->display(), 120, 40);
    ASSERT_TRUE(otra.ok());
    const auto [dpy, id] = otra.handles();
    (void)dpy;
    ASSERT_EQ(xdotool({"windowfocus", "--sync", std::to_string(id)}), 0);
    ASSERT_EQ(xdotool({"keyup", "alt", "windowfocus", "--sync", std::to_string(w.id)}), 0);
  }
  ASSERT_EQ(lazo(), 0);
  const auto shot = esperar([&](const auto& s) { return diferentes(header(s), primero) <= 8; });
  conservar(shot, "-alt.png");
  EXPECT_LE(diferentes(header(shot), primero), 8) << "the lasso after the focus came back did not replace the selection";
  EXPECT_EQ(cerrar(w, app), 0);
}

// Files dropped on the window through XDND (the runtime tests' small source) become layers:
// a PNG of the canvas's size on top, then an SVG above it (QUANDOR_KEEP_SHOT keeps the last
// screen, with the toast).
TEST_F(VentanaEditor, DroppedPngAndSvgBecomeLayers) {
#ifdef X_HELPER
  morvex::banco::DirTemporal dir;
  constexpr unsigned W = 64, H = 40;
  auto png = [&](const char* nombre, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
    auto bytes = platform::codecs::encode_png(px, W, H);
    std::ofstream(dir.ruta() / nombre, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                               std::streamsize(bytes->size()));
    return dir.ruta() / nombre;
  };
  const auto base = png("base.png", 255, 255, 255);
  const auto rojo = png("rojo.png", 255, 0, 0);
  const auto svg = dir.ruta() / "mitad.svg";
  std::ofstream(svg) << "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='40'>"
                        "<rect x='0' y='0' width='32' height='40' fill='#0000ff'/></svg>";

  tk::Child app({MORVEX_EXE, base.string()}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  auto en = [&](const std::vector<std::uint8_t>& shot, int u, int v) {
    const auto [x, y] = en_pantalla(w, W, H, u, v);
    return pixel(shot, x, y);
  };
  auto muestra = [&](Rgb izquierda, Rgb derecha) {
    return [=, &en](const std::vector<std::uint8_t>& shot) {
      return distancia(en(shot, 12, 20), izquierda) <= 4 && distancia(en(shot, 50, 20), derecha) <= 4;
    };
  };
  const Rgb blanco{255, 255, 255}, rojo_{255, 0, 0}, azul{0, 0, 255};
  ASSERT_TRUE(muestra(blanco, blanco)(esperar(muestra(blanco, blanco))));

  auto soltar = [&](const std::filesystem::path& ruta) {
    tk::Child d({X_HELPER, "drop", std::to_string(w.id), "file://" + ruta.string()}, env());
    return d.finish();
  };
  ASSERT_EQ(soltar(rojo), 0);
  const auto tras_png = esperar(muestra(rojo_, rojo_));
  EXPECT_TRUE(muestra(rojo_, rojo_)(tras_png)) << "the dropped PNG is not shown";
  ASSERT_EQ(soltar(svg), 0);
  const auto tras_svg = esperar(muestra(azul, rojo_));
  EXPECT_TRUE(muestra(azul, rojo_)(tras_svg)) << "the dropped SVG is not shown over the PNG";
  conservar(tras_svg, "");

  EXPECT_EQ(cerrar(w, app), 0);
#endif
}

}  // namespace
