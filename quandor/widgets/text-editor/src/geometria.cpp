#include "quandor_widget_text_editor/geometria.hpp"

#include <algorithm>
#include <cmath>

#include "platform/numeric.hpp"
#include "platform/unicode.hpp"

namespace quandor_widget_text_editor {

namespace {

using platform::numeric::saturar;

std::uint32_t u32(std::size_t v) { return v > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<std::uint32_t>(v); }

// Trailing CR and LF chars removed.
std::string_view no_line_end(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::size_t chars_of(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

// Whole rows of a non-negative pixel amount (NaN and negatives give 0).
std::size_t to_rows(float v) { return v > 0.0f ? saturar<std::size_t>(v) : 0; }

}  // namespace

// ---- measuring ----------------------------------------------------------------------

float Monoespaciada::ancho(std::string_view text) const {
  return static_cast<float>(chars_of(text)) * cell_width;
}
float Monoespaciada::x_de_columna(std::string_view, std::size_t col) const {
  return static_cast<float>(col) * cell_width;
}
std::size_t Monoespaciada::columna_en_x(std::string_view, float x) const {
  if (!(x > 0.0f)) return 0;
  return saturar<std::size_t>(x / cell_width + 0.5f);
}

// ---- wrap map -----------------------------------------------------------------------

std::vector<std::size_t> cortes_de_linea(std::string_view text, std::size_t ancho) {
  std::vector<std::size_t> out;
  if (ancho == 0) ancho = 1;
  const std::u32string c = platform::unicode::decode(no_line_end(text));
  const std::size_t n = c.size();
  if (n <= ancho) return out;
  auto ws = [&](std::size_t i) { return platform::unicode::is_white_space(c[i]); };
  std::size_t s = 0;
  while (true) {
    std::size_t brk = 0;
    if (ancho == 1) {
      brk = s + 1;
    } else {
      for (std::size_t e = s + ancho - 1; e >= s + 1; --e) {
        if (ws(e)) {
          brk = e + 1;
          break;
        }
      }
      if (brk == 0) brk = ws(s) ? s + 1 : s + ancho;
    }
    out.push_back(brk);
    if (n - brk <= ancho) break;
    s = brk;
  }
  return out;
}

std::optional<std::size_t> ancho_ajuste_cols(float width, const EditorMetrics& m) {
  const float w = width - 20.0f;
  if (!(w > 0.0f)) return std::nullopt;
  if (!(m.cell_width > 0.01f)) return std::nullopt;
  return std::max<std::size_t>(saturar<std::size_t>(w / m.cell_width), 8);
}

std::optional<MapaAjuste> MapaAjuste::construir(std::size_t ancho, std::size_t lineas,
                                                const Length& largo, const Texto& texto) {
  if (ancho == 0 || lineas == 0) return std::nullopt;
  MapaAjuste m;
  m.fila_inicio.reserve(lineas + 1);
  m.columna_inicio.reserve(lineas);
  bool broken = false;
  for (std::size_t l = 0; l < lineas; ++l) {
    m.fila_inicio.push_back(u32(m.columna_inicio.size()));
    m.columna_inicio.push_back(0);
    if (largo(l) > ancho) {
      for (std::size_t c : cortes_de_linea(texto(l), ancho)) {
        m.columna_inicio.push_back(u32(c));
        broken = true;
      }
    }
  }
  m.fila_inicio.push_back(u32(m.columna_inicio.size()));
  if (!broken) return std::nullopt;
  m.ancho = ancho;
  m.lineas = lineas;
  return m;
}

std::optional<MapaAjuste> MapaAjuste::identidad(std::size_t lineas) {
  if (lineas == 0) return std::nullopt;
  MapaAjuste m;
  m.fila_inicio.resize(lineas + 1);
  for (std::size_t i = 0; i <= lineas; ++i) m.fila_inicio[i] = u32(i);
  m.columna_inicio.assign(lineas, 0);
  m.ancho = SIZE_MAX;
  m.lineas = lineas;
  return m;
}

std::size_t MapaAjuste::fila_de(std::size_t fila) const {
  if (lineas == 0) return 0;
  // The last line whose first row is at or before the row.
  auto it = std::upper_bound(fila_inicio.begin(), fila_inicio.begin() + static_cast<std::ptrdiff_t>(lineas),
                             fila > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(fila));
  const auto l = static_cast<std::size_t>(it - fila_inicio.begin());
  return l == 0 ? 0 : l - 1;
}

MapaAjuste con_piso(const MapaAjuste& m, const std::vector<std::size_t>& pisos) {
  if (pisos.size() != m.lineas || m.fila_inicio.size() != m.lineas + 1) return m;
  MapaAjuste r;
  r.ancho = m.ancho;
  r.lineas = m.lineas;
  r.fila_inicio.reserve(m.lineas + 1);
  for (std::size_t l = 0; l < m.lineas; ++l) {
    r.fila_inicio.push_back(u32(r.columna_inicio.size()));
    const std::size_t a = m.fila_inicio[l], b = m.fila_inicio[l + 1];
    for (std::size_t f = a; f < b && f < m.columna_inicio.size(); ++f) r.columna_inicio.push_back(m.columna_inicio[f]);
    const std::size_t filas = b > a ? b - a : 0;
    // A floor of billions of rows would exhaust memory; rows past 32 bits cannot be counted.
    const std::size_t floor = std::min<std::size_t>(pisos[l], 0xFFFFFFFEu - std::min<std::size_t>(r.columna_inicio.size(), 0xFFFFFFFEu));
    for (std::size_t k = filas; k < floor && r.columna_inicio.size() < (1u << 24); ++k) r.columna_inicio.push_back(kFillerRow);
  }
  r.fila_inicio.push_back(u32(r.columna_inicio.size()));
  return r;
}

// ---- rows of a line -----------------------------------------------------------------

std::string_view texto_de_fila(std::string_view line, const FilaVisual& f) {
  const std::string_view t = no_line_end(line);
  if (f.col_inicio == 0 && !f.col_fin) return t;
  const std::size_t a = byte_de_columna(t, f.col_inicio);
  const std::size_t b = f.col_fin ? byte_de_columna(t, std::max(*f.col_fin, f.col_inicio)) : t.size();
  return t.substr(a, b - a);
}

std::size_t byte_de_columna(std::string_view text, std::size_t col) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == col) return i;
    ++chars;
  }
  return text.size();
}

