// The editor end to end in its window, as a user drives it: a file opened from the command
// line, a brush stroke, undo and redo, an export read back by another program's decoder, and
// closing. Screens are compared with committed references (tests/data/escenario) within a
// tolerance; on a mismatch the screen and a difference image are kept beside the test binary.
// MORVEX_REGENERAR_REFERENCIAS=1 writes the references instead (tests/data/escenario/regenerar.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "banco.hpp"
#include "platform/codecs.hpp"
#include "ventana_x_base.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex::prueba_x;

const fs::path kDatos = fs::path(TEST_DATA_DIR) / "escenario";

// A box of the window, in window pixels.
struct Recorte {
  int x = 0, y = 0, w = 0, h = 0;
};
// The canvas view with the start-up state (menu titles and header above it, the two rails with
// their open drawers beside it).
constexpr Recorte kLienzo{kLienzoX, kLienzoY, kLienzoW, kLienzoH};

// The box's RGB bytes out of a screenshot (pixels off the screen are black).
std::vector<std::uint8_t> recortar(const std::vector<std::uint8_t>& shot, const Ventana& v, Recorte r) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(r.w) * std::size_t(r.h) * 3);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const Rgb p = pixel(shot, v.x + r.x + x, v.y + r.y + y);
      const bool fuera = p.r < 0;
      out.insert(out.end(), {std::uint8_t(fuera ? 0 : p.r), std::uint8_t(fuera ? 0 : p.g), std::uint8_t(fuera ? 0 : p.b)});
    }
  return out;
}

bool escribir_png(const fs::path& ruta, const std::vector<std::uint8_t>& rgb, int w, int h) {
  std::vector<std::uint8_t> rgba;
  rgba.reserve(rgb.size() / 3 * 4);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  const auto png = platform::codecs::encode_png(rgba, std::uint32_t(w), std::uint32_t(h));
  if (!png) return false;
  std::ofstream f(ruta, std::ios::binary);
  f.write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  return bool(f);
}

// Two pictures of one box agree when at most this share of their pixels differ by more than
// the per-channel tolerance: text and edges may move by a pixel between the GPU and the CPU
// compositor or between library versions, a stroke or a layer in the wrong place may not.
constexpr int kTolCanal = 24;
constexpr double kShareMax = 0.004;

struct Diferencia {
  std::size_t distintos = 0, total = 0;
  std::vector<std::uint8_t> imagen;  // RGB: red where a pixel differs, the reference dimmed elsewhere
};

Diferencia comparar(const std::vector<std::uint8_t>& ref, const std::vector<std::uint8_t>& shot) {
  Diferencia d;
  d.total = ref.size() / 3;
  d.imagen.resize(ref.size());
  for (std::size_t i = 0; i + 2 < ref.size(); i += 3) {
    int peor = 0;
    for (int c = 0; c < 3; ++c) peor = std::max(peor, std::abs(int(ref[i + c]) - int(shot[i + c])));
    const bool distinto = peor > kTolCanal;
    d.distintos += distinto;
    for (int c = 0; c < 3; ++c) d.imagen[i + c] = distinto ? (c == 0 ? 255 : 0) : std::uint8_t(ref[i + c] / 3);
  }
  return d;
}

// The whole screen for review, at the path QUANDOR_KEEP_SHOT names followed by "-<nombre>.png".
void guardar_pantalla(const std::vector<std::uint8_t>& shot, const std::string& nombre) {
  if (const char* k = std::getenv("QUANDOR_KEEP_SHOT"); k && shot.size() == std::size_t(kPantallaW) * kPantallaH * 3)
    escribir_png(std::string(k) + "-" + nombre + ".png", shot, int(kPantallaW), int(kPantallaH));
}

bool regenerando() {
  const char* v = std::getenv("MORVEX_REGENERAR_REFERENCIAS");
  return v && *v && std::string(v) != "0";
}

