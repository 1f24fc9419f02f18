/*
 * Times the app's init, update, view and overlay calls and writes a warning when one reaches its
 * threshold. The aplicar functions run the call through medir and return its result unchanged;
 * slow updates and views then go to the thread's VIGIA, which decides whether a site deserves
 * another line, while init is reported directly. Thresholds come from the environment once per
 * process, and a value of zero or less turns the warnings off. Updates are still timed then if
 * perf has an interval set.
 */
#include "quandor_ui/vigia.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "platform/encoding.hpp"
#include "quandor_hal/aviso.hpp"
#include "quandor_ui/perf.hpp"

namespace quandor_ui::vigia {
namespace {

// One per thread, so counts and worst times need no lock and are not shared between threads.
thread_local Vigia VIGIA;
thread_local bool PRIMER_VIEW = true;

// The lower bound avoids a division by zero; 20 ms gives 50 fps.
double fps(double ms) { return 1000.0 / std::max(ms, 1e-9); }

// The call's wall time in ms as (whole seconds + nanoseconds / 1e9) × 1000.
template <class F>
auto medir(F&& f, double& ms) {
  // A steady clock keeps the result unaffected by changes to the system time. A call lasting 1.25
  // s splits into 1 s and 250000000 ns, which gives 1250 ms.
  const auto t0 = std::chrono::steady_clock::now();
  auto r = f();
  const auto d = std::chrono::steady_clock::now() - t0;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  ms = (double(s.count()) + double(ns.count()) / 1e9) * 1000.0;
  return r;
}

}  // namespace

// Null, empty, malformed or out-of-range text gives the fallback. Zero and negative numbers are
// accepted as they are, which is how a user switches the warnings off.
double threshold_of(const char* value, double fallback) {
  if (!value) return fallback;
  std::string_view v(value);
  if (v.empty() || !platform::encoding::valid_utf8(v)) return fallback;
  // The decimal grammar of a float, with an optional sign and no white space.
  std::string_view body = v;
  // std::from_chars rejects a leading plus, so it is removed by hand: "+50" gives 50. The next
  // check keeps "+-50" from then passing as -50.
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty() || (body.front() == '-' && v.front() == '+')) return fallback;
  double d = 0;
  auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  // The whole text must be consumed, so "100ms" gives the fallback and not 100.
  if (ec != std::errc() || p != body.data() + body.size()) return fallback;
  return d;
}

double umbral_ms() {
  static const double u = threshold_of(std::getenv("QUANDOR_UI_SLOW_MS"), 100.0);
  return u;
}
double umbral_view_ms() {
  // The default is one frame at 60 Hz, about 16.7 ms. The variable is read on the first call only;
  // later changes to it have no effect.
  static const double u = threshold_of(std::getenv("QUANDOR_UI_SLOW_VIEW_MS"), 1000.0 / 60.0);
  return u;
}

// Keeps what follows the last marker, so "quandor/quandor-ui/src/a.cpp" becomes "src/a.cpp"; a
// path without the marker is returned whole.
std::string nombre_corto(std::string_view path) {
  constexpr std::string_view marca = "quandor-ui/";
  const auto i = path.rfind(marca);
  return std::string(i == std::string_view::npos ? path : path.substr(i + marca.size()));
}

