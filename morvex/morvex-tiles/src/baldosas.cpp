// Cutting, delta cutting and rebuilding of tiled images.
#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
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

namespace {

using Tiles = std::map<Digest, std::vector<std::uint8_t>>;

// Below this many bytes a thread costs more than it saves.
constexpr std::size_t kBytesPorHilo = std::size_t{1} << 20;
constexpr unsigned kMaxHilos = 8;

unsigned hilos_para(unsigned pedidos, std::size_t bytes, std::size_t items) {
  unsigned n = pedidos ? pedidos : std::max(1u, std::thread::hardware_concurrency());
  n = std::min(n, kMaxHilos);
  return static_cast<unsigned>(std::min<std::size_t>({n, std::max<std::size_t>(1, bytes / kBytesPorHilo), items}));
}

// hacer(desde, hasta) over consecutive runs that cover [0, items), the first on the calling
// thread; every run has ended when this returns, and the first exception is rethrown then.
template <class F>
void en_hilos(std::size_t items, unsigned hilos, const F& hacer) {
  if (items == 0) return;
  if (hilos <= 1) {
    hacer(std::size_t{0}, items);
    return;
  }
  const std::size_t tramo = (items + hilos - 1) / hilos;
  std::exception_ptr error;
  std::mutex mutex;
  auto correr = [&](std::size_t desde, std::size_t hasta) {
    try {
      hacer(desde, hasta);
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> ayudantes;
    ayudantes.reserve(hilos - 1);
    for (unsigned i = 1; i < hilos; ++i) {
      const std::size_t desde = tramo * i, hasta = std::min(items, tramo * (i + 1));
      if (desde >= hasta) break;
      try {
        ayudantes.emplace_back(correr, desde, hasta);
      } catch (const std::system_error&) {
        correr(desde, hasta);
      }
    }
    correr(0, std::min(items, tramo));
  }
  if (error) std::rethrow_exception(error);
}

// Tile k of the image: the base's tile when its rows all equal it (its hash kept, nothing
// hashed), a tile of zeros (only its length noted: most of a shape's or a mask's canvas), or
// copied into `scratch` and hashed. The copy is kept, and `scratch` renewed, unless the store
// or this same run already holds those bytes.
Cortes::Corte cortar_una(std::span<const std::uint8_t> bytes, const Mosaico& geo, std::size_t k, const Tiles* tiles,
                         const Mosaico* base, std::vector<std::uint8_t>& scratch,
                         std::unordered_set<Digest, HashDigest>& vistos) {
  const auto tx = static_cast<std::uint32_t>(k % geo.columnas()), ty = static_cast<std::uint32_t>(k / geo.columnas());
  const auto [x0, y0, x1, y1] = geo.rect(tx, ty);
  const std::size_t row = std::size_t{geo.bpp} * (x1 - x0);
  const std::size_t stride = std::size_t{geo.bpp} * geo.ancho;
  const std::uint8_t* origen = bytes.data() + std::size_t{y0} * stride + std::size_t{geo.bpp} * x0;
  Cortes::Corte c;
  if (base && tiles && k < base->hashes.size()) {
    const auto it = tiles->find(base->hashes[k]);
    if (it != tiles->end() && it->second.size() == row * (y1 - y0)) {
      bool same = true;
      for (std::uint32_t y = 0; y < y1 - y0 && same; ++y)
        same = std::memcmp(origen + y * stride, it->second.data() + y * row, row) == 0;
      if (same) {
        c.hash = base->hashes[k];
        c.de_base = true;
        return c;
      }
    }
  }
  bool ceros = true;
  for (std::uint32_t y = 0; y < y1 - y0 && ceros; ++y) ceros = todo_cero(origen + y * stride, row);
  if (ceros) {
    c.ceros = row * (y1 - y0);
    return c;
  }
  scratch.resize(row * (y1 - y0));
  for (std::uint32_t y = 0; y < y1 - y0; ++y) std::memcpy(scratch.data() + y * row, origen + y * stride, row);
  c.hash = morvex_core::cable::hash(scratch);
  if ((!tiles || tiles->find(c.hash) == tiles->end()) && vistos.insert(c.hash).second) {
    c.bytes = std::move(scratch);
    scratch = {};
  }
  return c;
}

std::expected<Cortes, ErrorBaldosas> cortar_todas(std::span<const std::uint8_t> bytes, std::uint32_t w,
                                                  std::uint32_t h, std::uint8_t bpp, const Tiles* tiles,
                                                  const Mosaico* base, unsigned hilos) {
  if (bytes.size() != expected_len(w, h, bpp))
    return std::unexpected(TamanioInvalido{expected_len(w, h, bpp), bytes.size()});
  Cortes out{Mosaico{{}, w, h, bpp}, {}};
  if (w == 0 || h == 0) return out;
  if (base && (base->ancho != w || base->alto != h || base->bpp != bpp)) base = nullptr;
  const std::size_t n = std::size_t{out.mosaico.columnas()} * out.mosaico.filas();
  out.cortes.resize(n);
  // Each thread a run of tiles with its own scratch; the tiles are first touched where they are made.
  en_hilos(n, hilos_para(hilos, bytes.size(), n), [&](std::size_t desde, std::size_t hasta) {
    std::vector<std::uint8_t> scratch;
    std::unordered_set<Digest, HashDigest> vistos;
    for (std::size_t k = desde; k < hasta; ++k)
      out.cortes[k] = cortar_una(bytes, out.mosaico, k, tiles, base, scratch, vistos);
  });
  return out;
}

}  // namespace

std::expected<Cortes, ErrorBaldosas> AlmacenBaldosas::cortar_bpp(std::span<const std::uint8_t> bytes,
                                                                 std::uint32_t w, std::uint32_t h, std::uint8_t bpp,
                                                                 unsigned hilos) {
  return cortar_todas(bytes, w, h, bpp, nullptr, nullptr, hilos);
}

std::expected<Cortes, ErrorBaldosas> AlmacenBaldosas::cortar_bpp_en(std::span<const std::uint8_t> bytes,
                                                                    std::uint32_t w, std::uint32_t h,
                                                                    std::uint8_t bpp, const Mosaico* base,
                                                                    unsigned hilos) const {
  return cortar_todas(bytes, w, h, bpp, &baldosas_, base, hilos);
}

Digest AlmacenBaldosas::cero(std::size_t largo) {
  auto it = ceros_.find(largo);
  if (it == ceros_.end()) it = ceros_.emplace(largo, morvex_core::cable::hash(std::vector<std::uint8_t>(largo))).first;
  if (baldosas_.find(it->second) == baldosas_.end()) {
    baldosas_.emplace(it->second, std::vector<std::uint8_t>(largo));
    bytes_ += largo;
  }
  return it->second;
}

bool AlmacenBaldosas::adoptar(const AlmacenBaldosas& otro, const Mosaico& m) {
  for (const Digest& h : m.hashes)
    if (!baldosas_.contains(h) && !otro.baldosas_.contains(h)) return false;
  for (const Digest& h : m.hashes) {
    if (baldosas_.contains(h)) continue;
    const auto& bytes = otro.baldosas_.find(h)->second;
    bytes_ += bytes.size();
    baldosas_.emplace(h, bytes);
  }
  return true;
}

std::pair<Mosaico, std::size_t> AlmacenBaldosas::archivar(Cortes c) {
  Mosaico m = std::move(c.mosaico);
  m.hashes.clear();
  m.hashes.reserve(c.cortes.size());
  std::size_t cut = 0;
  for (Cortes::Corte& t : c.cortes) {
    if (!t.de_base) ++cut;
    if (t.ceros) {
      m.hashes.push_back(cero(t.ceros));
      continue;
    }
    if (!t.bytes.empty() && baldosas_.find(t.hash) == baldosas_.end()) {
      bytes_ += t.bytes.size();
      baldosas_.emplace(t.hash, std::move(t.bytes));
    }
    m.hashes.push_back(t.hash);
  }
  return {std::move(m), cut};
}

std::expected<Mosaico, ErrorBaldosas> AlmacenBaldosas::guardar_bpp(
    std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::uint8_t bpp) {
  auto c = cortar_bpp_en(bytes, w, h, bpp, nullptr);
  if (!c) return std::unexpected(c.error());
  return archivar(std::move(*c)).first;
}

std::expected<Mosaico, ErrorBaldosas> AlmacenBaldosas::guardar(std::span<const std::uint8_t> bytes,
                                                               std::uint32_t w, std::uint32_t h) {
  return guardar_bpp(bytes, w, h, 4);
}

std::expected<std::pair<Mosaico, std::size_t>, ErrorBaldosas> AlmacenBaldosas::guardar_bpp_contra(
    std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h, std::uint8_t bpp,
    const Mosaico& base) {
  auto c = cortar_bpp_en(bytes, w, h, bpp, &base);
  if (!c) return std::unexpected(c.error());
  return archivar(std::move(*c));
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
  // Cut (copied and hashed) on several threads, each with its own scratch, reading the store
  // only; then filed here in order, where a tile two threads both kept is stored once.
  std::vector<Cortes::Corte> cortes(indices.size());
  const std::size_t bytes_baldosas = indices.size() * kLadoBaldosa * kLadoBaldosa * m.bpp;
  en_hilos(indices.size(), hilos_para(0, bytes_baldosas, indices.size()), [&](std::size_t desde, std::size_t hasta) {
    std::vector<std::uint8_t> scratch;
    std::unordered_set<Digest, HashDigest> vistos;
    for (std::size_t i = desde; i < hasta; ++i)
      cortes[i] = cortar_una(bytes, m, indices[i], &baldosas_, nullptr, scratch, vistos);
  });
  for (std::size_t i = 0; i < indices.size(); ++i) {
    Cortes c{Mosaico{{}, m.ancho, m.alto, m.bpp}, {}};
    c.cortes.push_back(std::move(cortes[i]));
    m.hashes[indices[i]] = archivar(std::move(c)).first.hashes.front();
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, ErrorBaldosas> AlmacenBaldosas::recomponer(
    const Mosaico& m) const {
  std::vector<std::uint8_t> out;
  if (auto r = recomponer_en(m, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<void, ErrorBaldosas> AlmacenBaldosas::recomponer_en(const Mosaico& m,
                                                                  std::vector<std::uint8_t>& out) const {
  const std::size_t largo = expected_len(m.ancho, m.alto, m.bpp);
  // A grid that leaves pixels without a tile keeps them zero; a full one writes every byte, so
  // a buffer of the right length is reused as it is (its pages already faulted in).
  const bool completo = m.hashes.size() >= std::size_t{m.columnas()} * m.filas();
  if (!completo || out.size() != largo) out.assign(largo, 0);
  if (m.hashes.empty()) return {};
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
  return {};
}

std::expected<std::vector<std::uint8_t>, ErrorBaldosas> AlmacenBaldosas::recomponer_region(
    const Mosaico& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
  std::vector<std::uint8_t> out;
  if (auto r = recomponer_region_en(m, x0, y0, x1, y1, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<void, ErrorBaldosas> AlmacenBaldosas::recomponer_region_en(const Mosaico& m, std::uint32_t x0,
                                                                        std::uint32_t y0, std::uint32_t x1,
                                                                        std::uint32_t y1,
                                                                        std::vector<std::uint8_t>& out) const {
  const RegionFuera fuera{m.ancho, m.alto, x0, y0, x1, y1};
  if (y1 > m.alto || x1 > m.ancho || y1 < y0 || x1 < x0) return std::unexpected(fuera);
  const std::size_t out_row = std::size_t{m.bpp} * (x1 - x0);
  // Every byte of the window is some tile's (a missing one is an error), so storage of the
  // right length is written over as it is, not cleared first.
  out.resize(out_row * (y1 - y0));
  if (x0 == x1 || y0 == y1) return {};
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
  return {};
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
