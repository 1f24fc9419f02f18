#pragma once
// PSD files opened as documents of the editor: a flat canvas of raster layers (groups are
// dissolved into their layers or rasterised into one), the layer buffers by content hash and
// a short report of what was done.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/almacen.hpp"
#include "platform/codecs.hpp"
#include "platform/psd.hpp"

namespace foreign_psd {

using morvex_core::Digest;

using Buffers = std::unordered_map<Digest, std::vector<std::uint8_t>, morvex_tiles::HashDigest>;

struct InformeImportacion {
  // (group name, English name of its blend mode), in the order the groups were rasterised.
  std::vector<std::pair<std::string, std::string>> rasterizados;
  std::size_t capas = 0;   // layers of the resulting canvas
  std::size_t grupos = 0;  // groups in the file
  // Blend modes replaced by Normal; every mode has a counterpart, so this stays empty.
  std::vector<std::pair<std::string, std::string>> reemplazados_normal;
  // What the file holds that the canvas does not carry: (kind, what it is), e.g. ("efecto",
  // "bisel") or ("ajuste", "umbral"), one entry each, in file order.
  std::vector<std::pair<std::string, std::string>> no_importados;
  // What the reader left out of the file (a block past its end, a profile it could not use,
  // descriptors past their bounds), a sentence each.
  std::vector<std::string> avisos;
  bool operator==(const InformeImportacion&) const = default;
};

// A layer's pixels or mask (or the file's merged image) that an import by bands left in the
// file: the canvas names it by a stand-in digest until `volcar_pendientes` stores it.
// A fill layer saved without pixels (a solid colour or a gradient), drawn a band at a time
// rather than read: what dibujar_relleno is given.
struct RellenoPendiente {
  platform::psd::Fill relleno;
  std::optional<platform::psd::VectorMask> contorno;  // its anchors bound an aligned gradient
  platform::psd::Rect caja;
  bool lineal = false;  // a 32-bit document's colours
};

struct Pendiente {
  Digest provisional{};
  std::optional<std::size_t> capa;  // in `fuente.layers`; none: the merged image
  // A mask instead (the layer's, or a dissolved group's, which each of its layers names), as it
  // acts (inverted when flagged, with its density), one byte a pixel; their product when there
  // are several (a layer's own and its groups'). Their channels stay in the file (Mask::deferred).
  std::vector<platform::psd::Mask> mascaras;
  // The layer's fill, drawn rather than read from the file.
  std::optional<RellenoPendiente> relleno;
  // A vector mask, drawn band by band as it acts (inverted when flagged, with its density; an
  // unfeathered one only).
  std::optional<platform::psd::VectorMask> vectorial;
  bool es_mascara() const { return !mascaras.empty() || vectorial.has_value(); }
};

struct DocumentoPsdImportado {
  morvex_core::Lienzo lienzo;
  InformeImportacion informe;
  Buffers buffers;  // every buffer the canvas names, W × H × 4 bytes each (but those pending)
  std::vector<Pendiente> pendientes;  // only from importar_psd_por_bandas
  platform::psd::Document fuente;     // what the pending buffers are decoded from
};

namespace casos::import_error {
struct Texto {
  std::string texto;
  bool operator==(const Texto&) const = default;
};
struct TamanioFlat {
  bool operator==(const TamanioFlat&) const = default;
};
}  // namespace casos::import_error

struct ImportPsdError : std::variant<casos::import_error::Texto, casos::import_error::TamanioFlat> {
  using variant::variant;
  using Texto = casos::import_error::Texto;
  using TamanioFlat = casos::import_error::TamanioFlat;
  // The reader's refusal, with its own words.
  ImportPsdError(const platform::psd::Error& e) : variant(Texto{e.text}) {}

  // "psd inválido: …" / "el PSD es flat y su imagen compuesta no tiene el tamaño esperado".
  std::string mensaje() const;
  bool operator==(const ImportPsdError&) const = default;
};

// A read-only buffer source over an import's buffers; whole buffers only.
class VistaBuffers final : public morvex_tiles::FuenteBuffers {
 public:
  explicit VistaBuffers(const Buffers& buffers) : buffers_(&buffers) {}
  std::optional<std::span<const std::uint8_t>> obtener(const Digest& hash) const override;

 private:
  const Buffers* buffers_;
};

// The reader's limits bound what the file may make the import hold; the defaults are the
// program's.
std::expected<DocumentoPsdImportado, ImportPsdError> importar_psd(
    std::span<const std::uint8_t> bytes, const platform::psd::Limits& limites = {});

// The same import, the same canvas and buffers, but each layer whose pixels the import does not
// read itself (no effects, not in a group composed apart, not the base of a dissolved group's
// clipping) stays in the file, and so does a merged image the canvas shows and the masks that
// act on a layer (its own, an adjustment's, those of the dissolved groups around it) when none
// is feathered (a blur reads every row) or drawn from a vector mask: they are pending, for
// `volcar_pendientes`. So are a fill layer saved without pixels (a colour or a gradient) and an
// unfeathered vector mask acting alone, drawn a band at a time as they are stored. Whatever it
// holds at once is a layer's stored channels and masks, never its planes and canvas. `bytes`
// must outlive the result.
std::expected<DocumentoPsdImportado, ImportPsdError> importar_psd_por_bandas(
    std::span<const std::uint8_t> bytes, const platform::psd::Limits& limites = {});

// Stores each pending buffer into `almacen` from its rows, a band of tile rows at a time (the
// store's canvas must be this one's: `preparar` first), and names it in the canvas by its own
// hash, which is the one importar_psd gives it. Those stored stay when a later one fails.
std::expected<void, ImportPsdError> volcar_pendientes(DocumentoPsdImportado& doc,
                                                      morvex_tiles::AlmacenEnMemoria& almacen);

// The file's merged image when it has one of the canvas size, else its layers composed.
std::expected<platform::codecs::RgbaImage, std::string> composite_rgba(
    std::span<const std::uint8_t> bytes, const platform::psd::Limits& limites = {});

}  // namespace foreign_psd