// The box of the screen against the reference `nombre`.png; in regeneration mode it becomes
// the reference.
::testing::AssertionResult como_referencia(const std::string& nombre, const std::vector<std::uint8_t>& shot,
                                           const Ventana& v, Recorte r) {
  const auto caja = recortar(shot, v, r);
  const fs::path ruta_ref = kDatos / (nombre + ".png");
  if (regenerando()) {
    if (!escribir_png(ruta_ref, caja, r.w, r.h)) return ::testing::AssertionFailure() << "cannot write " << ruta_ref;
    return ::testing::AssertionSuccess();
  }
  const auto ref = platform::codecs::decode_file(ruta_ref);
  if (!ref) return ::testing::AssertionFailure() << "no reference " << ruta_ref << " (tests/data/escenario/regenerar.sh)";
  if (ref->width != unsigned(r.w) || ref->height != unsigned(r.h))
    return ::testing::AssertionFailure() << nombre << ": the reference is " << ref->width << "×" << ref->height
                                         << ", the box " << r.w << "×" << r.h;
  std::vector<std::uint8_t> ref_rgb;
  for (std::size_t i = 0; i + 3 < ref->pixels.size(); i += 4)
    ref_rgb.insert(ref_rgb.end(), {ref->pixels[i], ref->pixels[i + 1], ref->pixels[i + 2]});
  const auto d = comparar(ref_rgb, caja);
  if (double(d.distintos) <= kShareMax * double(d.total)) return ::testing::AssertionSuccess();
  const fs::path fallos = fs::path(TEST_BINARY_DIR) / "escenario-fallos";
  fs::create_directories(fallos);
  escribir_png(fallos / (nombre + "-pantalla.png"), caja, r.w, r.h);
  escribir_png(fallos / (nombre + "-diferencia.png"), d.imagen, r.w, r.h);
  return ::testing::AssertionFailure() << nombre << ": " << d.distintos << " of " << d.total
                                       << " pixels differ from the reference; screen and difference in " << fallos;
}

// Whether the box already looks as the reference does (nothing written; true when there is no
// reference to look like, for `como_referencia` to say why).
bool parecido_a_referencia(const std::string& nombre, const std::vector<std::uint8_t>& shot, const Ventana& v,
                           Recorte r) {
  if (regenerando()) return true;
  const auto ref = platform::codecs::decode_file(kDatos / (nombre + ".png"));
  if (!ref || ref->width != unsigned(r.w) || ref->height != unsigned(r.h)) return true;
  std::vector<std::uint8_t> ref_rgb;
  for (std::size_t i = 0; i + 3 < ref->pixels.size(); i += 4)
    ref_rgb.insert(ref_rgb.end(), {ref->pixels[i], ref->pixels[i + 1], ref->pixels[i + 2]});
  const auto d = comparar(ref_rgb, recortar(shot, v, r));
  return double(d.distintos) <= kShareMax * double(d.total);
}

// What Pillow reads in a PNG: its size, then the RGBA values at the given points.
struct Leido {
  int w = 0, h = 0;
  std::vector<Rgb> puntos;
  std::vector<int> alfa;
  std::string error;
};

Leido leer_con_pillow(const fs::path& png, const std::vector<std::pair<int, int>>& puntos) {
  std::vector<std::string> args = {
      "/usr/bin/python3", "-c",
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGBA')\n"
      "print(im.size[0], im.size[1])\n"
      "for a in sys.argv[2:]:\n"
      "    x, y = map(int, a.split(','))\n"
      "    print(*im.getpixel((x, y)))\n",
      png.string()};
  for (auto [x, y] : puntos) args.push_back(std::to_string(x) + "," + std::to_string(y));
  tk::Child c(std::move(args), {"LC_ALL=C.UTF-8"});
  Leido l;
  std::string linea;
  if (!c.line(linea)) l.error = "Pillow printed nothing (python3-pil, from scripts/setup, is needed)";
  std::istringstream(linea) >> l.w >> l.h;
  while (c.line(linea)) {
    Rgb p;
    int a = -1;
    std::istringstream(linea) >> p.r >> p.g >> p.b >> a;
    l.puntos.push_back(p);
    l.alfa.push_back(a);
  }
  if (c.finish() != 0 && l.error.empty()) l.error = "Pillow could not read " + png.string();
  return l;
}

