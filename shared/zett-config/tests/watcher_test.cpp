// The settings watcher: which changes reload, the 200 ms debounce, the drift pacing and dropping.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "comun.hpp"
#include "vigilante.hpp"
#include "zett_config/watcher.hpp"

using namespace zett_config;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the settings watcher against real files and its loop against injected sources. A change to
// config.json or context.json signals the loop's thread, which waits for quiet, reloads the merged
// settings and hands them to the callback; between changes the same thread wakes to advance the
// theme drift. Llamadas gathers those calls under a lock so the test thread can wait for them.
// Drift makes calls of its own, so tests that count file reloads start with theme_drift false.
constexpr const char* kQuieto = R"({"theme_drift": false})";

// The callback runs on the watcher's thread while the test waits on its own, so m guards both
// vectors. The callback captures this, so the object must stay in place for as long as a call can
// come.
struct Llamadas {
  std::mutex m;
  std::condition_variable cv;
  std::vector<ZettConfig> registros;
  std::vector<std::chrono::steady_clock::time_point> cuando;

  Callback callback() {
    return [this](ZettConfig c) {
      std::lock_guard l(m);
      registros.push_back(std::move(c));
      cuando.push_back(std::chrono::steady_clock::now());
      cv.notify_all();
    };
  }
  // Here n is the total since the object was made, not the number of new calls. The predicate
  // accepts calls that came before the wait and ignores spurious wake-ups; false means the limit
  // ran out.
  bool esperar(std::size_t n, std::chrono::milliseconds limite = 5000ms) {
    std::unique_lock l(m);
    return cv.wait_for(l, limite, [&] { return registros.size() >= n; });
  }
  std::size_t cuantas() {
    std::lock_guard l(m);
    return registros.size();
  }
  // Needs at least one recorded call, because back() on an empty vector is undefined; the tests
  // wait with esperar first.
  ZettConfig ultimo() {
    std::lock_guard l(m);
    return registros.back();
  }
};

