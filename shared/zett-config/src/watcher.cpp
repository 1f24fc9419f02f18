/*
 * Reloads the configuration when its files change and hands the result to a callback. Handlers on
 * the watched directories send signals into a small counting channel, and a detached thread waits
 * on it, lets a burst settle, loads again and calls back. The same wait has a time limit, so the
 * thread also wakes to see whether the theme drift has reached a new step. The number of live
 * senders controls the thread's life: when the last one goes, the channel closes and the loop
 * returns.
 */
#include "zett_config/watcher.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "archivos.hpp"
#include "zett_config/diagnostico.hpp"
#include "vigilante.hpp"
#include "zett_config/apariencia.hpp"

namespace zett_config {

using namespace std::chrono_literals;

// ---- the change channel ---------------------------------------------------------------------------

namespace detail {
// Shared by senders and receiver, with every field after the mutex guarded by it. pendientes
// counts signals not yet taken, so one sent while nobody waits is kept. emisores at zero means
// closed, which is why canal creates a sender before anyone can wait.
struct Canal {
  std::mutex m;
  std::condition_variable cv;
  std::uint64_t pendientes = 0;
  std::size_t emisores = 0;
  bool receptor = true;
};
}  // namespace detail

Emisor::Emisor(std::shared_ptr<detail::Canal> c) : c_(std::move(c)) {
  std::lock_guard l(c_->m);
  ++c_->emisores;
}
// A copy counts as one more sender, so o must still hold its channel.
Emisor::Emisor(const Emisor& o) : Emisor(o.c_) {}
// The count passes along with the pointer: emisores stays the same, and the emptied o does nothing
// when destroyed.
Emisor::Emisor(Emisor&& o) noexcept : c_(std::move(o.c_)) {}
// Taking o by value covers copy and move alike. After the swap o holds the old channel, and its
// destructor gives up that place in the count.
Emisor& Emisor::operator=(Emisor o) noexcept {
  std::swap(c_, o.c_);
  return *this;
}
Emisor::~Emisor() {
  if (!c_) return;
  std::lock_guard l(c_->m);
  // Without this wake-up a receiver waiting with no limit would never learn that the channel
  // closed. The pointer is released only after the body ends, so the mutex outlives its lock.
  if (--c_->emisores == 0) c_->cv.notify_all();
}

// False means that this sender was moved from or that the receiver is gone; the signal is then
// dropped.
bool Emisor::enviar() const {
  if (!c_) return false;
  std::lock_guard l(c_->m);
  if (!c_->receptor) return false;
  ++c_->pendientes;
  c_->cv.notify_all();
  return true;
}

Receptor::Receptor(std::shared_ptr<detail::Canal> c) : c_(std::move(c)) {}
Receptor::~Receptor() {
  if (!c_) return;
  std::lock_guard l(c_->m);
  c_->receptor = false;
}

// Signals are served before closure: with two pending and no sender left, the calls give Senal,
// Senal and then Cerrado. Plazo comes back only if neither condition holds when time runs out.
Receptor::Fin Receptor::esperar(std::optional<std::chrono::nanoseconds> plazo) {
  std::unique_lock l(c_->m);
  auto listo = [&] { return c_->pendientes > 0 || c_->emisores == 0; };
  if (!plazo) {
    c_->cv.wait(l, listo);
  } else {
    // A limit of centuries would overflow the clock's arithmetic into a deadline in the past.
    constexpr std::chrono::nanoseconds kTope = std::chrono::hours(24 * 365 * 50);
    // A negative limit becomes zero, and listo is still checked, so a signal already pending is
    // returned even then.
    if (!c_->cv.wait_for(l, std::clamp(*plazo, std::chrono::nanoseconds(0), kTope), listo)) return Fin::Plazo;
  }
  if (c_->pendientes > 0) {
    --c_->pendientes;
    return Fin::Senal;
  }
  return Fin::Cerrado;
}

std::pair<Emisor, Receptor> canal() {
  auto c = std::make_shared<detail::Canal>();
  return {Emisor(c), Receptor(c)};
}

// ---- one layer file -----------------------------------------------------------------------------

std::expected<LayerWatcher, ConfigError> spawn_layer_watcher(const fs::path& ruta, Emisor emisor, bool crear_dir) {
  // The directory is watched rather than the file, so a file that does not exist yet can be
  // noticed when it appears. A bare file name has no parent and is refused.
  fs::path dir = ruta.parent_path();
  if (dir.empty()) return std::unexpected(ConfigError{ConfigError::Io{0, "config path sin parent"}});
  if (crear_dir) {
    if (auto r = platform::sys::create_dirs(dir, 0700); !r)
      return std::unexpected(ConfigError{ConfigError::Io{r.error().code, r.error().message()}});
  } else {
    std::error_code ec;
    // The error_code form does not throw, so a directory that cannot be examined is reported as
    // absent too.
    if (!fs::is_directory(dir, ec))
      return std::unexpected(ConfigError{ConfigError::Io{ENOENT, "directorio de capa de sistema ausente"}});
  }
  // A path ending in a separator has no file name; buscado then stays empty and changes to any
  // name in the directory count.
  std::optional<fs::path> buscado;
  if (ruta.has_filename()) buscado = ruta.filename();

  // Captures are copies because the handler outlives this call. Its own emisor keeps the channel
  // open for as long as the handler exists.
  auto manejador = [buscado, emisor](const std::expected<platform::sys::ChangeEvent, platform::sys::Error>& e) {
    using platform::sys::ChangeKind;
    if (!e) {
      diagnostico::avisar("zett_config", "zett-config: watcher error", {{"error", e.error().message()}});
      return;
    }
    // Dropped events may have named our file: count the overflow as a change.
    if (e->kind == ChangeKind::Overflow) {
      emisor.enviar();
      return;
    }
    // One matching path among those of the event is enough, and only the last component is
    // compared.
    if (buscado && std::none_of(e->paths.begin(), e->paths.end(),
                                [&](const fs::path& p) { return p.filename().native() == buscado->native(); }))
      return;
    if (e->kind == ChangeKind::Create || e->kind == ChangeKind::Modify || e->kind == ChangeKind::Remove)
      emisor.enviar();
  };
  auto w = platform::sys::DirWatcher::watch(dir, std::move(manejador));
  if (!w) return std::unexpected(ConfigError{ConfigError::Watch{w.error().message()}});
  return LayerWatcher(std::move(*w));
}

// ---- the debounce loop ------------------------------------------------------------------------------

std::optional<std::chrono::nanoseconds> plazo_de_deriva(const ZettConfig& c, const Fuentes& f) {
  if (!c.theme_drift) return std::nullopt;
  if (sigue_al_gradiente(c)) {
    // The faster of desktop and recording sets the pace, but never below 1: factor 1 gives 1.5 s,
    // 2 gives 0.75 s, and from 6 up the floor of 0.25 s holds.
    double factor = reloj::velocidad_del_escritorio(c);
    reloj::RelojDeGrabacion r = f.reloj();
    if (r.grabando && r.velocidad > factor) factor = r.velocidad;
    double s = std::max(1.5 / std::max(factor, 1.0), 0.25);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(s * 1e9)));
  }
  // Two wake-ups per drift step; in 64 bits, so large periods cannot wrap to a short wait.
  const std::uint64_t segundos = std::uint64_t{std::max<std::uint32_t>(c.theme_drift_hours, 1)} * 5 / 2;
  constexpr std::uint64_t kTope = 1'000'000'000;  // about 31 years
  // One hour gives 1 * 5 / 2 = 2 s and four hours give 10 s; zero hours count as one. The cap also
  // keeps the value within range once converted to nanoseconds.
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(segundos, kTope)));
}