// The files of the working directory whose names begin with the export prefix and end in `ext`.
std::vector<fs::path> exportados(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.starts_with("morvex-export-") && e.path().extension() == ext) out.push_back(e.path());
  }
  return out;
}

class Escenario : public VentanaX {
 protected:
  // The editor's environment: the test server, the Peruvian Spanish locale, an empty runtime
  // directory (no daemon answers there) and no settings of the user's.
  std::vector<std::string> entorno() const {
    auto e = env();
    e.push_back("XDG_RUNTIME_DIR=" + runtime_.ruta().string());
    return e;
  }
  // The editor started in the working directory.
  std::unique_ptr<tk::Child> abrir(std::vector<std::string> args) {
    args.insert(args.begin(), MORVEX_EXE);
    const auto antes = fs::current_path();
    fs::current_path(trabajo_.ruta());
    auto c = std::make_unique<tk::Child>(std::move(args), entorno());
    fs::current_path(antes);
    return c;
  }
  // The same with what `al_dia` needs on; its output must be read (a `Salida`).
  std::unique_ptr<tk::Child> abrir_al_dia(std::vector<std::string> args) {
    args.insert(args.begin(), MORVEX_EXE);
    const auto antes = fs::current_path();
    fs::current_path(trabajo_.ruta());
    auto e = entorno();
    for (auto& x : env_al_dia()) e.push_back(x);
    args.insert(args.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    auto c = std::make_unique<tk::Child>(std::move(args), e);
    fs::current_path(antes);
    return c;
  }
  int tecla(const std::string& k) const { return xdotool({"key", "--clearmodifiers", k}); }
  // Screens until `listo` holds and two in a row show the same box (the frame has settled).
  template <class F>
  std::vector<std::uint8_t> quieto(const Ventana& v, Recorte r, F listo) const {
    std::vector<std::uint8_t> previo;
    return esperar([&](const std::vector<std::uint8_t>& s) {
      if (!listo(s)) return false;
      auto caja = recortar(s, v, r);
      const bool igual = caja == previo;
      previo = std::move(caja);
      return igual;
    });
  }
  void abrir_de_nuevo_por_el_riel(const Ventana& w, const std::vector<std::uint8_t>& antes);
  morvex::banco::DirTemporal trabajo_, runtime_;
};

// The document rail's column of teeth (one per open document, then "+"), its "+" button, and
// the picker's panel (the window less 120 px on each side and 80 px at the top).
constexpr Recorte kRielDocs{300, kLienzoY, 44, 200};
constexpr struct {
  int x, y;
} kMas{322, 113};
constexpr Recorte kPicker{120, 80, 1180 - 240, 720 - 80};
// The tool rail's shapes tooth (the fourth) and the open tooth's panel.
constexpr struct {
  int x, y;
} kDienteFormas{698, 205};
constexpr Recorte kPanelDerecho{720, kLienzoY, 460, 720 - kLienzoY};
constexpr struct {
  int x, y;
} kBotonRelleno{756, 260};
// The layers panel and the history in the document drawer.
constexpr Recorte kCajonCapas{4, kLienzoY, 292, 420};

// The fixture: 64 × 48, the left half (200, 60, 40), the right half (40, 90, 200).
constexpr int kFotoW = 64, kFotoH = 48;
constexpr Rgb kIzquierda{200, 60, 40}, kDerecha{40, 90, 200}, kGris{128, 128, 128};

TEST_F(Escenario, FotoTrazoDeshacerRehacerExportarYCerrar) {
  fs::copy_file(kDatos / "foto.png", trabajo_.ruta() / "foto.png");
  auto app = abrir_al_dia({"foto.png"});
  Salida registro(*app);
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u) << "no window titled morvex";
  EXPECT_NE(salida({"xprop", "-id", std::to_string(w.id), "_NET_WM_NAME"})
                .find("\"morvex · editor de imágenes por capas\""),
            std::string::npos);
  auto en = [&](const std::vector<std::uint8_t>& s, int u, int v) {
    const auto [x, y] = en_pantalla(w, kFotoW, kFotoH, u, v);
    return pixel(s, x, y);
  };
  // The stroke runs along row 24 from column 6 to column 58; these points lie on it, the others
  // well off it.
  const std::vector<std::pair<int, int>> en_trazo = {{10, 24}, {31, 24}, {54, 24}};
  auto sin_trazo = [&](const std::vector<std::uint8_t>& s) {
    return distancia(en(s, 10, 24), kIzquierda) <= 6 && distancia(en(s, 54, 24), kDerecha) <= 6 &&
           distancia(en(s, 4, 4), kIzquierda) <= 6 && distancia(en(s, 60, 44), kDerecha) <= 6;
  };
  auto con_trazo = [&](const std::vector<std::uint8_t>& s) {
    for (auto [u, v] : en_trazo)
      if (distancia(en(s, u, v), kGris) > 6) return false;
    return distancia(en(s, 4, 4), kIzquierda) <= 6 && distancia(en(s, 60, 44), kDerecha) <= 6;
  };

