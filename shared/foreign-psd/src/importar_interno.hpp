#pragma once
// The steps of the import, visible to the tests, which feed them reader documents built by
// hand (shapes a real file cannot take, such as a layer whose group does not exist).
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ajustes.hpp"
#include "foreign_psd/importar.hpp"

namespace foreign_psd {

struct NodoPsd;
struct NodoCapa {
  std::size_t indice = 0;  // in the reader's layer list
};
struct NodoGrupo {
  std::uint32_t id = 0;
  std::vector<NodoPsd> hijos;
};
struct NodoPsd : std::variant<NodoCapa, NodoGrupo> {
  using variant::variant;
};

struct CapaPropagable {
  std::string nombre;
  Digest hash{};
  float opacidad = 1.0f;
  bool visible = true;
  morvex_core::ModoFusion modo = morvex_core::ModoFusion::Normal;
  // The masks that act on it, its own and those of the dissolved groups around it, each a
  // canvas of bytes among the buffers; the layer's mask is their product.
  std::vector<Digest> mascaras;
  bool clipping = false;
  // An adjustment layer: what it does to the picture below it (no pixels of its own).
  std::optional<morvex_core::OpLocal> ajuste;
  // A layer that effects are computed from has its id fixed here; an effect's layer has its
  // origin (its mothers and how), computed already: it arrives fresh.
  std::optional<morvex_core::Id> id;
  std::optional<morvex_core::OrigenCapa> origen;
};

// What decides whether a group can be dissolved, known before any pixel is placed.
struct ResumenCapa {
  morvex_core::ModoFusion modo = morvex_core::ModoFusion::Normal;
  bool clipping = false;
  bool ajuste = false;  // acts on what lies below it, so only where the group's layers are
};

inline constexpr std::uint64_t kOrdenUltimo = std::numeric_limits<std::uint64_t>::max();

// One import in progress: the reader's document (each layer's planes are let go once its
// canvas image is made), the buffers gathered so far and the report.
class Importacion {
 public:
  explicit Importacion(platform::psd::Document doc);

  // A group's key: the lowest index of a layer inside it, at any depth; kOrdenUltimo when empty.
  std::uint64_t calcular_orden_grupo(std::uint32_t id);
  // The nodes directly under `padre` (none: the root), by key, stable.
  std::vector<NodoPsd> construir_subarbol(const std::optional<std::uint32_t>& padre);
  // `base_de_recorte`: the node is followed, in its group, by a layer clipped to it.
  std::expected<std::vector<CapaPropagable>, std::string> procesar_nodo(const NodoPsd& nodo,
                                                                         bool base_de_recorte = false);
  // What procesar_nodo will make of the node, without its pixels; counts the groups that
  // will be rasterised.
  std::vector<ResumenCapa> resumir(const NodoPsd& nodo, bool base_de_recorte, std::uint64_t& rasterizados);
  // A group drawn by its layers in place of its own isolated composite only where that gives
  // the same picture: pass-through groups (their layers blend with what lies below them), and
  // normal ones whose layers are all Normal, unclipped and no adjustments, with nothing applied to the group
  // as a whole that would act on their union (opacity, mask, clipping) unless there is one
  // layer. A normal group that others are clipped to, or that has effects, is kept whole: they
  // act on all of it; a pass-through one is dissolved all the same, what is clipped to it gets
  // its coverage as a mask (procesar_lista) and its effects are named, not drawn.
  bool se_disuelve(const platform::psd::Group& g, const std::vector<ResumenCapa>& hijos,
                   bool base_de_recorte) const;
  // A group composed apart, as the layer its effects act on (the canvas its rectangle).
  platform::psd::Layer capa_de_grupo(const platform::psd::Group& g) const;
  // Whether the file holds the pattern (a pattern overlay without it is named, not drawn).
  bool motivo_en_el_archivo(const platform::psd::PatternRef& ref) const;
  // Whether the node is clipped to the one below it.
  bool recortado(const NodoPsd& nodo) const;
  // The nodes of one level in order, each after the one below it; the layers clipped to a
  // dissolved pass-through group lose their clipping and get the group's coverage as a mask.
  std::expected<std::vector<CapaPropagable>, std::string> procesar_lista(const std::vector<NodoPsd>& nodos);
  std::vector<ResumenCapa> resumir_lista(const std::vector<NodoPsd>& nodos, std::uint64_t& rasterizados);
  // The union of what the unclipped, visible layers cover (their transparency, masks and
  // opacity), stored as a mask; none when nothing shows.
  std::optional<Digest> cobertura(const std::vector<CapaPropagable>& capas);
  // Masks that procesar_lista will add for dissolved clipping bases: one per base and one
  // product per layer clipped to it. Known after resumir.
  std::uint64_t mascaras_de_cobertura() const { return coberturas_; }
  // The product of a layer's masks, stored when there are several (decoded first where the file
  // holds them).
  std::expected<std::optional<Digest>, std::string> mascara_de(CapaPropagable& c);