void debounce_loop_con(Receptor rx, Callback cb, Cargador cargar, const Fuentes& f) {
  // The first load only sets the baseline and does not call cb. Files changed in the meantime
  // leave their signals pending.
  ZettConfig registro = cargar();
  std::optional<std::uint32_t> paso = paso_de_deriva_con(registro, f);
  for (;;) {
    // The limit is worked out on each pass, so a reload that changes the drift settings also
    // changes the sleep.
    Receptor::Fin fin = rx.esperar(plazo_de_deriva(registro, f));
    if (fin == Receptor::Fin::Cerrado) return;
    if (fin == Receptor::Fin::Plazo) {
      std::optional<std::uint32_t> ahora = paso_de_deriva_con(registro, f);
      // Drift calls back with the configuration already loaded. When there is no step, nothing is
      // called and paso is cleared, so the next step found counts as new.
      if (ahora && (!paso || *ahora != *paso)) cb(registro);
      paso = ahora;
      continue;
    }
    // A burst of changes, however long, gives one reload 200 ms after its last signal.
    for (;;) {
      // Each signal restarts the 200 ms: signals at 0, 150 and 300 ms give one reload at about 500
      // ms. Closing during a burst returns without that reload.
      fin = rx.esperar(200ms);
      if (fin == Receptor::Fin::Cerrado) return;
      if (fin == Receptor::Fin::Plazo) break;
    }
    registro = cargar();
    // Updated before the callback, so the step that cb is about to see is not announced again at
    // the next time limit.
    paso = paso_de_deriva_con(registro, f);
    cb(registro);
  }
}