// ---- layout -------------------------------------------------------------------------

std::size_t Disposicion::total() const noexcept { return ajuste ? ajuste->filas() : lineas; }

std::size_t Disposicion::hidden_rows() const noexcept {
  return plegados.empty() ? 0 : ocultas_antes.back() + filas_ocultas.back();
}

std::size_t Disposicion::visibles() const noexcept {
  const std::size_t t = total(), h = hidden_rows();
  return t > h ? t - h : 0;
}

Disposicion Disposicion::con_ajuste(std::shared_ptr<const MapaAjuste> m) && {
  ajuste = m && m->lineas == lineas && m->fila_inicio.size() == lineas + 1 ? std::move(m) : nullptr;
  reindex();
  return std::move(*this);
}

Disposicion Disposicion::con_pliegues(std::vector<TramoPlegado> tramos) && {
  const std::size_t last = lineas > 0 ? lineas - 1 : 0;
  std::vector<TramoPlegado> kept;
  if (lineas > 0) {
    for (TramoPlegado t : tramos) {
      if (t.hasta < t.desde || t.desde == 0 || t.desde > last) continue;
      t.hasta = std::min(t.hasta, last);
      kept.push_back(t);
    }
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const TramoPlegado& a, const TramoPlegado& b) { return a.desde < b.desde; });
  plegados.clear();
  for (const TramoPlegado& t : kept) {
    if (!plegados.empty() && t.desde <= plegados.back().hasta + 1) {
      plegados.back().hasta = std::max(plegados.back().hasta, t.hasta);
    } else {
      plegados.push_back(t);
    }
  }
  reindex();
  return std::move(*this);
}

void Disposicion::reindex() {
  const std::size_t n = plegados.size();
  ocultas_antes.assign(n, 0);
  inicio_oculto.assign(n, 0);
  filas_ocultas.assign(n, 0);
  inicio_visible.assign(n, 0);
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = std::min(lineas, plegados[i].desde);
    const std::size_t b = std::min(lineas, plegados[i].hasta + 1);
    const std::size_t w = ajuste ? ajuste->fila_inicio[a] : a;
    const std::size_t e = ajuste ? ajuste->fila_inicio[b] : b;
    ocultas_antes[i] = sum;
    inicio_oculto[i] = w;
    filas_ocultas[i] = e > w ? e - w : 0;
    inicio_visible[i] = w > sum ? w - sum : 0;
    sum += filas_ocultas[i];
  }
}

float Disposicion::alto_total() const noexcept { return alto_fila * static_cast<float>(filas()); }