  // What the names of the dissolved layers can take at most: each layer's own name after
  // those of all its groups, with the separators.
  std::uint64_t bytes_nombres();

  platform::psd::Document& doc() { return doc_; }
  Buffers& buffers() { return buffers_; }
  InformeImportacion& informe() { return informe_; }

  // A deferred layer's pixels (none: the merged image), left in the file under a stand-in
  // digest that no buffer's hash can be.
  Digest pendiente(std::optional<std::size_t> capa);
  // A layer's mask left in the file, under a stand-in digest as well.
  Digest pendiente_mascara(const platform::psd::Mask& m, std::optional<std::size_t> capa);
  // A fill layer drawn band by band when it is stored, and an unfeathered vector mask likewise:
  // under stand-in digests too.
  Digest pendiente_relleno(RellenoPendiente r, std::size_t capa);
  Digest pendiente_vectorial(const platform::psd::VectorMask& m);
  // Whether the read left the pixels in the file (an import by bands).
  bool por_bandas() const { return doc_.source != nullptr; }
  // A pending buffer decoded whole into the buffers (where the import reads its pixels), and
  // `h` made its own hash; any other digest is left as it is.
  std::expected<void, std::string> materializar(Digest& h);
  // A stand-in digest of what materializar decoded already, made its hash; any other left as it is.
  void resolver(Digest& h) const;
  // The layer's pixels and masks, each made as materializar makes it.
  std::expected<void, std::string> materializar_todo(CapaPropagable& c);
  // The pending buffers that `usados` still names.
  std::vector<Pendiente> pendientes(const std::unordered_set<Digest, morvex_tiles::HashDigest>& usados) const;

