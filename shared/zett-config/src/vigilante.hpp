#pragma once
// The watcher over an explicit directory, loader and world, for tests.
#include <functional>
#include <optional>

#include "fuentes.hpp"
#include "zett_config/watcher.hpp"

namespace zett_config {

using Cargador = std::function<ZettConfig()>;

// How long the loop may sleep before looking at the drift again (none: until a signal).
std::optional<std::chrono::nanoseconds> plazo_de_deriva(const ZettConfig& c, const Fuentes& f);

void debounce_loop_con(Receptor rx, Callback cb, Cargador cargar, const Fuentes& f);

std::expected<ConfigWatcher, ConfigError> spawn_en(const std::optional<fs::path>& dir, Callback cb, Cargador cargar,
                                                   const Fuentes& f);

}  // namespace zett_config