  // 1. The file's pixels in the canvas.
  const auto inicio = quieto(w, kLienzo, sin_trazo);
  ASSERT_TRUE(sin_trazo(inicio)) << "the opened file is not shown";
  guardar_pantalla(inicio, "1-foto");
  EXPECT_TRUE(como_referencia("1-foto", inicio, w, kLienzo));

  // 2. The brush, a press, moves and a release: grey along the path.
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + 500), std::to_string(w.y + 20)}), 0);
  ASSERT_EQ(tecla("p"), 0);
  {
    std::vector<std::string> gesto;
    auto a = [&](int u) {
      const auto [x, y] = en_pantalla(w, kFotoW, kFotoH, u, 24);
      return std::vector<std::string>{"mousemove", "--sync", std::to_string(x), std::to_string(y), "sleep", "0.05"};
    };
    gesto = a(6);
    gesto.insert(gesto.end(), {"mousedown", "1", "sleep", "0.1"});
    for (int u = 10; u <= 58; u += 4) {
      auto paso = a(u);
      gesto.insert(gesto.end(), paso.begin(), paso.end());
    }
    gesto.insert(gesto.end(), {"mouseup", "1"});
    ASSERT_EQ(xdotool(gesto), 0);
  }
  const auto trazo = quieto(w, kLienzo, con_trazo);
  for (auto [u, v] : en_trazo) {
    const Rgb p = en(trazo, u, v);
    EXPECT_LE(distancia(p, kGris), 6) << "image point " << u << "," << v << " shows " << p.r << " " << p.g << " " << p.b;
  }
  guardar_pantalla(trazo, "2-trazo");
  EXPECT_TRUE(como_referencia("2-trazo", trazo, w, kLienzo));

  // 3. Undo: the canvas as before the stroke; redo: the stroke again.
  ASSERT_EQ(tecla("ctrl+z"), 0);
  const auto deshecho = quieto(w, kLienzo, sin_trazo);
  EXPECT_TRUE(sin_trazo(deshecho)) << "Ctrl+Z left the stroke";
  EXPECT_EQ(recortar(deshecho, w, kLienzo).size(), recortar(inicio, w, kLienzo).size());
  {
    const auto d = comparar(recortar(inicio, w, kLienzo), recortar(deshecho, w, kLienzo));
    EXPECT_LE(double(d.distintos), kShareMax * double(d.total)) << "after Ctrl+Z the canvas differs from before the stroke";
  }
  ASSERT_EQ(tecla("ctrl+shift+z"), 0);
  const auto rehecho = quieto(w, kLienzo, con_trazo);
  EXPECT_TRUE(con_trazo(rehecho)) << "Ctrl+Shift+Z did not bring the stroke back";
  {
    const auto d = comparar(recortar(trazo, w, kLienzo), recortar(rehecho, w, kLienzo));
    EXPECT_LE(double(d.distintos), kShareMax * double(d.total)) << "after Ctrl+Shift+Z the canvas differs from the stroke";
  }

  // 5. Ctrl+S: one PNG export in the working directory, read by Pillow: the canvas's size, the
  // file's colours off the stroke and the brush's grey on it.
  ASSERT_EQ(tecla("ctrl+s"), 0);
  std::vector<fs::path> pngs;
  for (int i = 0; i < 150 && pngs.empty(); ++i) {
    pngs = exportados(trabajo_.ruta(), ".png");
    if (pngs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Every event sent so far handled (a second export would have started by then).
  al_dia(registro);
  pngs = exportados(trabajo_.ruta(), ".png");
  ASSERT_EQ(pngs.size(), 1u) << "Ctrl+S should write one morvex-export-<seconds>.png";
  {
    const std::string n = pngs[0].filename().string();
    const std::string segundos = n.substr(14, n.size() - 14 - 4);
    EXPECT_FALSE(segundos.empty());
    EXPECT_TRUE(std::all_of(segundos.begin(), segundos.end(), [](char c) { return c >= '0' && c <= '9'; })) << n;
  }
  struct Punto {
    int x, y;
    Rgb esperado;
  };
  const Punto puntos[] = {{4, 4, kIzquierda}, {60, 44, kDerecha}, {10, 24, kGris}, {31, 24, kGris}, {54, 24, kGris},
                          {31, 4, kIzquierda}, {32, 44, kDerecha}};
  std::vector<std::pair<int, int>> xy;
  for (const auto& p : puntos) xy.emplace_back(p.x, p.y);
  const Leido l = leer_con_pillow(pngs[0], xy);
  ASSERT_TRUE(l.error.empty()) << l.error;
  EXPECT_EQ(l.w, kFotoW);
  EXPECT_EQ(l.h, kFotoH);
  ASSERT_EQ(l.puntos.size(), std::size(puntos));
  for (std::size_t i = 0; i < std::size(puntos); ++i) {
    EXPECT_EQ(l.puntos[i], puntos[i].esperado) << "export pixel " << puntos[i].x << "," << puntos[i].y << ": "
                                               << l.puntos[i].r << " " << l.puntos[i].g << " " << l.puntos[i].b;
    EXPECT_EQ(l.alfa[i], 255);
  }

  // 4. The eyedropper takes the file's left colour, a fill layer of it comes from the shapes
  // tooth, then "Capa → Ajuste: Invertir" from the menu bar: the inverted fill, far from the
  // fill itself, over the whole canvas, both new layers in the layers panel.
  ASSERT_EQ(tecla("i"), 0);
  {
    const auto [x, y] = en_pantalla(w, kFotoW, kFotoH, 4, 4);
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}), 0);
  }
  al_dia(registro);
  const auto gotero = quieto(w, kPanelDerecho, [](const std::vector<std::uint8_t>&) { return true; });
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + kDienteFormas.x), std::to_string(w.y + kDienteFormas.y),
                     "click", "1"}),
            0);
  const auto formas = quieto(w, kPanelDerecho, [&](const std::vector<std::uint8_t>& s) {
    return recortar(s, w, kPanelDerecho) != recortar(gotero, w, kPanelDerecho);
  });
  guardar_pantalla(formas, "4-formas");
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + kBotonRelleno.x), std::to_string(w.y + kBotonRelleno.y),
                     "click", "1"}),
            0);
  auto uniforme = [&](Rgb c) {
    return [&, c](const std::vector<std::uint8_t>& s) {
      return distancia(en(s, 4, 4), c) <= 6 && distancia(en(s, 60, 44), c) <= 6 && distancia(en(s, 31, 24), c) <= 6;
    };
  };
  const auto relleno = quieto(w, kLienzo, uniforme(kIzquierda));
  EXPECT_TRUE(uniforme(kIzquierda)(relleno)) << "no fill layer of the picked colour over the canvas";
  // The Capa menu from its title; Up from no highlighted entry is its last entry, "Ajuste: Invertir".
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + 158), std::to_string(w.y + 15), "click", "1"}), 0);
  ASSERT_EQ(tecla("Up"), 0);
  al_dia(registro);
  guardar_pantalla(foto_quieta(), "4-menu-capa");
  ASSERT_EQ(tecla("Return"), 0);
  const Rgb invertido{255 - kIzquierda.r, 255 - kIzquierda.g, 255 - kIzquierda.b};
  const auto ajuste = quieto(w, kCajonCapas, uniforme(invertido));
  guardar_pantalla(ajuste, "4-invertido");
  EXPECT_TRUE(uniforme(invertido)(ajuste)) << "the canvas does not show the inverted fill";
  EXPECT_TRUE(como_referencia("4-invertido", ajuste, w, kLienzo));
  EXPECT_TRUE(como_referencia("4-capas", ajuste, w, kCajonCapas)) << "the layers panel";

  // 7. The window's close: status 0.
  EXPECT_EQ(cerrar(w, *app), 0);
}