 private:
  struct Hijos {
    std::vector<std::size_t> capas;
    std::vector<std::uint32_t> grupos;
  };
  const Hijos& hijos(const std::optional<std::uint32_t>& padre) const;
  std::uint64_t bytes_ruta(std::uint32_t id);
  // An adjustment layer as the editor's own, or nothing (named in the report) where the editor
  // has no exact form for it.
  std::expected<std::vector<CapaPropagable>, std::string> ajuste(platform::psd::Layer& capa);
  // Names a layer's fill opacity (or its transparency, its shapes off) where Photoshop applies
  // it inside the blend, which the layer's opacity stands in for.
  void nombrar_relleno_en_la_mezcla(const std::string& clave, std::uint8_t relleno, bool formas);
  AjustePsd traducir(const platform::psd::Layer& capa) const;
  std::expected<platform::psd::Rect, std::string> caja_del_relleno(const platform::psd::Layer& capa) const;
  // A blend key the editor has no mode for is drawn as Normal: named in the report.
  void nombrar_modo(const std::string& nombre, const std::string& clave);
  // An artboard's background over its frame, a layer of its own at the bottom of its group.
  CapaPropagable fondo_de_mesa(const platform::psd::Artboard& a);
  std::expected<std::vector<CapaPropagable>, std::string> rasterizar(platform::psd::Group& g,
                                                                     std::vector<CapaPropagable> hijos);
  // The mask as it acts (none when disabled), placed on the canvas and stored; a mask the file
  // still holds (of layer `capa`, when known) is left there, pending, unless feathered.
  std::expected<std::optional<Digest>, std::string> guardar_mascara(const std::optional<platform::psd::Mask>& m,
                                                                    std::optional<std::size_t> capa = std::nullopt);
  std::expected<std::optional<Digest>, std::string> guardar_mascara_vectorial(
      const std::optional<platform::psd::VectorMask>& m);
  // The mask on the canvas as it acts: inverted when flagged, with its density and feather.
  std::expected<std::vector<std::uint8_t>, std::string> plano_mascara(const platform::psd::Mask& m);
  // The layer's canvas image: its pixels, or the fill of a fill layer saved without pixels.
  std::expected<std::vector<std::uint8_t>, std::string> pixeles_capa(platform::psd::Layer& capa);
  // The layer with its effects' layers around it; its own masks go into its pixels, since
  // the effects follow the shape they leave.
  std::expected<std::vector<CapaPropagable>, std::string> con_efectos(platform::psd::Layer& capa, bool base,
                                                                      CapaPropagable madre);
  // The layer's masks put into its pixels' alpha (its hash then names those pixels).
  void mascaras_en_alfa(CapaPropagable& c);
  // procesar_nodo of a layer and of a group.
  std::expected<std::vector<CapaPropagable>, std::string> procesar_capa(const NodoCapa& nodo, bool base_de_recorte);
  std::expected<std::vector<CapaPropagable>, std::string> procesar_grupo(const NodoGrupo& nodo, bool base_de_recorte);

  platform::psd::Document doc_;
  Buffers buffers_;
  InformeImportacion informe_;
  std::unordered_map<std::uint32_t, std::size_t> grupo_por_id_;  // into doc_.groups
  Hijos raiz_;
  std::unordered_map<std::uint32_t, Hijos> hijos_;
  Hijos vacio_;
  std::unordered_map<std::uint32_t, std::uint64_t> orden_;
  std::unordered_map<std::uint32_t, bool> en_curso_;  // a cycle of parents sorts last
  std::unordered_map<std::uint32_t, std::uint64_t> ruta_;
  std::unordered_map<std::uint32_t, bool> en_ruta_;
  std::uint64_t coberturas_ = 0;
  std::unordered_map<Digest, Pendiente, morvex_tiles::HashDigest> pendientes_;
  std::unordered_map<Digest, Digest, morvex_tiles::HashDigest> resueltos_;  // stand-in → hash
  // The fill pixeles_capa left to be drawn band by band, for procesar_capa to make pending.
  std::optional<RellenoPendiente> relleno_diferido_;
};

// Whether the reader's mask acts on the picture.
inline bool mascara_activa(const std::optional<platform::psd::Mask>& m) { return m && !m->disabled; }
inline bool mascara_vectorial_activa(const std::optional<platform::psd::VectorMask>& m) {
  return m && !m->disabled;
}

// A group's vector mask and an artboard's frame (what lies outside it does not show) go into
// the group's mask, with the group's own: their product on the canvas, as they act.
std::expected<void, std::string> mascaras_de_grupos(platform::psd::Document& doc);

// Everything after parsing: the flat case, the budget, the tree and the canvas. `solo_pesar`
// stops after the budget (a document read without its pixels): an empty result, or the refusal.
std::expected<DocumentoPsdImportado, ImportPsdError> importar_documento(
    platform::psd::Document doc, const platform::psd::Limits& limites, bool solo_pesar = false);

}  // namespace foreign_psd
