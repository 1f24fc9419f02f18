#pragma once
// Geometry of vector paths: the standard shapes, the pen tool's edits, a nearest-segment
// query, translation and reversal, and the rings that polygon clipping works on.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/vector.hpp"

namespace morvex_core {

// Builders: filled with `color`, non-zero rule, no stroke (except `linea`, which strokes).
ParamsVector rectangulo(float x, float y, float ancho, float alto, Color color);
ParamsVector rect_redondeado(float x, float y, float ancho, float alto, float radio, Color color);
ParamsVector elipse(float cx, float cy, float rx, float ry, Color color);
ParamsVector linea(float x1, float y1, float x2, float y2, Color color, float ancho);
ParamsVector poligono(std::span<const std::array<float, 2>> puntos, Color color);
ParamsVector poligono_regular(float cx, float cy, float radio, std::uint32_t lados, Color color);
ParamsVector estrella(float cx, float cy, float radio_exterior, float radio_interior, std::uint32_t puntas,
                      Color color);

// Edits in place; an out-of-range index or a command of the wrong kind changes nothing.
void cerrar_path(ParamsVector& p);
void agregar_vertice(ParamsVector& p, float x, float y);
void eliminar_vertice(ParamsVector& p, std::size_t indice);
void insertar_vertice_en_segmento(ParamsVector& p, std::size_t indice, float t);
void trasladar(ParamsVector& p, float dx, float dy);
void invertir_orientacion(ParamsVector& p);

struct SegmentoCercano {
  std::size_t indice;  // the command that ends the segment
  float t;
  float distancia;
};
std::optional<SegmentoCercano> segmento_mas_cercano(const ParamsVector& p, float x, float y);

struct PuntoAncla {
  std::size_t indice;
  float x, y;
};
std::vector<PuntoAncla> puntos_ancla(const ParamsVector& p);

struct PuntoControl {
  std::size_t indice;
  bool primero;  // true: the first control point of the curve
  float x, y;
};
std::vector<PuntoControl> puntos_control(const ParamsVector& p);

// Rings of (x, y) in double precision, implicitly closed.
using Anillo = std::vector<std::array<double, 2>>;
std::vector<Anillo> aplanar(const ParamsVector& p, std::uint32_t segmentos);
// A path of the rings of at least 3 points, painted like `estilo`, even-odd rule.
ParamsVector desde_anillos(std::span<const Anillo> anillos, const ParamsVector& estilo);
// This path's commands followed by the other's; even-odd when `excluir`, else non-zero.
ParamsVector combinar_con(const ParamsVector& p, const ParamsVector& otro, bool excluir);

}  // namespace morvex_core