// Returns text only for a site's first slow call and for each new worst, which keeps a repeatedly
// slow site from flooding the log. With a threshold of 100, times of 120, 110 and 150 give a first
// warning, silence, and then "peor de 3 veces", since silent calls are counted too.
std::optional<std::string> Vigia::registrar(std::string_view site, double ms, double umbral) {
  if (umbral <= 0 || ms < umbral) return std::nullopt;
  Peor& p = sites[std::string(site)];
  ++p.veces;
  if (p.veces == 1) {
    p.worst_ms = ms;
    return fmt::format(
        "quandor: update bloqueó el hilo de UI {:.0f} ms ({}) — el trabajo pesado va a un worker (ver "
        "COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms, site);
  }
  if (ms <= p.worst_ms) return std::nullopt;
  p.worst_ms = ms;
  return fmt::format("quandor: update bloqueó el hilo de UI {:.0f} ms ({}) — peor de {} veces en este sitio", ms, site,
                     p.veces);
}

// Follows the same rule as registrar and uses the same table, so a site name given to both would
// share one count and one worst time.
std::optional<std::string> Vigia::registrar_vista(std::string_view site, double ms, double umbral) {
  if (umbral <= 0 || ms < umbral) return std::nullopt;
  Peor& p = sites[std::string(site)];
  ++p.veces;
  if (p.veces == 1) {
    p.worst_ms = ms;
    return fmt::format(
        "quandor: {} tardó {:.1f} ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un techo de "
        "{:.0f} fps; el trabajo pesado se precomputa en `update` o va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        site, ms, fps(ms));
  }
  if (ms <= p.worst_ms) return std::nullopt;
  p.worst_ms = ms;
  return fmt::format("quandor: {} tardó {:.1f} ms (techo {:.0f} fps) — peor de {} cuadros", site, ms, fps(ms), p.veces);
}

void avisar(std::string_view site, double ms, double umbral) {
  if (auto t = VIGIA.registrar(site, ms, umbral)) quandor_hal::aviso::write_line(*t);
}
void avisar_vista(std::string_view site, double ms, double umbral) {
  if (auto t = VIGIA.registrar_vista(site, ms, umbral)) quandor_hal::aviso::write_line(*t);
}
void avisar_vista_primera(std::string_view site, double ms) {
  quandor_hal::aviso::escribir(
      "quandor: el primer {} tardó {:.1f} ms — incluye cachés frías (fuentes), así que todavía no dice nada sobre el "
      "régimen. Si se repite, se avisa de nuevo",
      site, ms);
}

Model aplicar_init(App& app) { return aplicar_init(app, Handle::inert()); }

Model aplicar_init(App& app, const Handle& handle) {
  const double u = umbral_ms();
  if (u <= 0) return app.init(handle);
  double ms = 0;
  Model m = medir([&] { return app.init(handle); }, ms);
  if (ms >= u)
    quandor_hal::aviso::escribir(
        "quandor: init tardó {:.0f} ms antes del primer cuadro — corre DENTRO de `resumed`, con la ventana ya creada, "
        "así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms);
  return m;
}

Model aplicar_update(App& app, Model model, Msg message, const Handle& handle, std::source_location loc) {
  const double u = umbral_ms();
  if (u <= 0 && !perf::interval()) return app.update(std::move(model), std::move(message), handle);
  double ms = 0;
  // Taken before the message is moved in: the report names the case that blocked.
  const char* test_case = u > 0 ? app.message_name(message) : nullptr;
  Model m = medir([&] { return app.update(std::move(model), std::move(message), handle); }, ms);
  // Converted to microseconds: 2.5 ms is noted as 2500.
  perf::note_update(ms * 1000.0);
  if (u > 0 && ms >= u)
    avisar(test_case ? fmt::format("{}:{} {}", nombre_corto(loc.file_name()), loc.line(), test_case)
                : fmt::format("{}:{}", nombre_corto(loc.file_name()), loc.line()),
           ms, u);
  return m;
}

View aplicar_view(App& app, const Model& model) {
  const double u = umbral_view_ms();
  if (u <= 0) return app.view(model);
  double ms = 0;
  View v = medir([&] { return app.view(model); }, ms);
  if (ms >= u) {
    // The first slow view is reported apart and not recorded in VIGIA, so the next slow one still
    // counts as the site's first.
    if (PRIMER_VIEW) {
      PRIMER_VIEW = false;
      avisar_vista_primera("view()", ms);
    } else {
      avisar_vista("view()", ms, u);
    }
  }
  return v;
}

std::optional<View> aplicar_view_overlay(App& app, const Model& model) {
  const double u = umbral_view_ms();
  if (u <= 0) return app.view_overlay(model);
  double ms = 0;
  std::optional<View> v = medir([&] { return app.view_overlay(model); }, ms);
  if (ms >= u) avisar_vista("view_overlay()", ms, u);
  return v;
}

}  // namespace quandor_ui::vigia