float Disposicion::y_de(std::size_t fila) const noexcept {
  return alto_fila * static_cast<float>(std::min(fila, filas()));
}

std::size_t Disposicion::fila_en_y(float y) const noexcept {
  if (!(y > 0.0f)) return 0;
  const std::size_t v = visibles();
  const std::size_t r = saturar<std::size_t>(y / alto_fila + 0.0001f);
  return std::min(r, v > 0 ? v - 1 : 0);
}

std::optional<TramoPlegado> Disposicion::pliegue_que_oculta(std::size_t line) const {
  auto it = std::upper_bound(plegados.begin(), plegados.end(), line,
                             [](std::size_t l, const TramoPlegado& t) { return l < t.desde; });
  if (it == plegados.begin()) return std::nullopt;
  const TramoPlegado& t = *(it - 1);
  if (line >= t.desde && line <= t.hasta) return t;
  return std::nullopt;
}

std::size_t Disposicion::fila_de_pos(std::size_t line, std::size_t col) const {
  std::size_t l = std::min(line, lineas > 0 ? lineas - 1 : 0);
  if (auto t = pliegue_que_oculta(l)) {
    l = t->desde - 1;
    col = 0;
  }
  std::size_t full = l;
  if (ajuste) {
    const std::size_t a = ajuste->fila_inicio[l], b = ajuste->fila_inicio[l + 1];
    // Padding rows start at all ones and are never chosen.
    const auto c = static_cast<std::uint32_t>(std::min<std::size_t>(col, 0xFFFFFFFEu));
    auto first = ajuste->columna_inicio.begin() + static_cast<std::ptrdiff_t>(a);
    auto last = ajuste->columna_inicio.begin() + static_cast<std::ptrdiff_t>(std::max(a, b));
    auto it = std::upper_bound(first, last, c);
    full = it == first ? a : static_cast<std::size_t>(it - ajuste->columna_inicio.begin()) - 1;
  }
  std::size_t hidden = 0;
  auto it = std::upper_bound(inicio_oculto.begin(), inicio_oculto.end(), full);
  if (it != inicio_oculto.begin()) {
    const auto i = static_cast<std::size_t>(it - inicio_oculto.begin()) - 1;
    hidden = ocultas_antes[i] + std::min(full - inicio_oculto[i], filas_ocultas[i]);
  }
  const std::size_t vis = full > hidden ? full - hidden : 0;
  const std::size_t v = visibles();
  return std::min(vis, v > 0 ? v - 1 : 0);
}

FilaVisual Disposicion::linea_de_fila(std::size_t fila) const {
  const std::size_t v = visibles();
  const std::size_t t = total();
  std::size_t row = std::min(fila, v > 0 ? v - 1 : 0);
  std::size_t full = row;
  auto it = std::upper_bound(inicio_visible.begin(), inicio_visible.end(), row);
  if (it != inicio_visible.begin()) {
    const auto i = static_cast<std::size_t>(it - inicio_visible.begin()) - 1;
    full = row + filas_ocultas[i] + ocultas_antes[i];
  }
  full = std::min(full, t > 0 ? t - 1 : 0);
  FilaVisual f;
  if (!ajuste) {
    f.linea = std::min(full, lineas > 0 ? lineas - 1 : 0);
    return f;
  }
  const std::size_t r = full;
  f.linea = ajuste->fila_de(r);
  f.col_inicio = ajuste->columna_inicio[r];
  if (r + 1 < ajuste->fila_inicio[f.linea + 1]) f.col_fin = ajuste->columna_inicio[r + 1];
  return f;
}

// ---- viewport -----------------------------------------------------------------------

namespace {
float view_height(const Viewport& v, const Disposicion& d) {
  return v.alto > 0.0f ? v.alto : 200.0f * d.alto_fila;
}
}  // namespace

float Desplazamiento::y_documento(const Disposicion& d) const {
  return dentro + d.alto_fila * static_cast<float>(std::min(fila, d.filas()));
}

Desplazamiento Desplazamiento::desde_y(float y, float x, const Disposicion& d) {
  if (!(y > 0.0f)) y = 0.0f;
  Desplazamiento s;
  const std::size_t v = d.visibles();
  s.fila = y > 0.0f ? std::min(saturar<std::size_t>(y / d.alto_fila + 0.0001f), v > 0 ? v - 1 : 0) : 0;
  const float dentro = y - d.alto_fila * static_cast<float>(std::min(s.fila, d.filas()));
  s.dentro = dentro > 0.0f ? dentro : 0.0f;
  s.x = x == x ? x : 0.0f;  // a NaN scroll would reach every later frame
  return s;
}

