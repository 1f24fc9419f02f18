// Cutting, delta cutting and rebuilding of tiled images.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "morvex_core/objeto.hpp"
#include "morvex_tiles/baldosas.hpp"

namespace morvex_tiles {

namespace {

std::uint32_t tiles_for(std::uint32_t n) { return n / kLadoBaldosa + (n % kLadoBaldosa != 0); }

std::uint64_t expected_len(std::uint32_t w, std::uint32_t h, std::uint8_t bpp) {
  return std::uint64_t{w} * h * bpp;
}

}  // namespace

std::uint32_t Mosaico::columnas() const noexcept { return tiles_for(ancho); }
std::uint32_t Mosaico::filas() const noexcept { return tiles_for(alto); }

std::array<std::uint32_t, 4> Mosaico::rect(std::uint32_t tx, std::uint32_t ty) const noexcept {
  // In 64 bits and clamped, so that a tile past the grid gives an empty rectangle at the edge
  // rather than a wrapped one.
  const std::uint64_t x0 = std::uint64_t{tx} * kLadoBaldosa, y0 = std::uint64_t{ty} * kLadoBaldosa;
  const std::uint64_t x1 = std::min<std::uint64_t>(ancho, x0 + kLadoBaldosa);
  const std::uint64_t y1 = std::min<std::uint64_t>(alto, y0 + kLadoBaldosa);
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>(x0, ancho)),
          static_cast<std::uint32_t>(std::min<std::uint64_t>(y0, alto)),
          static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1)};
}

std::optional<std::vector<std::size_t>> Mosaico::distintas(const Mosaico& otro) const {
  if (ancho != otro.ancho || alto != otro.alto || bpp != otro.bpp) return std::nullopt;
  std::vector<std::size_t> out;
  const std::size_t n = std::min(hashes.size(), otro.hashes.size());
  for (std::size_t i = 0; i < n; ++i)
    if (hashes[i] != otro.hashes[i]) out.push_back(i);
  return out;
}

Ventana Ventana::baldosa(const Mosaico& m, std::uint32_t tx, std::uint32_t ty) noexcept {
  const auto r = m.rect(tx, ty);
  return {r[0], r[1], r[2], r[3], m.ancho, m.alto};
}

namespace {

// Word-wide OR of the bytes (vectorised), the tail byte by byte.
bool todo_cero(const std::uint8_t* p, std::size_t n) {
  std::uint64_t o = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    o |= w;
  }
  for (; i < n; ++i) o |= p[i];
  return o == 0;
}

}  // namespace

Digest AlmacenBaldosas::cortar(std::span<const std::uint8_t> bytes, const Mosaico& geo,
                               std::uint32_t tx, std::uint32_t ty,
                               std::vector<std::uint8_t>& scratch) {
  const auto [x0, y0, x1, y1] = geo.rect(tx, ty);
  const std::size_t row = std::size_t{geo.bpp} * (x1 - x0);
  const std::size_t stride = std::size_t{geo.bpp} * geo.ancho;
  bool ceros = true;
  for (std::uint32_t y = y0; y < y1 && ceros; ++y)
    ceros = todo_cero(bytes.data() + y * stride + std::size_t{geo.bpp} * x0, row);
  if (ceros) {
    const std::size_t largo = row * (y1 - y0);
    auto it = ceros_.find(largo);
    if (it == ceros_.end()) it = ceros_.emplace(largo, morvex_core::cable::hash(std::vector<std::uint8_t>(largo))).first;
    if (baldosas_.find(it->second) == baldosas_.end()) {
      baldosas_.emplace(it->second, std::vector<std::uint8_t>(largo));
      bytes_ += largo;
    }
    return it->second;
  }
  scratch.resize(row * (y1 - y0));
  for (std::uint32_t y = y0; y < y1; ++y)
    std::memcpy(scratch.data() + (y - y0) * row, bytes.data() + y * stride + std::size_t{geo.bpp} * x0,
                row);
  const Digest h = morvex_core::cable::hash(scratch);
  if (baldosas_.find(h) == baldosas_.end()) {
    // A new tile keeps the scratch bytes themselves; the next tile gets a fresh scratch.
    bytes_ += scratch.size();
    baldosas_.emplace(h, std::move(scratch));
    scratch = {};
  }
  return h;
}