// The SVG once more as a new document: the document rail's "+" opens the picker, which lists the
// working directory's png, jpg, jpeg and svg files only; the query picks the SVG, Enter opens it.
void Escenario::abrir_de_nuevo_por_el_riel(const Ventana& w, const std::vector<std::uint8_t>& antes) {
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + kMas.x), std::to_string(w.y + kMas.y), "click", "1"}), 0);
  const auto picker = quieto(w, kPicker, [&](const std::vector<std::uint8_t>& s) {
    return recortar(s, w, kPicker) != recortar(antes, w, kPicker);
  });
  guardar_pantalla(picker, "6-picker");
  EXPECT_TRUE(como_referencia("6-picker", picker, w, kPicker));
  ASSERT_EQ(xdotool({"type", "--delay", "60", "desenfoque"}), 0);
  ASSERT_EQ(tecla("Return"), 0);
  const auto dos = quieto(w, kRielDocs, [&](const std::vector<std::uint8_t>& s) {
    return recortar(s, w, kRielDocs) != recortar(antes, w, kRielDocs) &&
           recortar(s, w, kPicker) != recortar(picker, w, kPicker);
  });
  guardar_pantalla(dos, "6-dos-documentos");
  EXPECT_TRUE(como_referencia("6-svg", dos, w, kLienzo)) << "the new document does not show the SVG";
  EXPECT_TRUE(como_referencia("6-riel", dos, w, kRielDocs));
}

