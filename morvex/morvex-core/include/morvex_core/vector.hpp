#pragma once
// The content of vector and text layers: path commands, paints, stroke style, text.
// Coordinates are canvas pixels (x to the right, y downward) as f32.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "morvex_core/tipos.hpp"

namespace morvex_core {

namespace casos::comando_path {
struct MoverA {
  float x = 0, y = 0;
  bool operator==(const MoverA&) const = default;
};
struct LineaA {
  float x = 0, y = 0;
  bool operator==(const LineaA&) const = default;
};
// Cubic Bézier from the current point through (x1, y1) and (x2, y2) to (x, y).
struct CurvaA {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x = 0, y = 0;
  bool operator==(const CurvaA&) const = default;
};
struct Cerrar {
  bool operator==(const Cerrar&) const = default;
};
}  // namespace casos::comando_path

// One path command; the alternative index is the wire tag.
struct ComandoPath : std::variant<casos::comando_path::MoverA, casos::comando_path::LineaA,
                                  casos::comando_path::CurvaA, casos::comando_path::Cerrar> {
  using variant::variant;
  using MoverA = casos::comando_path::MoverA;
  using LineaA = casos::comando_path::LineaA;
  using CurvaA = casos::comando_path::CurvaA;
  using Cerrar = casos::comando_path::Cerrar;
  bool operator==(const ComandoPath&) const = default;
};

// A colour stop: offset 0 at the start, 1 at the end.
struct Parada {
  float offset = 0;
  Color color{};
  bool operator==(const Parada&) const = default;
};

// Beyond a gradient's ends: its end colours, the gradient mirrored, or repeated.
enum class ExtensionGradiente : std::uint8_t { Extender = 0, Reflejar = 1, Repetir = 2 };

namespace casos::gradiente {
struct Lineal {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<Parada> paradas;
  bool operator==(const Lineal&) const = default;
};
struct Radial {
  float cx = 0, cy = 0, radio = 0;
  std::vector<Parada> paradas;
  bool operator==(const Radial&) const = default;
};
// A radial gradient whose geometry is mapped by `matriz` (a, b, c, d, e, f as in SVG
// `matrix()`: x' = a·x + c·y + e, y' = b·x + d·y + f).
struct RadialAfin {
  float cx = 0, cy = 0, radio = 0;
  std::array<float, 6> matriz{};
  std::vector<Parada> paradas;
  bool operator==(const RadialAfin&) const = default;
};
// Any gradient of an SVG paint: drawn in its own space, mapped to the canvas by `matriz` (SVG
// `matrix()` order, as RadialAfin), and continued beyond its ends as `extension` says. Linear:
// from (x0, y0) to (x1, y1). Radial: from the focus (x0, y0) to the circle of `radio` about
// (x1, y1).
struct General {
  bool radial = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, radio = 0;
  std::array<float, 6> matriz{1, 0, 0, 1, 0, 0};
  ExtensionGradiente extension = ExtensionGradiente::Extender;
  std::vector<Parada> paradas;
  bool operator==(const General&) const = default;
};
}  // namespace casos::gradiente

struct Gradiente : std::variant<casos::gradiente::Lineal, casos::gradiente::Radial,
                                casos::gradiente::RadialAfin, casos::gradiente::General> {
  using variant::variant;
  using Lineal = casos::gradiente::Lineal;
  using Radial = casos::gradiente::Radial;
  using RadialAfin = casos::gradiente::RadialAfin;
  using General = casos::gradiente::General;

  // Two stops: (0, a) and (1, b).
  static Gradiente lineal(float x0, float y0, float x1, float y1, Color a, Color b);
  static Gradiente radial(float cx, float cy, float radio, Color a, Color b);

  bool operator==(const Gradiente&) const = default;
};

enum class ReglaRelleno : std::uint8_t { ParImpar = 0, NoCero = 1 };
enum class CapTrazo : std::uint8_t { Plano = 0, Redondo = 1, Cuadrado = 2 };
enum class JoinTrazo : std::uint8_t { Inglete = 0, Redondo = 1, Bisel = 2 };

struct EstiloTrazo {
  CapTrazo cap = CapTrazo::Plano;
  JoinTrazo join = JoinTrazo::Inglete;
  std::vector<float> guiones;  // dash, gap, dash, …; empty = solid
  // How far into the dash pattern each subpath starts (SVG's stroke-dashoffset), in pixels.
  float desfase = 0;
  bool operator==(const EstiloTrazo&) const = default;
};

struct ParamsVector;

// A pattern: `contenido` drawn once into a tile covering [0, ancho) × [0, alto) of the tile's
// own space (what lies outside is cut), the tile repeated in both directions and mapped to the
// canvas by `matriz` (SVG `matrix()` order), with `opacidad` over the whole.
struct Motivo {
  float ancho = 0, alto = 0;
  std::array<float, 6> matriz{1, 0, 0, 1, 0, 0};
  float opacidad = 1;
  std::vector<ParamsVector> contenido;
  bool operator==(const Motivo&) const;
};

struct ParamsVector {
  std::vector<ComandoPath> comandos;
  std::optional<Color> relleno;
  std::optional<Gradiente> gradiente;  // used instead of `relleno` when present
  ReglaRelleno regla = ReglaRelleno::NoCero;
  std::optional<Color> trazo;
  float ancho_trazo = 0;  // a stroke is drawn only with `trazo` and a width above 0
  std::optional<EstiloTrazo> estilo;  // none = butt caps, miter joins, solid
  // Paints beyond a colour, each used instead of the colour it stands beside when present: a
  // fill pattern (before `gradiente` and `relleno`), a stroke gradient and a stroke pattern
  // (before `trazo`, which stays the mean colour for readers that draw only colours).
  std::optional<Motivo> motivo;
  std::optional<Gradiente> gradiente_trazo;
  std::optional<Motivo> motivo_trazo;
  bool operator==(const ParamsVector&) const = default;
};

inline bool Motivo::operator==(const Motivo&) const = default;

struct ParamsTexto {
  std::string texto;  // UTF-8; each line feed starts a line
  float tamano = 0;   // pixels
  Color color{};
  std::uint32_t x = 0;  // left edge of the block
  std::uint32_t y = 0;  // top edge of the block
  bool operator==(const ParamsTexto&) const = default;
};

}  // namespace morvex_core