TEST(Watcher, ABurstOfWritesGivesOneReloadAfterTheLastOne) {
  prueba::Casa casa;
  casa.escribir("config.json", kQuieto);
  Llamadas ll;
  auto w = ConfigWatcher::spawn(ll.callback(), casa.env());
  ASSERT_TRUE(w) << w.error().mensaje();
  std::chrono::steady_clock::time_point ultima_escritura;
  std::chrono::steady_clock::duration mayor_hueco{};
  for (const char* lang : {"a", "b", "c"}) {
    casa.escribir("config.json", std::string(R"({"theme_drift": false, "lang": ")") + lang + "\"}");
    auto ahora = std::chrono::steady_clock::now();
    if (lang[0] != 'a') mayor_hueco = std::max(mayor_hueco, ahora - ultima_escritura);
    // This time is taken after the write returns, a little later than the change itself, so the
    // final check allows 190 ms instead of 200.
    ultima_escritura = ahora;
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(ll.esperar(1));
  // Twice the quiet period gives an unwanted second reload time to show before the count is taken.
  std::this_thread::sleep_for(400ms);
  // On a machine so loaded that the writes lay 200 ms apart, each was its own burst.
  if (mayor_hueco < 150ms) {
    EXPECT_EQ(ll.cuantas(), 1u);
  }
  EXPECT_EQ(ll.ultimo().lang, "c");
  // The debounce waits for 200 ms of quiet after the last change it saw.
  EXPECT_GE(ll.cuando.back() - ultima_escritura, 190ms);
}

TEST(Watcher, OnlyTheTwoLayerFilesCount) {
  prueba::Casa casa;
  casa.escribir("config.json", kQuieto);
  fs::create_directories(casa.zett / "locales");
  Llamadas ll;
  auto w = ConfigWatcher::spawn(ll.callback(), casa.env());
  ASSERT_TRUE(w);
  // None of these may start a reload: the credentials, an unrelated file, one in a subdirectory, a
  // temporary name, and the plain read below.
  casa.escribir("credenciales.json", R"({"lang": "cred"})");
  casa.escribir("otro.json", "{}");
  casa.escribir("locales/es-PE.ftl", "x = y");
  casa.escribir("config.json.tmp", "{}");
  (void)casa.leer("config.json");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(ll.cuantas(), 0u);  // nor at start-up, with drift off

  casa.escribir("context.json", R"({"theme_variant": "ovek"})");
  ASSERT_TRUE(ll.esperar(1));
  EXPECT_EQ(ll.ultimo().theme_variant, "ovek");
  EXPECT_EQ(ll.ultimo().lang, "cred");  // a reload merges every layer, credentials included
}

TEST(Watcher, RenameOverAndRemovalReload) {
  prueba::Casa casa;
  casa.escribir("config.json", kQuieto);
  casa.escribir("context.json", R"({"theme_variant": "ctx"})");
  Llamadas ll;
  auto w = ConfigWatcher::spawn(ll.callback(), casa.env());
  ASSERT_TRUE(w);

  ZettConfig c = ZettConfig::load(casa.env());
  c.lang = "guardado";
  c.theme_variant = "brenzo";
  ASSERT_TRUE(c.save(casa.env()));  // a temporary file renamed over config.json
  ASSERT_TRUE(ll.esperar(1));
  EXPECT_EQ(ll.ultimo().lang, "guardado");

  // Without config.json the theme_variant from context.json shows through, and lang, which no
  // remaining layer sets, returns to its default.
  fs::remove(casa.zett / "config.json");
  ASSERT_TRUE(ll.esperar(2));
  EXPECT_EQ(ll.ultimo().lang, "es-PE");
  EXPECT_EQ(ll.ultimo().theme_variant, "ctx");
}

TEST(Watcher, CreatesTheDirectoryAndNamesItsThread) {
  prueba::Casa casa;
  Llamadas ll;
  auto w = ConfigWatcher::spawn(ll.callback(), casa.env());
  ASSERT_TRUE(w) << w.error().mensaje();
  EXPECT_TRUE(fs::is_directory(casa.zett));
  EXPECT_EQ(prueba::modo(casa.zett), 0700u);
  EXPECT_EQ(w->layer_watchers.size(), 2u);

  bool visto = false;
  // The thread may get its name only after spawn has returned, so the search repeats for about a
  // second. The name has 15 characters, the most Linux keeps for a thread.
  for (int intento = 0; intento < 50 && !visto; ++intento) {
    for (const auto& t : fs::directory_iterator("/proc/self/task")) {
      std::string nombre;
      std::getline(std::ifstream(t.path() / "comm"), nombre);
      if (nombre == "zett-config-deb") visto = true;
    }
    if (!visto) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(visto);

  auto sin = spawn_en(std::nullopt, ll.callback(), [] { return ZettConfig{}; }, fuentes_del_sistema());
  ASSERT_FALSE(sin);
  EXPECT_TRUE(std::holds_alternative<ConfigError::NoConfigDir>(sin.error().caso));
}

TEST(Watcher, LayerWatcherNeedsADirectory) {
  auto [tx, rx] = canal();
  // A bare file name has no parent directory to watch. In the second case the directory is absent
  // and the last argument is false, which gives an error carrying ENOENT; mensaje puts the io:
  // prefix before texto.
  auto sin_padre = spawn_layer_watcher("config.json", tx, true);
  ASSERT_FALSE(sin_padre);
  EXPECT_EQ(sin_padre.error().mensaje(), "io: config path sin parent");
  prueba::Casa casa;
  auto ausente = spawn_layer_watcher(casa.zett / "config.json", tx, false);
  ASSERT_FALSE(ausente);
  EXPECT_EQ(ausente.error().mensaje(), "io: directorio de capa de sistema ausente");
  EXPECT_EQ(std::get<ConfigError::Io>(ausente.error().caso).texto, "directorio de capa de sistema ausente");
  EXPECT_EQ(std::get<ConfigError::Io>(ausente.error().caso).codigo, ENOENT);
}

TEST(Watcher, DroppingEndsTheThreadWithoutAnotherCall) {
  prueba::Casa casa;
  casa.escribir("config.json", kQuieto);
  Llamadas ll;
  // Moving vivo into the callback leaves the test without a strong reference, so testigo expires
  // only once the last copy of that callback is destroyed.
  auto vivo = std::make_shared<int>(0);
  std::weak_ptr<int> testigo = vivo;
  {
    auto cb = ll.callback();
    auto w = ConfigWatcher::spawn([cb, vivo = std::move(vivo)](ZettConfig c) { cb(std::move(c)); }, casa.env());
    ASSERT_TRUE(w);
    casa.escribir("config.json", R"({"theme_drift": false, "lang": "x"})");
    std::this_thread::sleep_for(50ms);  // inside the debounce window when the watcher goes
  }
  for (int i = 0; i < 250 && !testigo.expired(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(testigo.expired());  // the thread ended and destroyed its callback
  EXPECT_EQ(ll.cuantas(), 0u);
}

TEST(Watcher, DriftWaitLimits) {
  struct Caso {
    bool deriva;
    const char* accent;
    std::uint32_t horas, velocidad;
    double velocidad_toma;  // 0: no take
    std::optional<std::chrono::nanoseconds> plazo;
  };
  // For a gradient the wait is 1500 ms divided by the speed, but at least 250 ms: 600 percent
  // gives 1500 / 6 = 250, and 5000 percent stays there. Speed 0 waits as long as speed 1. A take's
  // speed of 3 replaces the desktop's 100 percent and gives 500 ms. The fixed colour follows
  // theme_drift_hours instead, with 0 treated like 1.
  const Caso casos[] = {
      {false, "gradient", 24, 100, 0, std::nullopt},
      {true, "gradient", 24, 100, 0, 1500ms},
      {true, "gradient", 24, 600, 0, 250ms},
      {true, "gradient", 24, 5000, 0, 250ms},
      {true, "gradient", 24, 0, 0, 1500ms},
      {true, "gradient", 24, 100, 3, 500ms},
      {true, "#fff", 1, 100, 0, 2s},
      {true, "#fff", 0, 100, 0, 2s},
      {true, "#fff", 3, 100, 0, 7s},
      // 2^32 - 1 hours: no 32-bit wrap to a short wait, and a limit the clock can hold.
      {true, "#fff", UINT32_MAX, 100, 0, std::chrono::seconds(1'000'000'000)},
  };
  for (const Caso& c : casos) {
    ZettConfig z;
    z.theme_drift = c.deriva;
    z.accent = c.accent;
    z.theme_drift_hours = c.horas;
    z.accent_gradient_speed = c.velocidad;
    reloj::RelojDeGrabacion r;
    r.grabando = c.velocidad_toma > 0;
    r.velocidad = c.velocidad_toma;
    Fuentes f{[] { return 0.0; }, [] { return true; }, [r] { return r; }};
    EXPECT_EQ(plazo_de_deriva(z, f), c.plazo) << c.accent << " " << c.horas << " " << c.velocidad;
  }
}

TEST(Watcher, DriftStepsCallBackWithTheUnchangedRecord) {
  std::atomic<double> pared{0};
  std::atomic<bool> corriente{true};
  Fuentes f{[&] { return pared.load(); }, [&] { return corriente.load(); }, [] { return reloj::RelojDeGrabacion{}; }};
  ZettConfig z;
  z.accent_gradient_speed = 1000;  // a 0.25 s wait
  z.lang = "cargado";
  std::atomic<int> cargas{0};
  Llamadas ll;
  auto [tx, rx] = canal();
  std::thread hilo([&, rx = std::move(rx)]() mutable {
    debounce_loop_con(std::move(rx), ll.callback(), [&] { ++cargas; return z; }, f);
  });

  // This spans two of the 0.25 s waits, so the loop has woken and found nothing to report.
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(ll.cuantas(), 0u);  // same step: nothing to say
  pared = 30;                   // gradient time 300: another rotation
  ASSERT_TRUE(ll.esperar(1));
  EXPECT_EQ(ll.ultimo().lang, "cargado");
  corriente = false;  // on battery: the drift pauses
  // At speed 10 this is gradient time 600, a new step that stays unreported until the power
  // returns.
  pared = 60;
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(ll.cuantas(), 1u);
  corriente = true;  // back on mains: one call at the next wake-up
  ASSERT_TRUE(ll.esperar(2));
  EXPECT_EQ(cargas.load(), 1);  // drift never reloads the files

  tx.enviar();
  ASSERT_TRUE(ll.esperar(3));
  EXPECT_EQ(cargas.load(), 2);
  { auto fin = std::move(tx); }
  // The sender must be destroyed before this: while it lived the loop would go on waiting and join
  // would not return.
  hilo.join();  // the channel closed: the loop returned
}

}  // namespace
