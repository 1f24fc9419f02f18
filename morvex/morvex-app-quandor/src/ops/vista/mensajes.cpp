/*
 * Handlers that take the model by rvalue, change its view fields in place and move it back out, so
 * the caller goes on with the returned value. Picking a tool and opening a drawer share
 * `herramienta_por_diente`: the first writes the tool under its tooth, the second reads it back
 * when that drawer opens again.
 */
#include "ops/vista/mensajes.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "brazos.hpp"
#include "quandor_widget_accordion/accordion.hpp"
#include "toasts.hpp"
#include "viewport.hpp"

namespace morvex::ops::vista::mensajes {

using model::Diente;
using model::Herramienta;

namespace {
std::size_t indice(Diente d) noexcept { return static_cast<std::size_t>(d); }

// The tool a tooth's drawer starts with; `Ninguna` for the teeth without tools.
Herramienta herramienta_por_defecto(Diente d) noexcept {
  switch (d) {
    case Diente::Lienzo: return Herramienta::Mover;
    case Diente::Seleccion: return Herramienta::Marco;
    case Diente::Pintura: return Herramienta::Pincel;
    case Diente::Formas: return Herramienta::Pluma;
    default: return Herramienta::Ninguna;
  }
}

// "lienzo", "selección", …; empty for `Ninguno`.
std::string_view nombre(Diente d) noexcept {
  // Indexed by the enumerator's value, so the order here must follow `Diente`, with one entry for
  // each index below `kDientes`.
  static constexpr std::string_view kNombres[] = {"lienzo", "selección", "pintura", "formas",
                                                  "ajustes", "locales", "ia", "salida"};
  return indice(d) < model::kDientes ? kNombres[indice(d)] : std::string_view{};
}

}  // namespace

model::Model zoom_cursor(model::Model&& m, const model::msg::ZoomCursor& z) {
  const float nuevo = std::clamp(m.zoom * z.factor, kZoomMin, kZoomMax);
  // Needs the old zoom and the clamped new one, so it runs before `m.zoom` is overwritten: at zoom
  // 20 a factor of 2 gives 40, and the pan is worked out for 32. Without a rect or a composite the
  // pan stays as it is.
  if (z.rect && m.compuesto)
    m.pan = viewport::pan_para_zoom_a_cursor(m.compuesto->width(), m.compuesto->height(), *z.rect, z.x, z.y, m.zoom, nuevo,
                                             m.pan.first, m.pan.second);
  m.zoom = nuevo;
  return std::move(m);
}

model::Model desplazar(model::Model&& m, const model::msg::Desplazar& d) {
  m.pan.first += d.dx;
  m.pan.second += d.dy;
  return std::move(m);
}

model::Model resetear(model::Model&& m) {
  m.zoom = 1.0f;
  m.pan = {0.0f, 0.0f};
  brazos::decir(m, "vista reseteada");
  return std::move(m);
}

model::Model elegir_herramienta(model::Model&& m, Herramienta h) {
  m.herramienta = h;
  const Diente d = model::diente(h);
  if (indice(d) < model::kDientes) m.herramienta_por_diente[indice(d)] = h;
  brazos::decir(m, "herramienta · " + std::string(model::etiqueta(h)));
  return std::move(m);
}

model::Model elegir_diente(model::Model&& m, Diente d) {
  // Choosing the open tooth again closes its drawer; the active tool stays in hand.
  if (m.diente_abierto == d) {
    m.diente_abierto = Diente::Ninguno;
    return std::move(m);
  }
  // `Ninguno` has no slot in the per-tooth arrays, so it must stop here before they are indexed.
  if (indice(d) >= model::kDientes) return std::move(m);
  m.diente_abierto = d;
  Herramienta h = m.herramienta_por_diente[indice(d)];
  if (h == Herramienta::Ninguna) {
    h = herramienta_por_defecto(d);
    if (h == Herramienta::Ninguna) return std::move(m);  // a tooth without tools only opens
    m.herramienta_por_diente[indice(d)] = h;
  }
  m.herramienta = h;
  brazos::decir(m, std::string(nombre(d)) + " · " + std::string(model::etiqueta(h)));
  return std::move(m);
}

model::Model alternar_seccion(model::Model&& m, const model::msg::AlternarSeccion& s) {
  if (indice(s.diente) >= model::kDientes) return std::move(m);
  std::uint16_t& mascara = m.secciones_abiertas[indice(s.diente)];
  const auto abiertas = quandor_widget_accordion::alternar(model::abiertas(s.diente, mascara), s.seccion, true);
  // Rebuilt from zero so a section that was closed loses its bit: sections 0 and 2 open give 1 | 4
  // = 5.
  std::uint16_t nueva = 0;
  for (const std::size_t i : abiertas) nueva |= static_cast<std::uint16_t>(1u << (i & 15));
  mascara = nueva;
  return std::move(m);
}

model::Model animar(model::Model&& m) { return std::move(m); }

model::Model toast_expira(model::Model&& m, std::uint64_t id) {
  toasts::quitar(m, id);
  return std::move(m);
}

}  // namespace morvex::ops::vista::mensajes
