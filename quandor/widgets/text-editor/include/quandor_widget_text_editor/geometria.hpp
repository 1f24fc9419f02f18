#pragma once
// Visual rows of an editor: lines folded away under their header, long lines broken into rows
// at white space, and the viewport that scrolls through the visible rows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quandor_widget_text_editor_core/buffer.hpp"

namespace quandor_widget_text_editor {

using quandor_widget_text_editor_core::Pos;

struct EditorMetrics {
  float text_size = 12.0f;
  float row_height = 16.8f;
  float cell_width = 7.2f;
};

class MedidorTexto {
 public:
  virtual ~MedidorTexto() = default;
  virtual float ancho(std::string_view text) const = 0;
  virtual float x_de_columna(std::string_view text, std::size_t col) const = 0;
  virtual std::size_t columna_en_x(std::string_view text, float x) const = 0;
};

struct Monoespaciada final : MedidorTexto {
  float cell_width = 7.2f;
  explicit Monoespaciada(float w) : cell_width(w) {}
  float ancho(std::string_view text) const override;
  float x_de_columna(std::string_view text, std::size_t col) const override;
  std::size_t columna_en_x(std::string_view text, float x) const override;
};

struct TramoPlegado {
  std::size_t desde = 0;  // first hidden line; desde - 1 is the header
  std::size_t hasta = 0;  // last hidden line
  friend bool operator==(const TramoPlegado&, const TramoPlegado&) = default;
};

inline constexpr std::uint32_t kFillerRow = 0xFFFFFFFFu;  // start column of a padding row

// The soft-wrap map: immutable once built, shared between the state and its layouts.
struct MapaAjuste {
  std::vector<std::uint32_t> fila_inicio;     // per line its first full row, then the total
  std::vector<std::uint32_t> columna_inicio;  // per full row its start column
  std::size_t ancho = SIZE_MAX;               // wrap width in chars; all ones for the identity
  std::size_t lineas = 0;

  using Length = std::function<std::size_t(std::size_t)>;
  using Texto = std::function<std::string(std::size_t)>;
  static std::optional<MapaAjuste> construir(std::size_t ancho, std::size_t lineas,
                                             const Length& largo, const Texto& texto);
  static std::optional<MapaAjuste> identidad(std::size_t lineas);
  std::size_t filas() const noexcept { return columna_inicio.size(); }
  std::size_t fila_de(std::size_t fila) const;  // the line that owns a full row
};

// Each line gets at least its floor of rows (padding rows appended); unchanged when the
// floors are not one per line.
MapaAjuste con_piso(const MapaAjuste& m, const std::vector<std::size_t>& pisos);

std::vector<std::size_t> cortes_de_linea(std::string_view text, std::size_t ancho);
std::optional<std::size_t> ancho_ajuste_cols(float width, const EditorMetrics& m);

struct FilaVisual {
  std::size_t linea = 0;
  std::size_t col_inicio = 0;
  std::optional<std::size_t> col_fin;
  friend bool operator==(const FilaVisual&, const FilaVisual&) = default;
};

std::string_view texto_de_fila(std::string_view line, const FilaVisual& f);
std::size_t byte_de_columna(std::string_view text, std::size_t col);

struct Disposicion {
  std::vector<TramoPlegado> plegados;
  std::vector<std::size_t> ocultas_antes, inicio_oculto, filas_ocultas, inicio_visible;
  std::size_t lineas = 0;
  std::shared_ptr<const MapaAjuste> ajuste;
  float alto_fila = 16.8f;

  Disposicion con_ajuste(std::shared_ptr<const MapaAjuste> m) &&;
  Disposicion con_pliegues(std::vector<TramoPlegado> tramos) &&;

  std::size_t total() const noexcept;     // full rows
  std::size_t hidden_rows() const noexcept;   // hidden rows
  std::size_t visibles() const noexcept;  // V
  std::size_t filas() const noexcept { return std::max<std::size_t>(visibles(), 1); }
  float alto_total() const noexcept;
  float y_de(std::size_t fila) const noexcept;
  std::size_t fila_en_y(float y) const noexcept;
  std::size_t fila_de_pos(std::size_t line, std::size_t col) const;
  std::size_t fila_de_linea(std::size_t line) const { return fila_de_pos(line, 0); }
  FilaVisual linea_de_fila(std::size_t fila) const;
  bool esta_oculta(std::size_t line) const { return pliegue_que_oculta(line).has_value(); }
  std::optional<TramoPlegado> pliegue_que_oculta(std::size_t line) const;

 private:
  void reindex();
};

// ---- viewport ------------------------------------------------------------------------

struct Desplazamiento {
  std::size_t fila = 0;
  float dentro = 0.0f;
  float x = 0.0f;

  float y_documento(const Disposicion& d) const;
  static Desplazamiento desde_y(float y, float x, const Disposicion& d);
  Desplazamiento normalizar(const Disposicion& d) const;
};

struct VisibleRange {
  std::size_t primera = 0, fin = 0;
  float y = 0.0f;
};

struct Viewport {
  Desplazamiento desplazamiento;
  std::size_t margen = 0;
  float ancho = 0.0f;
  float alto = 0.0f;  // 0 or less: not measured yet, 200 rows assumed
  EditorMetrics metricas;

  static Viewport por_lineas(std::size_t lineas, const EditorMetrics& m);
  std::size_t filas_completas(const Disposicion& d) const;
  std::size_t filas_a_materializar(const Disposicion& d) const;
  VisibleRange rango_visible(const Disposicion& d) const;
  float max_y(const Disposicion& d) const;
  Desplazamiento desplazar_y(const Disposicion& d, float dy) const;
  Desplazamiento asegurar_fila_visible(const Disposicion& d, std::size_t fila) const;
  // The (line, column) under a point; the column is not clamped to the line.
  Pos pos_en(const Disposicion& d, const std::function<std::string(std::size_t)>& linea,
              const MedidorTexto& medidor, float x, float y) const;
};

}  // namespace quandor_widget_text_editor
