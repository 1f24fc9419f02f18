#pragma once
// Where the free transform's handles lie, for the canvas overlay and the press test.
#include <array>

#include "model.hpp"

namespace morvex::ops::vectores {

using Punto2 = std::array<double, 2>;

struct AsaTransform {
  Punto2 posicion{};  // image pixels
  Punto2 local{};     // in the box's own frame, before scale and rotation
};

// Every point in image pixels: the eight handles in handle order (top-left, top-middle,
// top-right, middle-left, middle-right, bottom-left, bottom-middle, bottom-right), the four
// corners in outline order (TL, TR, BR, BL), the rotation handle and the top-middle point.
struct GeometriaTransform {
  std::array<AsaTransform, 8> asas{};
  std::array<Punto2, 4> esquinas{};
  Punto2 rotacion{};
  Punto2 arriba{};
};

// `k` is image pixels per view pixel: the rotation handle stays 26 view pixels beyond the
// top-middle handle whatever the zoom.
GeometriaTransform puntos_transform(const model::EstadoTransform& t, double k);

}  // namespace morvex::ops::vectores