void debounce_loop(Receptor rx, Callback cb, const Env& env) {
  // Runs on the caller's thread until the channel closes. env is copied into the loader, which is
  // called again on every reload.
  debounce_loop_con(std::move(rx), std::move(cb), [env] { return ZettConfig::load(env); }, fuentes_del_sistema());
}

// ---- spawning ---------------------------------------------------------------------------------------

struct ConfigWatcherAcceso {
  static ConfigWatcher nuevo() { return ConfigWatcher(); }
};

std::expected<ConfigWatcher, ConfigError> spawn_en(const std::optional<fs::path>& dir, Callback cb, Cargador cargar,
                                                   const Fuentes& f) {
  auto [tx, rx] = canal();
  auto usuario = archivos::ruta_de(dir, ConfigLayer::User);
  if (!usuario) return std::unexpected(ConfigError{ConfigError::NoConfigDir{}});
  ConfigWatcher w = ConfigWatcherAcceso::nuevo();
  auto primero = spawn_layer_watcher(*usuario, tx, true);
  if (!primero) return std::unexpected(primero.error());
  w.layer_watchers.push_back(std::move(*primero));
  // A context layer without a path is simply not watched, but one that has a path and cannot be
  // watched fails the whole start.
  if (auto contexto = archivos::ruta_de(dir, ConfigLayer::Context)) {
    auto segundo = spawn_layer_watcher(*contexto, tx, true);
    if (!segundo) return std::unexpected(segundo.error());
    w.layer_watchers.push_back(std::move(*segundo));
  }
  try {
    // The receiver, callback and loader move into the thread, so cb runs there and not on the
    // caller's thread. mutable is needed because the body moves them on again.
    std::thread hilo([rx = std::move(rx), cb = std::move(cb), cargar = std::move(cargar), f]() mutable {
      platform::sys::set_thread_name(ConfigWatcher::kNombreHilo);
      debounce_loop_con(std::move(rx), std::move(cb), std::move(cargar), f);
    });
    // Nobody joins the thread. The local tx goes away on return, leaving the handlers' copies as
    // the senders that keep the loop running.
    hilo.detach();
  } catch (const std::system_error& e) {
    // Without the thread nothing would ever reload: say so instead of succeeding.
    return std::unexpected(
        ConfigError{ConfigError::Io{e.code().value(), "no se pudo crear el hilo " + std::string(ConfigWatcher::kNombreHilo)}});
  }
  return w;
}

std::expected<ConfigWatcher, ConfigError> ConfigWatcher::spawn(Callback cb, const Env& env) {
  return spawn_en(config_dir(env), std::move(cb), [env] { return ZettConfig::load(env); }, fuentes_del_sistema());
}

}  // namespace zett_config
