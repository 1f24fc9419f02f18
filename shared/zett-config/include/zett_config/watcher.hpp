#pragma once
// Keeps a process in step with the settings files: watches the directory of `config.json` and
// `context.json`, reloads 200 ms after the last change and hands the record to a callback on
// a thread of its own, which also paces the appearance drift.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sys/watcher.hpp"
#include "zett_config/config.hpp"

namespace zett_config {

namespace detail {
struct Canal;
}
class Receptor;

// The change channel: signals without data. It closes when the last sender is gone.
class Emisor {
 public:
  Emisor(const Emisor& o);
  Emisor(Emisor&& o) noexcept;
  Emisor& operator=(Emisor o) noexcept;
  ~Emisor();
  bool enviar() const;  // false once the receiver has gone

 private:
  friend std::pair<Emisor, Receptor> canal();
  explicit Emisor(std::shared_ptr<detail::Canal> c);
  std::shared_ptr<detail::Canal> c_;
};

class Receptor {
 public:
  enum class Fin { Senal, Plazo, Cerrado };
  Receptor(Receptor&&) noexcept = default;
  ~Receptor();
  // Waits for one signal, at most `plazo` (none: no limit).
  Fin esperar(std::optional<std::chrono::nanoseconds> plazo);

 private:
  friend std::pair<Emisor, Receptor> canal();
  explicit Receptor(std::shared_ptr<detail::Canal> c);
  std::shared_ptr<detail::Canal> c_;
};

std::pair<Emisor, Receptor> canal();

using Callback = std::function<void(ZettConfig)>;

// One directory subscription filtered to one layer file's name.
class LayerWatcher {
 public:
  explicit LayerWatcher(platform::sys::DirWatcher w) : w_(std::move(w)) {}

 private:
  platform::sys::DirWatcher w_;
};

std::expected<LayerWatcher, ConfigError> spawn_layer_watcher(const fs::path& ruta, Emisor emisor, bool crear_dir);

// Runs until the channel closes; the callback is not called for the first record loaded.
void debounce_loop(Receptor rx, Callback cb, const Env& env = platform::sys::process_env());

class ConfigWatcher {
 public:
  // The thread is named "zett-config-debounce" (cut to 15 bytes for the OS).
  static constexpr const char* kNombreHilo = "zett-config-debounce";

  static std::expected<ConfigWatcher, ConfigError> spawn(Callback cb, const Env& env = platform::sys::process_env());

  ConfigWatcher(ConfigWatcher&&) noexcept = default;
  ConfigWatcher& operator=(ConfigWatcher&&) noexcept = default;
  // Dropping ends the subscriptions; the debounce thread ends at its next wait, unjoined.
  ~ConfigWatcher() = default;

  std::vector<LayerWatcher> layer_watchers;

 private:
  ConfigWatcher() = default;
  friend struct ConfigWatcherAcceso;
};

}  // namespace zett_config
