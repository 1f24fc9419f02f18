#pragma once
// The central area of the window: the composite scaled and panned, the overlays of the
// selection, the snap grid, the pen path, the polygonal lasso and the free transform, and the
// pointer handlers of the active tool. Without a composite, a notice.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace morvex::view::lienzo {

using quandor_compositor::PaintRect;
using quandor_compositor::View;
using Color = platform::scene::Color;
using platform::geometry::Affine;
using platform::geometry::Point;
using platform::scene::Shape;

using Punto = std::array<float, 2>;  // image pixels
// A Bézier control point and the anchor it belongs to.
struct Asa {
  Punto control{}, ancla{};
};

// What the painter keeps of the model: images by reference, the rest by value.
struct Captura {
  model::Imagen compuesto, overlay;
  std::optional<model::CajaPx> seleccion;
  std::uint32_t ancho = 0, alto = 0;  // the canvas
  float zoom = 1.0f;
  std::pair<float, float> pan{0.0f, 0.0f};
  std::optional<float> rejilla;
  std::optional<std::vector<model::PuntoPx>> lazo;
  std::optional<model::EstadoTransform> transformacion;  // only while one is open
  std::vector<Punto> anclas;
  std::vector<Asa> asas;
};
Captura capturar(const model::Model& m);

// Where the paint pass draws: the scene in the window, or a recorder in tests.
class Dibujo {
 public:
  virtual ~Dibujo() = default;
  virtual void recortar(const platform::geometry::Rect& r) = 0;
  virtual void soltar_recorte() = 0;
  // The image over (0, 0, its width, its height) under `t`.
  virtual void imagen(const model::Imagen& img, const Affine& t) = 0;
  virtual void rellenar(const Shape& forma, Color color) = 0;
  // Round joins and caps, miter limit 4, no dashes.
  virtual void trazar(const Shape& forma, double ancho, Color color) = 0;
};

// Records `r` as the canvas rectangle, then draws what `c` holds, clipped to `r`.
void pintar(Dibujo& d, const Captura& c, PaintRect r);

View panel_lienzo(const quandor_theme::Theme& tema, const model::Model& m);

}  // namespace morvex::view::lienzo