std::expected<Mosaico, ErrorBaldosas> AlmacenBaldosas::guardar_bpp(
    std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::uint8_t bpp) {
  if (bytes.size() != expected_len(w, h, bpp))
    return std::unexpected(TamanioInvalido{expected_len(w, h, bpp), bytes.size()});
  Mosaico m{{}, w, h, bpp};
  if (w == 0 || h == 0) return m;
  m.hashes.reserve(std::size_t{m.columnas()} * m.filas());
  std::vector<std::uint8_t> scratch;
  for (std::uint32_t ty = 0; ty < m.filas(); ++ty)
    for (std::uint32_t tx = 0; tx < m.columnas(); ++tx)
      m.hashes.push_back(cortar(bytes, m, tx, ty, scratch));
  return m;
}

std::expected<Mosaico, ErrorBaldosas> AlmacenBaldosas::guardar(std::span<const std::uint8_t> bytes,
                                                               std::uint32_t w, std::uint32_t h) {
  return guardar_bpp(bytes, w, h, 4);
}

std::expected<std::pair<Mosaico, std::size_t>, ErrorBaldosas> AlmacenBaldosas::guardar_bpp_contra(
    std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::uint8_t bpp,
    const Mosaico& base) {
  if (bytes.size() != expected_len(w, h, bpp))
    return std::unexpected(TamanioInvalido{expected_len(w, h, bpp), bytes.size()});
  Mosaico m{{}, w, h, bpp};
  std::size_t cut = 0;
  if (w == 0 || h == 0) return std::pair{std::move(m), cut};
  const bool usable = base.ancho == w && base.alto == h && base.bpp == bpp;
  const std::size_t stride = std::size_t{bpp} * w;
  m.hashes.reserve(std::size_t{m.columnas()} * m.filas());
  std::vector<std::uint8_t> scratch;
  for (std::uint32_t ty = 0; ty < m.filas(); ++ty)
    for (std::uint32_t tx = 0; tx < m.columnas(); ++tx) {
      const std::size_t i = m.hashes.size();
      if (usable && i < base.hashes.size()) {
        const auto it = baldosas_.find(base.hashes[i]);
        const auto [x0, y0, x1, y1] = m.rect(tx, ty);
        const std::size_t row = std::size_t{bpp} * (x1 - x0);
        if (it != baldosas_.end() && it->second.size() == row * (y1 - y0)) {
          // Row by row against the stored tile: an unchanged tile costs one comparison and
          // no hashing.
          bool same = true;
          for (std::uint32_t y = y0; y < y1 && same; ++y)
            same = std::memcmp(bytes.data() + y * stride + std::size_t{bpp} * x0,
                               it->second.data() + (y - y0) * row, row) == 0;
          if (same) {
            m.hashes.push_back(base.hashes[i]);
            continue;
          }
        }
      }
      m.hashes.push_back(cortar(bytes, m, tx, ty, scratch));
      ++cut;
    }
  return std::pair{std::move(m), cut};
}

