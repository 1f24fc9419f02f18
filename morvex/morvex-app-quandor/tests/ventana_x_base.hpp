#pragma once
// What the editor's window tests share: an Xvfb of the suite's own, the environment the
// editor runs in, the X tools' output, screenshots polled until a condition holds, and the
// editor's window found once it is mapped.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codecs.hpp"
#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"

namespace morvex::prueba_x {

namespace tk = platform::testkit;

constexpr unsigned kPantallaW = 1280, kPantallaH = 800;  // the test server's screen

inline bool hay(const char* herramienta) {
  for (const char* d : {"/usr/bin/", "/usr/local/bin/"})
    if (std::filesystem::exists(std::string(d) + herramienta)) return true;
  return false;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Outside the screen: a colour no pixel has.
inline Rgb pixel(const std::vector<std::uint8_t>& shot, int x, int y) {
  if (x < 0 || y < 0 || unsigned(x) >= kPantallaW || unsigned(y) >= kPantallaH) return {-999, -999, -999};
  const std::uint8_t* p = &shot[(std::size_t(y) * kPantallaW + std::size_t(x)) * 3];
  return {p[0], p[1], p[2]};
}

// The shot as a PNG at the path QUANDOR_KEEP_SHOT names followed by the suffix, for review;
// nothing without the variable.
inline void conservar(const std::vector<std::uint8_t>& shot, const std::string& sufijo) {
  const char* keep = std::getenv("QUANDOR_KEEP_SHOT");
  if (!keep || shot.size() != std::size_t(kPantallaW) * kPantallaH * 3) return;
  std::vector<std::uint8_t> rgba;
  rgba.reserve(shot.size() / 3 * 4);
  for (std::size_t i = 0; i + 2 < shot.size(); i += 3) rgba.insert(rgba.end(), {shot[i], shot[i + 1], shot[i + 2], 255});
  const auto png = platform::codecs::encode_png(rgba, kPantallaW, kPantallaH);
  if (png)
    std::ofstream(std::string(keep) + sufijo, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

// A child's output read as it comes, on a thread of its own: a test waits for a line the child
// prints once it has done something, and the child never stalls on a full pipe.
class Salida {
 public:
  explicit Salida(tk::Child& c) : pid_(c.pid()), hilo_([this, &c] {
    std::string l;
    while (c.line(l)) {
      std::lock_guard g(m_);
      lineas_.push_back(l);
      cv_.notify_all();
    }
    std::lock_guard g(m_);
    fin_ = true;
    cv_.notify_all();
  }) {}
  // A child still running (a test that stopped early) is ended, so that its output ends too.
  ~Salida() {
    {
      std::lock_guard g(m_);
      if (!fin_ && pid_ > 0) kill(pid_, SIGKILL);
    }
    unir();
  }
  Salida(const Salida&) = delete;
  Salida& operator=(const Salida&) = delete;
  // Past the first line from index `desde` on that holds `texto`: its index plus one; none once
  // the output ended without one, or after two minutes (a child that no longer answers).
  std::optional<std::size_t> esperar(std::string_view texto, std::size_t desde) {
    std::unique_lock g(m_);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (std::size_t i = desde;; ++i) {
      if (!cv_.wait_until(g, limite, [&] { return i < lineas_.size() || fin_; })) return std::nullopt;
      if (i >= lineas_.size()) return std::nullopt;
      if (lineas_[i].find(texto) != std::string::npos) return i + 1;
    }
  }
  // The same past the lines looked through so far, which then end with the one found.
  std::optional<std::size_t> siguiente(std::string_view texto) {
    const auto i = esperar(texto, visto_);
    if (i) visto_ = *i;
    return i;
  }
  // Every line, once the output has ended (the child closed it or exited).
  std::vector<std::string> todas() {
    unir();
    std::lock_guard g(m_);
    return lineas_;
  }

 private:
  pid_t pid_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lineas_;
  bool fin_ = false;
  std::size_t visto_ = 0;
  std::thread hilo_;
  void unir() {
    if (hilo_.joinable()) hilo_.join();
  }
};

struct Ventana {
  unsigned long id = 0;
  int x = 0, y = 0;
};

// A W × H test photograph at `ruta`: smooth ramps with a fine pattern, so that any resampling
// or misplaced row shows.
inline void escribir_foto(const std::filesystem::path& ruta, std::uint32_t W, std::uint32_t H) {
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* p = &px[(std::size_t{y} * W + x) * 4];
      p[0] = std::uint8_t(x * 255 / W), p[1] = std::uint8_t(y * 255 / H), p[2] = std::uint8_t((x ^ y) & 0xFF), p[3] = 255;
    }
  const auto png = platform::codecs::encode_png(px, W, H);
  ASSERT_TRUE(png.has_value());
  std::ofstream(ruta, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

// The largest per-channel difference.
inline int distancia(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// Where the canvas view lies inside the 1180 × 720 window with the editor's start-up state: the
// menu titles (30) and the header (28) above it, the document rail (44 + its 300 drawer) at its
// left and the tool rail (44 + its 460 drawer) at its right.
constexpr int kLienzoX = 344, kLienzoY = 58, kLienzoW = 1180 - 344 - 504, kLienzoH = 720 - 58;

// The screen pixel showing image point (u, v)'s centre for an iw × ih image at zoom 1, kept
// off the image's edge rows and columns, which the background partly covers.
inline std::pair<int, int> en_pantalla(const Ventana& w, double iw, double ih, double u, double v) {
  const double s = std::min(kLienzoW / iw, kLienzoH / ih);
  const double x0 = w.x + kLienzoX + (kLienzoW - iw * s) / 2, y0 = w.y + kLienzoY + (kLienzoH - ih * s) / 2;
  auto dentro = [](double p, double a, double b) {
    return int(std::clamp(std::floor(p), std::ceil(a), std::floor(b) - 1));
  };
  return {dentro(x0 + (u + 0.5) * s, x0, x0 + iw * s), dentro(y0 + (v + 0.5) * s, y0, y0 + ih * s)};
}

class VentanaX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new tk::Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
#ifndef X_HELPER
    GTEST_SKIP() << "the X helper is not built";
#endif
    for (const char* h : {"xdotool", "xprop", "xwininfo", "import"})
      if (!hay(h)) GTEST_SKIP() << h << " is not installed";
  }
  std::vector<std::string> env() const {
    return {server_->env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LANG=es_PE.UTF-8", "LC_ALL", "LC_MESSAGES",
            "XDG_CONFIG_HOME=/nonexistent-morvex-test"};
  }
  // What an X tool prints, in a UTF-8 locale that exists everywhere.
  std::string salida(std::vector<std::string> args) const {
    auto e = env();
    e.push_back("LC_ALL=C.UTF-8");
    tk::Child c(std::move(args), e);
    std::string todo, l;
    while (c.line(l)) todo += l + "\n";
    c.finish();
    return todo;
  }
  int xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    tk::Child c(std::move(args), env());
    return c.finish();
  }
  // The editor's window once it is mapped (xdotool waits for it).
  Ventana buscar() const {
    Ventana v;
    std::istringstream(salida({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^morvex"})) >> v.id;
    if (!v.id) return v;
    std::istringstream info(salida({"xwininfo", "-id", std::to_string(v.id)}));
    for (std::string l; std::getline(info, l);) {
      if (auto p = l.find("Absolute upper-left X:"); p != std::string::npos) v.x = std::stoi(l.substr(p + 22));
      if (auto p = l.find("Absolute upper-left Y:"); p != std::string::npos) v.y = std::stoi(l.substr(p + 22));
    }
    return v;
  }
  // The window manager's close request, as a close button sends it, then the editor's exit
  // status (-100 when the request could not be sent).
  int cerrar(const Ventana& v, tk::Child& app) const {
#ifdef X_HELPER
    tk::Child c({X_HELPER, "close", std::to_string(v.id)}, env());
    if (c.finish() != 0) return -100;
#else
    (void)v;
#endif
    return app.finish();
  }
  std::vector<std::uint8_t> foto() const { return tk::screenshot(server_->display(), kPantallaW, kPantallaH); }

  // What the editor must print for `al_dia`: the key probe and a profile line every two frames.
  static std::vector<std::string> env_al_dia() { return {"QUANDOR_DEBUG_KEY=1", "QUANDOR_PERF=2"}; }
  // Taps a key and waits for the key probe's line for its release: every event sent before the
  // tap has been handled, and a frame any of them asked for has been drawn (a frame follows the
  // batch of events that asks for it, before the next batch). Pause is a key the editor does not
  // answer, even in the middle of a stroke. Past that line in the output.
  std::optional<std::size_t> tocar(Salida& salida, const char* tecla, const char* nombre) const {
    xdotool({"key", tecla});
    const auto i = salida.siguiente(std::string("state=Released repeat=false logical=Named(") + nombre + ")");
    if (!i) ADD_FAILURE() << "the editor did not report the " << tecla << " key";
    return i;
  }
  // Once the editor has handled every event sent so far and drawn a frame after them (with
  // `env_al_dia`): two Shift taps (a flag that neither the brush nor a menu shows; each release
  // asks for a frame), so that two frames at least follow the first release, one of which the
  // profile reports.
  void al_dia(Salida& salida) const {
    const auto soltada = tocar(salida, "shift", "Shift");
    tocar(salida, "shift", "Shift");
    if (!soltada || !salida.esperar("[quandor-perf]", *soltada)) ADD_FAILURE() << "no frame after the events sent";
  }
  // The window's `w` × `h` pixels once the screen is still: two screenshots in a row alike. A
  // still screen alone proves nothing (an editor held up by a busy machine is still too): this
  // waits, after `al_dia`, only for the X server to show the frame; `conservar_como` names the
  // kept shot.
  std::vector<Rgb> quieta(const Ventana& v, int w, int h, const std::string& conservar_como) const {
    auto ventana = [&](const std::vector<std::uint8_t>& s) {
      std::vector<Rgb> out;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(pixel(s, v.x + x, v.y + y));
      return out;
    };
    std::vector<Rgb> antes;
    // Polled until two shots a quarter of a second apart are alike (the first one at once),
    // for two minutes at most: the last one then.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (bool primera = true; std::chrono::steady_clock::now() < limite; primera = false) {
      if (!primera) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const auto s = foto();
      if (s.size() != std::size_t(kPantallaW) * kPantallaH * 3) continue;
      auto ahora = ventana(s);
      const bool negra = std::all_of(ahora.begin(), ahora.end(), [](Rgb p) { return p.r + p.g + p.b == 0; });
      if (!negra && ahora == antes) {
        conservar(s, conservar_como);
        return ahora;
      }
      antes = std::move(ahora);
    }
    return antes;
  }
  // The whole screen once it is still: two screenshots in a row alike (after `al_dia`, so that
  // the editor has drawn what it was sent). Each screenshot is a poll of that condition; past
  // two minutes of a screen that never settles, the last one.
  std::vector<std::uint8_t> foto_quieta() const {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::vector<std::uint8_t> antes = foto();
    while (std::chrono::steady_clock::now() < limite) {
      auto s = foto();
      if (s.size() == std::size_t(kPantallaW) * kPantallaH * 3 && s == antes) return s;
      antes = std::move(s);
    }
    return antes;
  }
  // The editor with `args` and what `al_dia` needs on, its standard error merged into the
  // output a `Salida` reads.
  tk::Child lanzar_al_dia(std::vector<std::string> args, std::vector<std::string> e) const {
    for (auto& x : env_al_dia()) e.push_back(x);
    args.insert(args.begin(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    return tk::Child(std::move(args), std::move(e));
  }
  // Screenshots until `listo` holds (the first frames are still on their way through
  // lavapipe's X11 copy), for two minutes at most; the last one either way.
  template <class F>
  std::vector<std::uint8_t> esperar(F listo) const {
    std::vector<std::uint8_t> s;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < limite) {
      s = foto();
      if (s.size() == std::size_t(kPantallaW) * kPantallaH * 3 && listo(s)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return s;
  }
  // Screenshots until the canvas shows a picture: the start-up file opens on a worker, and until
  // its document arrives the canvas view holds only a centred notice on its background, which
  // the first frames already show. The point near the canvas's left edge on its middle row is
  // that background then and the picture's once it shows (for a picture at least half as wide
  // as tall, whose left edge is not the background's colour).
  std::vector<std::uint8_t> esperar_documento(const Ventana& w) const {
    return esperar([&](const std::vector<std::uint8_t>& s) {
      const Rgb fondo = pixel(s, w.x + kLienzoX + 3, w.y + kLienzoY + 3);
      const Rgb borde = pixel(s, w.x + kLienzoX + 20, w.y + kLienzoY + kLienzoH / 2);
      return !(fondo == Rgb{0, 0, 0}) && distancia(fondo, borde) > 12;
    });
  }
  inline static tk::Xvfb* server_ = nullptr;
};

}  // namespace morvex::prueba_x
