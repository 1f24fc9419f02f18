#pragma once
// Process-wide accent gradient and screen span, shared by every surface of the process.
// Lock-free cells: writers store the values before the flag, readers read the flag first;
// a reader racing a publication may mix two publications for one frame.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "quandor_theme/theme.hpp"

namespace quandor_theme {

// Five colours turn the gradient on; anything else (absent, another count) turns it off and
// leaves the stops as they were.
void publicar_acento_gradiente(const std::optional<std::vector<Color>>& stops);
std::optional<std::array<Color, 5>> acento_gradiente_vigente();
// Each published stop averaged with `base` (red, green, blue), with base's alpha.
std::optional<std::array<Color, 5>> relleno_activo(Color base);

struct PointF64 {
  double x = 0, y = 0;
  friend constexpr bool operator==(PointF64, PointF64) = default;
};

// (start, width): a finite start and a finite width > 0 turn the span on; anything else
// turns it off and leaves the values.
void fijar_tramo_de_pantalla(std::optional<std::pair<float, float>> tramo);
// The span's two ends in the current surface's coordinates: (−start, 0), (width − start, 0).
std::optional<std::pair<PointF64, PointF64>> puntas_en_superficie();

}  // namespace quandor_theme
