#pragma once
// A layer of the canvas and the enumerations that say what it is, how it blends, where its
// pixels come from and whether a computed layer is up to date. Pixels are never stored here:
// a layer names its buffer and its mask by content hash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morvex_core/filtro.hpp"
#include "morvex_core/tipos.hpp"
#include "morvex_core/vector.hpp"

namespace morvex_core {

// The layer blend modes. The index is also the compositors' mode number and the PSD key
// table's index; note Aclarar (4) before Oscurecer (5), the reverse of the filter blends.
enum class ModoFusion : std::uint8_t {
  Normal = 0,
  Multiplicar = 1,
  Pantalla = 2,
  Superponer = 3,
  Aclarar = 4,
  Oscurecer = 5,
  Diferencia = 6,
  Aditivo = 7,
  SubExpQuemado = 8,
  SubLinealQuemado = 9,
  SobreExpAclarado = 10,
  LuzFuerte = 11,
  LuzSuave = 12,
  LuzViva = 13,
  LuzLineal = 14,
  LuzPunto = 15,
  MezclaDura = 16,
  Exclusion = 17,
  Resta = 18,
  Division = 19,
  HslTono = 20,
  HslSaturacion = 21,
  HslColor = 22,
  HslLuminosidad = 23,
  ColorMasOscuro = 24,
  ColorMasClaro = 25,
  Disolver = 26,
};
inline constexpr std::uint32_t kModosFusion = 27;

// The case name, exactly as spelled above ("Normal", "SubExpQuemado", …).
std::string_view nombre_depuracion(ModoFusion m) noexcept;

// A point of a curves adjustment.
struct PuntoCurva {
  float x = 0, y = 0;
  bool operator==(const PuntoCurva&) const = default;
};

namespace casos::op_local {
struct Invertir {
  bool operator==(const Invertir&) const = default;
};
struct Brillo {
  float valor = 0;
  bool operator==(const Brillo&) const = default;
};
struct Contraste {
  float valor = 0;
  bool operator==(const Contraste&) const = default;
};
struct Niveles {
  float min = 0, max = 0, gamma = 0;
  bool operator==(const Niveles&) const = default;
};
struct Blur {
  float valor = 0;
  bool operator==(const Blur&) const = default;
};
struct Opacidad {
  float valor = 0;
  bool operator==(const Opacidad&) const = default;
};
struct Saturacion {
  float valor = 0;
  bool operator==(const Saturacion&) const = default;
};
struct Tonalidad {
  float valor = 0;
  bool operator==(const Tonalidad&) const = default;
};
struct EspejarH {  // left to right
  bool operator==(const EspejarH&) const = default;
};
struct EspejarV {  // top to bottom
  bool operator==(const EspejarV&) const = default;
};
struct Curvas {
  std::vector<PuntoCurva> puntos;
  bool operator==(const Curvas&) const = default;
};
}  // namespace casos::op_local

// A local pixel adjustment.
struct OpLocal
    : std::variant<casos::op_local::Invertir, casos::op_local::Brillo,
                   casos::op_local::Contraste, casos::op_local::Niveles, casos::op_local::Blur,
                   casos::op_local::Opacidad, casos::op_local::Saturacion,
                   casos::op_local::Tonalidad, casos::op_local::EspejarH,
                   casos::op_local::EspejarV, casos::op_local::Curvas> {
  using variant::variant;
  using Invertir = casos::op_local::Invertir;
  using Brillo = casos::op_local::Brillo;
  using Contraste = casos::op_local::Contraste;
  using Niveles = casos::op_local::Niveles;
  using Blur = casos::op_local::Blur;
  using Opacidad = casos::op_local::Opacidad;
  using Saturacion = casos::op_local::Saturacion;
  using Tonalidad = casos::op_local::Tonalidad;
  using EspejarH = casos::op_local::EspejarH;
  using EspejarV = casos::op_local::EspejarV;
  using Curvas = casos::op_local::Curvas;

  // `Curvas` through (0, 0) and (1, 1): where a new curves adjustment starts.
  static OpLocal curvas_identidad();

  bool operator==(const OpLocal&) const = default;
};

enum class OpBooleano : std::uint8_t { Union = 0, Interseccion = 1, Diferencia = 2 };

namespace casos::op_compuesta {
struct Booleano {
  OpBooleano op = OpBooleano::Union;
  bool operator==(const Booleano&) const = default;
};
}  // namespace casos::op_compuesta

struct OpCompuesta : std::variant<casos::op_compuesta::Booleano> {
  using variant::variant;
  using Booleano = casos::op_compuesta::Booleano;

  // "booleano ∪", "booleano ∩", "booleano −".
  std::string etiqueta() const;

