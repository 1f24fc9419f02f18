#pragma once
// Filters modelled on SVG filter effects: a region and an ordered list of primitives, each
// reading explicit inputs. Plain data; numbers are stored exactly as given, counts and names
// are not checked here (the engine that runs a filter deals with them).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "morvex_core/tipos.hpp"

namespace morvex_core::filtro {

// x, y, width, height in the canvas's user units.
struct Rectangulo {
  float x = 0, y = 0, ancho = 0, alto = 0;
  bool operator==(const Rectangulo&) const = default;
};

namespace casos::entrada {
struct FuenteGrafica {
  bool operator==(const FuenteGrafica&) const = default;
};
struct FuenteAlfa {
  bool operator==(const FuenteAlfa&) const = default;
};
// The output of the earlier primitive whose `resultado` is `nombre`.
struct Resultado {
  std::string nombre;
  bool operator==(const Resultado&) const = default;
};
}  // namespace casos::entrada

struct Entrada : std::variant<casos::entrada::FuenteGrafica, casos::entrada::FuenteAlfa,
                              casos::entrada::Resultado> {
  using variant::variant;
  using FuenteGrafica = casos::entrada::FuenteGrafica;
  using FuenteAlfa = casos::entrada::FuenteAlfa;
  using Resultado = casos::entrada::Resultado;
  bool operator==(const Entrada&) const = default;
};

// Blend modes of `Mezclar` (SVG order: darken before lighten, unlike the layer modes).
enum class Mezcla : std::uint8_t {
  Normal = 0,
  Multiplicar = 1,
  Pantalla = 2,
  Superponer = 3,
  Oscurecer = 4,
  Aclarar = 5,
  SobreExposicion = 6,
  SubExposicion = 7,
  LuzFuerte = 8,
  LuzSuave = 9,
  Diferencia = 10,
  Exclusion = 11,
  Tono = 12,
  Saturacion = 13,
  Color = 14,
  Luminosidad = 15,
};

namespace casos::composicion {
struct Sobre {
  bool operator==(const Sobre&) const = default;
};
struct Dentro {
  bool operator==(const Dentro&) const = default;
};
struct Fuera {
  bool operator==(const Fuera&) const = default;
};
struct Encima {
  bool operator==(const Encima&) const = default;
};
struct Xor {
  bool operator==(const Xor&) const = default;
};
struct Aritmetica {
  float k1 = 0, k2 = 0, k3 = 0, k4 = 0;
  bool operator==(const Aritmetica&) const = default;
};
}  // namespace casos::composicion

struct Composicion
    : std::variant<casos::composicion::Sobre, casos::composicion::Dentro,
                   casos::composicion::Fuera, casos::composicion::Encima,
                   casos::composicion::Xor, casos::composicion::Aritmetica> {
  using variant::variant;
  using Sobre = casos::composicion::Sobre;
  using Dentro = casos::composicion::Dentro;
  using Fuera = casos::composicion::Fuera;
  using Encima = casos::composicion::Encima;
  using Xor = casos::composicion::Xor;
  using Aritmetica = casos::composicion::Aritmetica;
  bool operator==(const Composicion&) const = default;
};

namespace casos::matriz_color {
struct Valores {
  std::vector<float> valores;
  bool operator==(const Valores&) const = default;
};
struct Saturar {
  float valor = 0;
  bool operator==(const Saturar&) const = default;
};
struct RotarTono {
  float grados = 0;
  bool operator==(const RotarTono&) const = default;
};
struct LuminanciaAAlfa {
  bool operator==(const LuminanciaAAlfa&) const = default;
};
}  // namespace casos::matriz_color

struct MatrizColor
    : std::variant<casos::matriz_color::Valores, casos::matriz_color::Saturar,
                   casos::matriz_color::RotarTono, casos::matriz_color::LuminanciaAAlfa> {
  using variant::variant;
  using Valores = casos::matriz_color::Valores;
  using Saturar = casos::matriz_color::Saturar;
  using RotarTono = casos::matriz_color::RotarTono;
  using LuminanciaAAlfa = casos::matriz_color::LuminanciaAAlfa;
  bool operator==(const MatrizColor&) const = default;
};

namespace casos::transferencia {
struct Identidad {
  bool operator==(const Identidad&) const = default;
};
struct Tabla {
  std::vector<float> valores;
  bool operator==(const Tabla&) const = default;
};
struct Discreta {
  std::vector<float> valores;
  bool operator==(const Discreta&) const = default;
};
struct Lineal {
  float pendiente = 0, intercepto = 0;
  bool operator==(const Lineal&) const = default;
};
struct Gamma {
  float amplitud = 0, exponente = 0, desplazamiento = 0;
  bool operator==(const Gamma&) const = default;
};
}  // namespace casos::transferencia

// The transfer function of one channel.
struct Transferencia
    : std::variant<casos::transferencia::Identidad, casos::transferencia::Tabla,
                   casos::transferencia::Discreta, casos::transferencia::Lineal,
                   casos::transferencia::Gamma> {
  using variant::variant;
  using Identidad = casos::transferencia::Identidad;
  using Tabla = casos::transferencia::Tabla;
  using Discreta = casos::transferencia::Discreta;
  using Lineal = casos::transferencia::Lineal;
  using Gamma = casos::transferencia::Gamma;
  bool operator==(const Transferencia&) const = default;
};

// Edge mode of a convolution: "none", "duplicate", "wrap".
enum class Borde : std::uint8_t { Ninguno = 0, Extender = 1, Envolver = 2 };

enum class Canal : std::uint8_t { R = 0, G = 1, B = 2, A = 3 };

namespace casos::luz {
// Angles in degrees.
struct Lejana {
  float azimut = 0, elevacion = 0;
  bool operator==(const Lejana&) const = default;
};
struct Punto {
  float x = 0, y = 0, z = 0;
  bool operator==(const Punto&) const = default;
};
struct Foco {
  float x = 0, y = 0, z = 0;
  float apunta_x = 0, apunta_y = 0, apunta_z = 0;
  float exponente_especular = 0;
  std::optional<float> angulo_limite;  // degrees
  bool operator==(const Foco&) const = default;
};
}  // namespace casos::luz

struct Luz : std::variant<casos::luz::Lejana, casos::luz::Punto, casos::luz::Foco> {
  using variant::variant;
  using Lejana = casos::luz::Lejana;
  using Punto = casos::luz::Punto;
  using Foco = casos::luz::Foco;
  bool operator==(const Luz&) const = default;
};

namespace casos::clase {
struct Desenfoque {
  Entrada entrada;
  float desviacion_x = 0, desviacion_y = 0;
  bool operator==(const Desenfoque&) const = default;
};
struct Correr {
  Entrada entrada;
  float dx = 0, dy = 0;
  bool operator==(const Correr&) const = default;
};
struct Inundar {
  Color color{};
  bool operator==(const Inundar&) const = default;
};
struct Embaldosar {
  Entrada entrada;
  bool operator==(const Embaldosar&) const = default;
};
struct Apilar {
  std::vector<Entrada> entradas;
  bool operator==(const Apilar&) const = default;
};
struct Mezclar {
  Entrada entrada, entrada2;
  Mezcla modo = Mezcla::Normal;
  bool operator==(const Mezclar&) const = default;
};
struct Componer {
  Entrada entrada, entrada2;
  Composicion operador;
  bool operator==(const Componer&) const = default;
};
struct Matriz {
  Entrada entrada;
  MatrizColor matriz;
  bool operator==(const Matriz&) const = default;
};
struct Transferir {
  Entrada entrada;
  Transferencia r, g, b, a;
  bool operator==(const Transferir&) const = default;
};
struct Morfologia {
  Entrada entrada;
  bool dilatar = false;  // false erodes
  float radio_x = 0, radio_y = 0;
  bool operator==(const Morfologia&) const = default;
};
struct Convolucion {
  Entrada entrada;
  std::uint32_t orden_x = 0, orden_y = 0;
  std::vector<float> nucleo;
  float divisor = 0;
  float sesgo = 0;
  std::uint32_t objetivo_x = 0, objetivo_y = 0;
  Borde borde = Borde::Ninguno;
  bool preservar_alfa = false;
  bool operator==(const Convolucion&) const = default;
};
struct Desplazar {
  Entrada entrada, entrada2;
  float escala = 0;
  Canal canal_x = Canal::R, canal_y = Canal::R;
  bool operator==(const Desplazar&) const = default;
};
struct Ruido {
  float frecuencia_x = 0, frecuencia_y = 0;
  std::uint32_t octavas = 0;
  std::int32_t semilla = 0;
  bool unir_bordes = false;
  bool fractal = false;  // false = turbulence
  bool operator==(const Ruido&) const = default;
};
struct LuzDifusa {
  Entrada entrada;
  float escala_superficie = 0;
  float constante_difusa = 0;
  Color color{};
  Luz luz;
  bool operator==(const LuzDifusa&) const = default;
};
struct LuzEspecular {
  Entrada entrada;
  float escala_superficie = 0;
  float constante_especular = 0;
  float exponente_especular = 0;
  Color color{};
  Luz luz;
  bool operator==(const LuzEspecular&) const = default;
};
struct Sombra {
  Entrada entrada;
  float dx = 0, dy = 0;
  float desviacion_x = 0, desviacion_y = 0;
  Color color{};
  bool operator==(const Sombra&) const = default;
};
// A picture of its own (feImage): a PNG stretched over the primitive's subregion, whose pixel
// rectangle it covers one pixel for one when made for it.
struct Imagen {
  std::vector<std::uint8_t> png;
  bool operator==(const Imagen&) const = default;
};
}  // namespace casos::clase

// The kind of a primitive with its parameters; the alternative index is the wire tag.
struct Clase
    : std::variant<casos::clase::Desenfoque, casos::clase::Correr, casos::clase::Inundar,
                   casos::clase::Embaldosar, casos::clase::Apilar, casos::clase::Mezclar,
                   casos::clase::Componer, casos::clase::Matriz, casos::clase::Transferir,
                   casos::clase::Morfologia, casos::clase::Convolucion,
                   casos::clase::Desplazar, casos::clase::Ruido, casos::clase::LuzDifusa,
                   casos::clase::LuzEspecular, casos::clase::Sombra, casos::clase::Imagen> {
  using variant::variant;
  using Desenfoque = casos::clase::Desenfoque;
  using Correr = casos::clase::Correr;
  using Inundar = casos::clase::Inundar;
  using Embaldosar = casos::clase::Embaldosar;
  using Apilar = casos::clase::Apilar;
  using Mezclar = casos::clase::Mezclar;
  using Componer = casos::clase::Componer;
  using Matriz = casos::clase::Matriz;
  using Transferir = casos::clase::Transferir;
  using Morfologia = casos::clase::Morfologia;
  using Convolucion = casos::clase::Convolucion;
  using Desplazar = casos::clase::Desplazar;
  using Ruido = casos::clase::Ruido;
  using LuzDifusa = casos::clase::LuzDifusa;
  using LuzEspecular = casos::clase::LuzEspecular;
  using Sombra = casos::clase::Sombra;
  using Imagen = casos::clase::Imagen;
  bool operator==(const Clase&) const = default;
};

struct Primitiva {
  std::optional<Rectangulo> subregion;  // none = the filter region
  std::string resultado;                // empty = unnamed
  bool lineal = false;                  // false = sRGB, true = linear RGB
  Clase clase;
  bool operator==(const Primitiva&) const = default;
};

struct Filtro {
  Rectangulo region;
  std::vector<Primitiva> primitivas;  // in evaluation order

  // "filtro vacío", "filtro: desenfoque", "filtro de 3: … sombra".
  std::string etiqueta() const;

  // How far (x, y) the result can depend on pixels outside an area; none when unbounded, and
  // for a filter that carries a picture (run whole, so that it is decoded once).
  std::optional<std::pair<float, float>> margen() const;
  // The filter carried through the affine map (a, b, c, d, e, f in SVG `matrix()` order).
  Filtro transformado(const std::array<float, 6>& matriz) const;

  bool operator==(const Filtro&) const = default;
};

}  // namespace morvex_core::filtro