std::expected<void, ErrorBaldosas> AlmacenBaldosas::recortar(std::span<const std::uint8_t> bytes,
                                                             Mosaico& m,
                                                             std::span<const std::size_t> indices) {
  if (bytes.size() != expected_len(m.ancho, m.alto, m.bpp))
    return std::unexpected(TamanioInvalido{expected_len(m.ancho, m.alto, m.bpp), bytes.size()});
  const std::size_t cols = m.columnas();
  if (m.hashes.size() != cols * m.filas())
    return std::unexpected(TamanioInvalido{cols * m.filas(), m.hashes.size()});
  for (const std::size_t k : indices)
    if (k >= m.hashes.size()) return std::unexpected(RegionFuera{m.ancho, m.alto, 0, 0, 0, 0});
  std::vector<std::uint8_t> scratch;
  for (const std::size_t k : indices) {
    m.hashes[k] = cortar(bytes, m, static_cast<std::uint32_t>(k % cols), static_cast<std::uint32_t>(k / cols), scratch);
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, ErrorBaldosas> AlmacenBaldosas::recomponer(
    const Mosaico& m) const {
  std::vector<std::uint8_t> out(expected_len(m.ancho, m.alto, m.bpp), 0);
  if (m.hashes.empty()) return out;
  const std::uint32_t cols = m.columnas();
  const std::size_t stride = std::size_t{m.bpp} * m.ancho;
  for (std::size_t k = 0; k < m.hashes.size(); ++k) {
    const auto tx = static_cast<std::uint32_t>(k % cols), ty = static_cast<std::uint32_t>(k / cols);
    if (ty >= m.filas()) break;  // a list longer than the grid: the rest has no place
    const auto it = baldosas_.find(m.hashes[k]);
    const auto [x0, y0, x1, y1] = m.rect(tx, ty);
    const std::size_t row = std::size_t{m.bpp} * (x1 - x0);
    // A tile of another geometry would be read past its end; it is as good as missing.
    if (it == baldosas_.end() || it->second.size() != row * (y1 - y0))
      return std::unexpected(BaldosaFaltante{m.hashes[k]});
    for (std::uint32_t y = y0; y < y1; ++y)
      std::memcpy(out.data() + y * stride + std::size_t{m.bpp} * x0,
                  it->second.data() + (y - y0) * row, row);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, ErrorBaldosas> AlmacenBaldosas::recomponer_region(
    const Mosaico& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
  const RegionFuera fuera{m.ancho, m.alto, x0, y0, x1, y1};
  if (y1 > m.alto || x1 > m.ancho || y1 < y0 || x1 < x0) return std::unexpected(fuera);
  const std::size_t out_row = std::size_t{m.bpp} * (x1 - x0);
  std::vector<std::uint8_t> out(out_row * (y1 - y0), 0);
  if (x0 == x1 || y0 == y1) return out;
  const std::uint32_t cols = m.columnas();
  for (std::uint32_t ty = y0 / kLadoBaldosa; ty <= (y1 - 1) / kLadoBaldosa; ++ty)
    for (std::uint32_t tx = x0 / kLadoBaldosa; tx <= (x1 - 1) / kLadoBaldosa; ++tx) {
      const std::size_t k = std::size_t{ty} * cols + tx;
      if (k >= m.hashes.size()) return std::unexpected(fuera);
      const auto it = baldosas_.find(m.hashes[k]);
      const auto [bx0, by0, bx1, by1] = m.rect(tx, ty);
      const std::size_t tile_row = std::size_t{m.bpp} * (bx1 - bx0);
      if (it == baldosas_.end() || it->second.size() != tile_row * (by1 - by0))
        return std::unexpected(BaldosaFaltante{m.hashes[k]});
      const std::uint32_t cx0 = std::max(x0, bx0), cx1 = std::min(x1, bx1);
      const std::uint32_t cy0 = std::max(y0, by0), cy1 = std::min(y1, by1);
      const std::size_t n = std::size_t{m.bpp} * (cx1 - cx0);
      for (std::uint32_t y = cy0; y < cy1; ++y)
        std::memcpy(out.data() + (y - y0) * out_row + std::size_t{m.bpp} * (cx0 - x0),
                    it->second.data() + (y - by0) * tile_row + std::size_t{m.bpp} * (cx0 - bx0), n);
    }
  return out;
}

std::optional<std::span<const std::uint8_t>> AlmacenBaldosas::pixel(const Mosaico& m, std::uint32_t x,
                                                                    std::uint32_t y) const {
  if (x >= m.ancho || y >= m.alto) return std::nullopt;
  const std::size_t k = std::size_t{m.columnas()} * (y / kLadoBaldosa) + x / kLadoBaldosa;
  if (k >= m.hashes.size()) return std::nullopt;
  const auto it = baldosas_.find(m.hashes[k]);
  if (it == baldosas_.end()) return std::nullopt;
  const auto [x0, y0, x1, y1] = m.rect(x / kLadoBaldosa, y / kLadoBaldosa);
  (void)x0, (void)y0, (void)y1;
  const std::size_t off =
      std::size_t{m.bpp} * ((y % kLadoBaldosa) * std::size_t{x1 - x0} + x % kLadoBaldosa);
  if (off + m.bpp > it->second.size()) return std::nullopt;
  return std::span<const std::uint8_t>(it->second).subspan(off, m.bpp);
}

std::optional<std::span<const std::uint8_t>> AlmacenBaldosas::baldosa(const Digest& hash) const {
  const auto it = baldosas_.find(hash);
  if (it == baldosas_.end()) return std::nullopt;
  return std::span<const std::uint8_t>(it->second);
}

std::size_t AlmacenBaldosas::recolectar(std::span<const Mosaico* const> vivos) {
  std::unordered_set<Digest, HashDigest> live;
  for (const Mosaico* m : vivos)
    if (m) live.insert(m->hashes.begin(), m->hashes.end());
  std::size_t removed = 0;
  for (auto it = baldosas_.begin(); it != baldosas_.end();) {
    if (live.contains(it->first)) {
      ++it;
      continue;
    }
    bytes_ -= it->second.size();
    it = baldosas_.erase(it);
    ++removed;
  }
  return removed;
}

}  // namespace morvex_tiles