  bool operator==(const OpCompuesta&) const = default;
};

// Whether the cached output of a derived or compound layer still matches its sources.
enum class Frescura : std::uint8_t { Fresca = 0, Stale = 1 };

namespace casos::transformacion_pixel {
struct Local {
  OpLocal op;
  bool operator==(const Local&) const = default;
};
// An AI pixel operation; `op` holds the operation in the compact encoding.
struct Ia {
  std::string modelo;
  std::optional<std::string> prompt;
  std::vector<std::uint8_t> op;
  bool operator==(const Ia&) const = default;
};
struct IaAtestada {
  std::string modelo;
  std::optional<std::string> prompt;
  std::vector<std::uint8_t> op;
  Digest atestado{};
  bool operator==(const IaAtestada&) const = default;
};
struct Filtro {
  ::morvex_core::filtro::Filtro filtro;
  bool operator==(const Filtro&) const = default;
};
}  // namespace casos::transformacion_pixel

// How a derived layer is computed from its mother.
struct TransformacionPixel
    : std::variant<casos::transformacion_pixel::Local, casos::transformacion_pixel::Ia,
                   casos::transformacion_pixel::IaAtestada,
                   casos::transformacion_pixel::Filtro> {
  using variant::variant;
  using Local = casos::transformacion_pixel::Local;
  using Ia = casos::transformacion_pixel::Ia;
  using IaAtestada = casos::transformacion_pixel::IaAtestada;
  using Filtro = casos::transformacion_pixel::Filtro;

  // "brillo", "espejar ↔", "ia:<modelo>", the filter's own label, …
  std::string etiqueta() const;

  bool operator==(const TransformacionPixel&) const = default;
};

namespace casos::origen_capa {
struct Propia {  // painted, loaded or pasted
  bool operator==(const Propia&) const = default;
};
struct Derivada {
  Id madre{};
  TransformacionPixel transformacion;
  Frescura frescura = Frescura::Stale;
  bool operator==(const Derivada&) const = default;
};
struct Compuesta {
  std::vector<Id> madres;
  OpCompuesta op;
  Frescura frescura = Frescura::Fresca;
  bool operator==(const Compuesta&) const = default;
};
}  // namespace casos::origen_capa

struct OrigenCapa : std::variant<casos::origen_capa::Propia, casos::origen_capa::Derivada,
                                 casos::origen_capa::Compuesta> {
  using variant::variant;
  using Propia = casos::origen_capa::Propia;
  using Derivada = casos::origen_capa::Derivada;
  using Compuesta = casos::origen_capa::Compuesta;
  bool operator==(const OrigenCapa&) const = default;
};

namespace casos::clase_capa {
struct Raster {
  bool operator==(const Raster&) const = default;
};
struct Grupo {
  bool operator==(const Grupo&) const = default;
};
struct Ajuste {
  OpLocal op;
  bool operator==(const Ajuste&) const = default;
};
struct Texto {
  ParamsTexto params;
  bool operator==(const Texto&) const = default;
};
struct Vector {
  ParamsVector params;
  bool operator==(const Vector&) const = default;
};
}  // namespace casos::clase_capa

struct ClaseCapa : std::variant<casos::clase_capa::Raster, casos::clase_capa::Grupo,
                                casos::clase_capa::Ajuste, casos::clase_capa::Texto,
                                casos::clase_capa::Vector> {
  using variant::variant;
  using Raster = casos::clase_capa::Raster;
  using Grupo = casos::clase_capa::Grupo;
  using Ajuste = casos::clase_capa::Ajuste;
  using Texto = casos::clase_capa::Texto;
  using Vector = casos::clase_capa::Vector;
  bool operator==(const ClaseCapa&) const = default;
};

struct Capa {
  Id id{};
  std::string nombre;
  Digest hash{};  // zero for groups and adjustments
  ModoFusion modo = ModoFusion::Normal;
  float opacidad = 1.0f;
  std::optional<Digest> mascara;
  bool visible = true;
  OrigenCapa origen;
  ClaseCapa clase;
  std::optional<Id> padre;  // the enclosing group; none at top level
  bool clipping = false;

  // Each draws a fresh id; Normal, opacity 1, no mask, visible, top level, no clipping.
  static Capa raster(std::string nombre, const Digest& hash);
  static Capa grupo(std::string nombre);
  static Capa texto(std::string nombre, const Digest& hash, ParamsTexto params);
  static Capa ajuste(std::string nombre, OpLocal op);
  static Capa vector(std::string nombre, const Digest& hash, ParamsVector params);
  // Born stale: the next regeneration computes its first output.
  static Capa derivada(std::string nombre, const Id& madre, TransformacionPixel transformacion,
                       const Digest& hash);
  // Born fresh: its creator computed the result first.
  static Capa compuesta(std::string nombre, std::vector<Id> madres, OpCompuesta op,
                        const Digest& hash);

  // The ids this layer is computed from (duplicates kept).
  std::vector<Id> madres() const;

  bool operator==(const Capa&) const = default;
};

}  // namespace morvex_core
