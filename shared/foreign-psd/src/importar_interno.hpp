#pragma once
// The steps of the import, visible to the tests, which feed them reader documents built by
// hand (shapes a real file cannot take, such as a layer whose group does not exist).
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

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
  std::expected<std::vector<CapaPropagable>, std::string> procesar_nodo(const NodoPsd& nodo);
  // What the names of the dissolved layers can take at most: each layer's own name after
  // those of all its groups, with the separators.
  std::uint64_t bytes_nombres();

  platform::psd::Document& doc() { return doc_; }
  Buffers& buffers() { return buffers_; }
  InformeImportacion& informe() { return informe_; }

 private:
  struct Hijos {
    std::vector<std::size_t> capas;
    std::vector<std::uint32_t> grupos;
  };
  const Hijos& hijos(const std::optional<std::uint32_t>& padre) const;
  std::uint64_t bytes_ruta(std::uint32_t id);
  std::expected<std::vector<CapaPropagable>, std::string> rasterizar(const platform::psd::Group& g,
                                                                     std::vector<CapaPropagable> hijos);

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
};

// Everything after parsing: the flat case, the budget, the tree and the canvas.
std::expected<DocumentoPsdImportado, ImportPsdError> importar_documento(
    platform::psd::Document doc, const platform::psd::Limits& limites);

}  // namespace foreign_psd
