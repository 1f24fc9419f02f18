#pragma once
// SVG files in the editor's vector vocabulary: a tree of shapes (every transform already
// applied, so coordinates are canvas pixels), groups with their names and opacities, and
// groups wrapped in their filters (local adjustments, a document filter, or the raw text of
// filters with no other form), plus the same shapes as one flat list.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morvex_core/caja.hpp"
#include "morvex_core/capa.hpp"
#include "morvex_core/filtro.hpp"
#include "morvex_core/vector.hpp"

namespace foreign_svg {

// A file the SVG parser refused; `razon` is the parser's own words.
class Error {
 public:
  explicit Error(std::string razon) : razon_(std::move(razon)) {}
  const std::string& razon() const { return razon_; }
  // "svg inválido: {razon}"
  std::string mensaje() const { return "svg inválido: " + razon_; }
  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string razon_;
};

// One owned value on the heap that copies deeply, for the tree's recursion.
using morvex_core::Caja;

struct NodoSvg;

// A clip path or a mask of a group, in canvas coordinates: what its content draws, read as its
// coverage (alpha) or as luminance times alpha. A group's masks multiply; a mask's own clip path
// or mask sits on a group of its content.
struct MascaraSvg {
  enum class Lectura : std::uint8_t { Alfa, Luminancia };
  Lectura lectura = Lectura::Alfa;
  std::vector<NodoSvg> contenido;  // never empty in an import
  bool operator==(const MascaraSvg&) const;
};

namespace casos::nodo_svg {
// One shape, in canvas coordinates.
struct Path {
  morvex_core::ParamsVector params;
  bool operator==(const Path&) const = default;
};
struct Grupo {
  std::vector<NodoSvg> hijos;         // never empty in an import
  std::optional<std::string> nombre;  // the element's id when it has one
  float opacidad = 1;                 // as parsed, 0 to 1
  // The group's mix-blend-mode as the editor's blend mode.
  morvex_core::ModoFusion modo = morvex_core::ModoFusion::Normal;
  // Its clip path and mask (and a nested viewport's clip), applied after its filters.
  std::vector<MascaraSvg> mascaras;
  // The instances of a shape's markers, drawn one after another into one layer: each child a
  // group of shapes with at most its viewport's clip (one opaque shape), no name, opacity 1.
  bool instancias = false;
  bool operator==(const Grupo&) const;
};
// The filters of one group, wrapping that group.
struct Efecto {
  // Taken from filters made only of blurs, saturations and hue rotations, in filter order.
  std::vector<morvex_core::OpLocal> efectos;
  // The source texts of the filters with no native form, and of those converted natively,
  // each concatenated in filter order; none when there are none.
  std::optional<std::string> fuentes_crudas;
  std::optional<std::string> fuentes_nativas;
  // The group's filters past the bounds that could not be kept as source either (none in the
  // file, as for a CSS filter function, or past what an import keeps): an SVG writer cannot
  // give them back.
  std::uint32_t sin_fuente = 0;
  // Every natively converted filter merged into one (primitives appended, the first's
  // region), in the group's own user space: `transform` carries it to the canvas.
  std::optional<morvex_core::filtro::Filtro> filtro;
  Caja<NodoSvg> hijo;  // the Grupo the filters apply to
  // The group's object box in its own user space: x, y, width, height.
  std::array<float, 4> caja{};
  // The group's absolute transform in SVG matrix(a b c d e f) order.
  std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
  // The group's filter-aware layer box on the canvas; all zero when it cannot be mapped.
  std::array<float, 4> region{};
  bool operator==(const Efecto&) const;
};
// An embedded image, decoded: straight-alpha RGBA, ancho × alto × 4 bytes (shared by the uses
// of one image), and the map of its pixels onto the canvas in SVG matrix(a b c d e f) order.
struct Imagen {
  std::uint32_t ancho = 0, alto = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  std::array<float, 6> transform{1, 0, 0, 1, 0, 0};
  bool operator==(const Imagen&) const;
};
}  // namespace casos::nodo_svg

struct NodoSvg : std::variant<casos::nodo_svg::Path, casos::nodo_svg::Grupo, casos::nodo_svg::Efecto,
                              casos::nodo_svg::Imagen> {
  using variant::variant;
  using Path = casos::nodo_svg::Path;
  using Grupo = casos::nodo_svg::Grupo;
  using Efecto = casos::nodo_svg::Efecto;
  using Imagen = casos::nodo_svg::Imagen;
  bool operator==(const NodoSvg&) const = default;
};

// What an import could not carry over exactly.
struct ContadoresSvg {
  std::uint64_t degradados_aproximados = 0;  // gradients that became their mean colour
  std::uint64_t filtros_descartados = 0;     // group filters with no native form and no source text
  std::uint64_t filtros_crudos = 0;          // group filters kept only as source text
  std::uint64_t filtros_nativos = 0;         // group filters converted to the document filter model
  std::uint64_t motivos_descartados = 0;     // pattern paints not drawn (nested too deep, too many shapes)
  // Group filters past the bounds below, kept as source text (when found) and not applied.
  std::uint64_t filtros_sin_aplicar = 0;
  // Clip paths and masks past the bounds below: their groups are drawn unmasked.
  std::uint64_t mascaras_sin_aplicar = 0;
  // Radial gradients drawn without their focal radius (`fr`), named in `no_dibujados`.
  std::uint64_t radios_focales_sin_dibujar = 0;
  bool operator==(const ContadoresSvg&) const = default;
};

struct SvgImportado {
  std::vector<NodoSvg> nodos;                       // the root's children, in document order
  std::vector<morvex_core::ParamsVector> vectores;  // every shape of `nodos`, depth first
  std::uint64_t degradados_aproximados = 0;
  std::uint64_t filtros_descartados = 0;
  std::uint64_t filtros_crudos = 0;
  std::uint64_t filtros_nativos = 0;
  std::uint64_t motivos_descartados = 0;
  std::uint64_t filtros_sin_aplicar = 0;
  std::uint64_t mascaras_sin_aplicar = 0;
  // What the file holds that the import does not draw (see platform::svg::Unrendered).
  std::uint64_t imagenes_externas = 0;  // never fetched
  std::uint64_t imagenes_invalidas = 0;  // undecodable, or past the bounds below
  std::uint64_t textos_sin_fuentes = 0;
  std::uint64_t fuentes_svg = 0;
  std::uint64_t objetos_foraneos = 0;
  std::uint64_t referencias_rotas = 0;
  // Everything else not drawn as the file asks, under what the file calls it (an element, a
  // property with its value, a reference back into itself), with its count.
  std::map<std::string, std::uint64_t> no_dibujados;
  // Families a text named that the machine lacks, each as "Arial → Liberation Sans" (the
  // family fontconfig set it in), and the text features not drawn as the file has them, by
  // their SVG names; at most 32 of each.
  std::vector<std::string> fuentes_sustituidas;
  std::vector<std::string> texto_sin_dibujar;
  std::uint32_t ancho = 0;  // the parsed width rounded up
  std::uint32_t alto = 0;
  bool operator==(const SvgImportado&) const = default;
};

// SVG text or gzip-compressed SVG. Everything the parser accepts imports; what cannot be
// carried is dropped or approximated and counted.
std::expected<SvgImportado, Error> importar_svg(std::span<const std::uint8_t> bytes);
// What the filters of one file may ask of the editor, which gives each local adjustment and each
// group's document filter a derived layer of the canvas's size: primitives in one filter element
// (and in the document filter a group's filters merge into), derived layers in one group's
// chain, and derived layers in the whole file. A group's filters past any of them are kept as
// their source text for the SVG writer and not applied (`filtros_sin_aplicar`).
inline constexpr std::size_t kMaxPrimitivasFiltro = 64;
inline constexpr std::size_t kMaxCapasCadena = 16;
inline constexpr std::size_t kMaxCapasDerivadas = 64;
// The work of the document filters together: each filter's passes over a pixel of its region
// (`foreign_svg_filtros::pasadas_por_pixel`) times the pixels of its region on the canvas (for
// a filter that keeps clear windows clear, only where its content grown by its reach meets
// the region: the editor makes it there alone). A
// drop shadow (about 15 passes) over a whole 8192² canvas costs 2^30; a filter of 64 costly
// primitives there, some 2^34. Past this a group's filters are not applied, as above.
inline constexpr std::uint64_t kMaxTrabajoFiltros = std::uint64_t{1} << 31;
// What the shapes of one file may ask of the editor, which draws each as a layer and keeps its
// pixels in tiles of 256 × 256 (a mostly clear one as the box it paints; the clear ones cost
// nothing): the pixels of the tiles the shapes draw (`platform::pixmap::TileReach`: a stroke the
// tiles its outline passes near, a fill those and the ones inside it), each tile's part in the
// shape's box (a patterned shape its box), which is the drawing's time and the layers' memory (a
// long thin stroke costs the tiles it crosses, not its box), and the tiles the layers' boxes
// meet, summed over the
// layers (a shape's box, a group's children's together, a filtered or masked group the whole
// canvas; an empty one counts one), which is what every layer costs apart from its pixels (its
// list of tiles, and its place in the composition of each window its box meets). Past either
// the import is refused. 3 · 2^27 pixels is 1.5 GiB of tiles painted whole: an A4 page at 300
// dpi of 200 strokes from corner to corner counts some 340 million.
inline constexpr std::uint64_t kMaxPixelesFormas = std::uint64_t{3} << 27;
inline constexpr std::uint64_t kMaxBaldosasCapas = std::uint64_t{1} << 22;
// Clip paths and masks the editor draws as layer masks, each composed over the box of the
// canvas its content's boxes span (the whole canvas when it holds a filter or an image): their
// number, the canvas pixels composing them costs together, and the shapes of their content.
// Past any of them a group's clip path and mask are not applied (`mascaras_sin_aplicar`).
inline constexpr std::uint64_t kMaxMascaras = 4096;
inline constexpr std::uint64_t kMaxPixelesMascaras = std::uint64_t{1} << 29;
inline constexpr std::uint64_t kMaxFormasMascaras = 65536;
// Embedded images: the pixels they decode to (each image once, whatever its uses), and the
// canvas pixels their boxes cover together (the drawing's time). Past either an image is not
// drawn (`imagenes_invalidas`).
inline constexpr std::uint64_t kMaxPixelesImagenes = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMaxPixelesCapasImagen = std::uint64_t{1} << 28;
// feImage contents (an element, an embedded or neighbouring picture) are drawn into pictures the
// document filter carries, each at the canvas's resolution over its subregion: the canvas pixels
// those pictures cover together. Past it (or past 2^24 pixels for one) a filter is kept as its
// source text and not applied.
inline constexpr std::uint64_t kMaxPixelesImagenesFiltro = std::uint64_t{1} << 26;
// The PNG bytes of the pictures one group's document filter carries: its text (the pictures in
// base64) must stay within what the SVG parser reads back.
inline constexpr std::uint64_t kMaxBytesImagenesFiltro = std::uint64_t{16} << 20;
// Marker instances drawn into their shapes' instance layers, all told: past it the import is
// refused with the count (each costs a small drawing of its own, some ten microseconds).
inline constexpr std::uint64_t kMaxInstanciasMarcadores = std::uint64_t{1} << 18;
// Elements to draw (shapes, groups, uses and their instances), refused before the drawing is
// built: far fewer than a file of 32 MiB can hold.
inline constexpr std::uint64_t kMaxElementosSvg = 65536;
// The largest file worth reading for the import: the parser takes at most 32 MiB of text, and
// a gzip stream of that much text is barely longer. Larger files are refused unread.
inline constexpr std::uint64_t kBytesMaximosSvg = (std::uint64_t{32} << 20) + (std::uint64_t{1} << 20);
// `importar_svg` leaves text out. This import lays text out with the system's fonts (loaded
// through fontconfig once, on the first call, and shared from then on): each text element
// becomes a group named by its id, or "texto", of outline shapes with the text's fill and
// stroke. Nothing in the editor calls it.
std::expected<SvgImportado, Error> importar_svg_con_fuentes_del_sistema(std::span<const std::uint8_t> bytes);
// The same for a file read from `carpeta`: the images, `use` targets and style sheets it names
// by a relative path inside that folder are read as well (never an address or a path that
// leaves it; each bounded like an opened file), and what is refused is named in `no_dibujados`.
std::expected<SvgImportado, Error> importar_svg_con_fuentes_del_sistema(std::span<const std::uint8_t> bytes,
                                                                       const std::string& carpeta);

// Appends a copy of every shape of the tree to `salida`, depth first, in order.
void aplanar(std::span<const NodoSvg> nodos, std::vector<morvex_core::ParamsVector>& salida);

// The id of a filter element's source text: the first "id=" before the first ">" (so a
// name that merely ends in id matches too), then optional white space and a quoted value
// that is not empty; none otherwise.
std::optional<std::string_view> id_de_filtro(std::string_view texto);

}  // namespace foreign_svg