Desplazamiento Desplazamiento::normalizar(const Disposicion& d) const {
  const float y = y_documento(d);
  return desde_y(y > 0.0f ? y : 0.0f, x, d);
}

Viewport Viewport::por_lineas(std::size_t lineas, const EditorMetrics& m) {
  Viewport v;
  v.metricas = m;
  const float h = static_cast<float>(std::max<std::size_t>(lineas, 1)) * m.row_height;
  v.alto = h > 0.0f ? h : 0.0f;
  return v;
}

std::size_t Viewport::filas_completas(const Disposicion& d) const {
  if (!(alto > 0.0f)) return 200;
  return std::max<std::size_t>(to_rows(alto / d.alto_fila), 1);
}

std::size_t Viewport::filas_a_materializar(const Disposicion& d) const {
  if (!(alto > 0.0f)) return 202;
  const std::size_t n = std::max<std::size_t>(to_rows(alto / d.alto_fila), 1);
  return n > SIZE_MAX - 2 ? SIZE_MAX : n + 2;
}

VisibleRange Viewport::rango_visible(const Disposicion& d) const {
  const Desplazamiento s = desplazamiento.normalizar(d);
  const std::size_t v = d.visibles();
  VisibleRange r;
  r.primera = std::min(s.fila, v > 0 ? v - 1 : 0);
  const std::size_t n = filas_a_materializar(d);
  r.fin = std::min(d.filas(), r.primera > SIZE_MAX - n ? SIZE_MAX : r.primera + n);
  r.y = -s.dentro;
  return r;
}

float Viewport::max_y(const Disposicion& d) const {
  const float m = static_cast<float>(d.filas()) * d.alto_fila - view_height(*this, d);
  return m > 0.0f ? m : 0.0f;
}

Desplazamiento Viewport::desplazar_y(const Disposicion& d, float dy) const {
  const float y0 = d.alto_fila * static_cast<float>(std::min(desplazamiento.fila, d.filas())) + desplazamiento.dentro;
  float y = y0 + (dy == dy ? dy : 0.0f);
  y = std::min(std::max(y, 0.0f), max_y(d));
  if (!(y > 0.0f)) y = 0.0f;
  return Desplazamiento::desde_y(y, desplazamiento.x, d);
}

Desplazamiento Viewport::asegurar_fila_visible(const Disposicion& d, std::size_t fila) const {
  const float g = d.alto_fila;
  const float top = g * static_cast<float>(std::min(desplazamiento.fila, d.filas())) + desplazamiento.dentro;
  const float r = g * static_cast<float>(std::min(fila, d.filas()));
  const float m = static_cast<float>(margen) * g;
  const float b = m + r + g - view_height(*this, d);
  float nuevo = top;
  if (r - m < top) nuevo = r - m;
  else if (b > top) nuevo = b;
  nuevo = std::min(std::max(nuevo, 0.0f), max_y(d));
  if (!(nuevo > 0.0f)) nuevo = 0.0f;
  return Desplazamiento::desde_y(nuevo, desplazamiento.x, d);
}

Pos Viewport::pos_en(const Disposicion& d, const std::function<std::string(std::size_t)>& linea,
                     const MedidorTexto& medidor, float x, float y) const {
  const float g = d.alto_fila;
  float dy = (y - 7.0f) + g * static_cast<float>(std::min(desplazamiento.fila, d.filas())) + desplazamiento.dentro;
  if (!(dy > 0.0f)) dy = 0.0f;
  const std::size_t v = d.visibles();
  const std::size_t row = dy > 0.0f ? std::min(saturar<std::size_t>(dy / g + 0.0001f), v > 0 ? v - 1 : 0) : 0;
  const FilaVisual f = d.linea_de_fila(row);
  const std::string text = linea(f.linea);
  const std::string_view fila = texto_de_fila(text, f);
  float tx = desplazamiento.x + x - 10.0f;
  if (!(tx > 0.0f)) tx = 0.0f;
  const std::size_t w = medidor.columna_en_x(fila, tx);
  std::size_t col = f.col_inicio > SIZE_MAX - w ? SIZE_MAX : f.col_inicio + w;
  if (f.col_fin && *f.col_fin < col) col = *f.col_fin;
  return {f.linea, col};
}

}  // namespace quandor_widget_text_editor
