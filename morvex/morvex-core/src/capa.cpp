/*
 * Builds layers and supplies the labels for blend modes and pixel operations. The public factories
 * all go through `nueva`, which assigns the id and the shared fields, and they differ in the
 * origin and class they pass. The origin chosen there is what `madres` later reads to tell which
 * layers this one was made from.
 */
#include "morvex_core/capa.hpp"

#include <array>

#include "platform/sys.hpp"

namespace morvex_core {

namespace {
// Indexed by the ModoFusion value, so the order must follow the enumeration. A name too many fails
// to compile, but a missing one leaves an empty string at the end.
constexpr std::array<std::string_view, kModosFusion> kNombresModo = {
    "Normal",          "Multiplicar",    "Pantalla",         "Superponer",
    "Aclarar",         "Oscurecer",      "Diferencia",       "Aditivo",
    "SubExpQuemado",   "SubLinealQuemado", "SobreExpAclarado", "LuzFuerte",
    "LuzSuave",        "LuzViva",        "LuzLineal",        "LuzPunto",
    "MezclaDura",      "Exclusion",      "Resta",            "Division",
    "HslTono",         "HslSaturacion",  "HslColor",         "HslLuminosidad",
    "ColorMasOscuro",  "ColorMasClaro",  "Disolver",
};

// By `OpLocal` index.
constexpr std::array<std::string_view, 11> kEtiquetasLocal = {
    "invertir", "brillo",    "contraste",  "niveles",    "blur",   "opacidad",
    "saturación", "tonalidad", "espejar ↔", "espejar ↕", "curvas",
};
// Checks the size only; the order still has to be matched to the OpLocal cases by hand.
static_assert(kEtiquetasLocal.size() == std::variant_size_v<OpLocal::variant>);

// Draws a new id on each call, so equal arguments still give distinct layers. Fields not set here
// keep the defaults of Capa.
Capa nueva(std::string nombre, const Digest& hash, OrigenCapa origen, ClaseCapa clase) {
  Capa c;
  c.id = platform::sys::uuid_v4();
  c.nombre = std::move(nombre);
  c.hash = hash;
  c.origen = std::move(origen);
  c.clase = std::move(clase);
  return c;
}
}  // namespace

std::string_view nombre_depuracion(ModoFusion m) noexcept {
  // A value outside the table, possible through a cast, gives "?" instead of reading past the end.
  auto i = static_cast<std::size_t>(m);
  return i < kNombresModo.size() ? kNombresModo[i] : std::string_view("?");
}

// The straight line from (0, 0) to (1, 1): an input of 0.5 comes out as 0.5.
OpLocal OpLocal::curvas_identidad() {
  return Curvas{{PuntoCurva{0.0f, 0.0f}, PuntoCurva{1.0f, 1.0f}}};
}

std::string OpCompuesta::etiqueta() const {
  switch (std::get<Booleano>(*this).op) {
    case OpBooleano::Union: return "booleano ∪";
    case OpBooleano::Interseccion: return "booleano ∩";
    case OpBooleano::Diferencia: return "booleano −";
  }
  // Reached only by a value outside the three cases.
  return "booleano";
}

// Attested and plain AI operations share the "ia:" label, so the text doesn't tell them apart. A
// local operation is named by its index in kEtiquetasLocal.
std::string TransformacionPixel::etiqueta() const {
  if (const auto* l = std::get_if<Local>(this)) return std::string(kEtiquetasLocal[l->op.index()]);
  if (const auto* ia = std::get_if<Ia>(this)) return "ia:" + ia->modelo;
  if (const auto* ia = std::get_if<IaAtestada>(this)) return "ia:" + ia->modelo;
  return std::get<Filtro>(*this).filtro.etiqueta();
}

Capa Capa::raster(std::string nombre, const Digest& hash) {
  return nueva(std::move(nombre), hash, OrigenCapa::Propia{}, ClaseCapa::Raster{});
}

// Takes no hash: groups, like adjustment layers, carry a default Digest.
Capa Capa::grupo(std::string nombre) {
  return nueva(std::move(nombre), Digest{}, OrigenCapa::Propia{}, ClaseCapa::Grupo{});
}

Capa Capa::texto(std::string nombre, const Digest& hash, ParamsTexto params) {
  return nueva(std::move(nombre), hash, OrigenCapa::Propia{},
               ClaseCapa::Texto{std::move(params)});
}

Capa Capa::ajuste(std::string nombre, OpLocal op) {
  return nueva(std::move(nombre), Digest{}, OrigenCapa::Propia{},
               ClaseCapa::Ajuste{std::move(op)});
}

Capa Capa::vector(std::string nombre, const Digest& hash, ParamsVector params) {
  return nueva(std::move(nombre), hash, OrigenCapa::Propia{},
               ClaseCapa::Vector{std::move(params)});
}

// Starts Stale even though a hash is given, while `compuesta` starts Fresca.
Capa Capa::derivada(std::string nombre, const Id& madre, TransformacionPixel transformacion,
                    const Digest& hash) {
  return nueva(std::move(nombre), hash,
               OrigenCapa::Derivada{madre, std::move(transformacion), Frescura::Stale},
               ClaseCapa::Raster{});
}

Capa Capa::compuesta(std::string nombre, std::vector<Id> madres, OpCompuesta op,
                     const Digest& hash) {
  return nueva(std::move(nombre), hash,
               OrigenCapa::Compuesta{std::move(madres), std::move(op), Frescura::Fresca},
               ClaseCapa::Raster{});
}

// One id for a derived layer, the stored list in its order for a composite, and an empty list for
// any other origin.
std::vector<Id> Capa::madres() const {
  if (const auto* d = std::get_if<OrigenCapa::Derivada>(&origen)) return {d->madre};
  if (const auto* c = std::get_if<OrigenCapa::Compuesta>(&origen)) return c->madres;
  return {};
}

}  // namespace morvex_core
