#pragma once
// The UI-thread watchdog: every call into the application's init, update, view and
// view_overlay is timed; a slow one is reported, then only a new worst per call site.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quandor_ui/app.hpp"

namespace quandor_ui::vigia {

struct Peor {
  double worst_ms = 0;
  std::uint32_t veces = 0;
};

struct Vigia {
  std::unordered_map<std::string, Peor> sites;
  std::optional<std::string> registrar(std::string_view site, double ms, double umbral);
  std::optional<std::string> registrar_vista(std::string_view site, double ms, double umbral);
};

// Thresholds in ms, read once per process: QUANDOR_UI_SLOW_MS (init, update; default 100)
// and QUANDOR_UI_SLOW_VIEW_MS (views; default one 60 Hz frame). 0 or less: not measured.
double umbral_ms();
double umbral_view_ms();
// The threshold a variable's value gives (nullptr: unset).
double threshold_of(const char* value, double fallback);

std::string nombre_corto(std::string_view path);
void avisar(std::string_view site, double ms, double umbral);
void avisar_vista(std::string_view site, double ms, double umbral);
void avisar_vista_primera(std::string_view site, double ms);

Model aplicar_init(App& app);
Model aplicar_init(App& app, const Handle& handle);
Model aplicar_update(App& app, Model model, Msg message, const Handle& handle,
                     std::source_location loc = std::source_location::current());
View aplicar_view(App& app, const Model& model);
std::optional<View> aplicar_view_overlay(App& app, const Model& model);

}  // namespace quandor_ui::vigia