// 6. Files of other programs opened from the command line: a PSD written by GIMP (groups,
// blend modes, partial opacity) and an SVG whose group carries a blur filter.
TEST_F(Escenario, PsdDeOtroProgramaYSvgConFiltroDesdeLaLineaDeOrdenes) {
  struct Caso {
    const char* referencia;
    fs::path archivo;
  };
  const fs::path raiz = MORVEX_SOURCE_DIR;
  const Caso casos[] = {
      {"6-psd", raiz / "platform/psd/tests/data/gimp.psd"},
      {"6-svg", fs::path(TEST_DATA_DIR) / "efectos/grupo_desenfoque.svg"},
  };
  // What the picker may list beside them: a PNG; not a WebP, a PSD or a hidden folder's image.
  fs::copy_file(kDatos / "foto.png", trabajo_.ruta() / "foto.png");
  fs::create_directory(trabajo_.ruta() / ".oculta");
  fs::copy_file(kDatos / "foto.png", trabajo_.ruta() / ".oculta" / "escondida.png");
  std::ofstream(trabajo_.ruta() / "nota.webp") << "x";
  for (const auto& c : casos) {
    SCOPED_TRACE(c.archivo.string());
    const fs::path copia = trabajo_.ruta() / c.archivo.filename();
    fs::copy_file(c.archivo, copia, fs::copy_options::overwrite_existing);
    auto app = abrir({copia.filename().string()});
    const Ventana w = buscar();
    ASSERT_NE(w.id, 0u);
    // The canvas no longer shows the clear colour of an empty window in its middle, and the
    // document has arrived from the worker that opens it (the notice before it is as still).
    const auto shot = quieto(w, kLienzo, [&](const std::vector<std::uint8_t>& s) {
      return !(pixel(s, w.x + kLienzoX + kLienzoW / 2, w.y + kLienzoY + kLienzoH / 2) == Rgb{0, 0, 0}) &&
             parecido_a_referencia(c.referencia, s, w, kLienzo);
    });
    guardar_pantalla(shot, c.referencia);
    EXPECT_TRUE(como_referencia(c.referencia, shot, w, kLienzo));
    if (c.archivo.extension() == ".svg") abrir_de_nuevo_por_el_riel(w, shot);
    EXPECT_EQ(cerrar(w, *app), 0);
  }
}

}  // namespace
