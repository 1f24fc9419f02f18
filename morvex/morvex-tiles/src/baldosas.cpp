// Cutting, delta cutting and rebuilding of tiled images.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "morvex_core/objeto.hpp"
#include "morvex_tiles/baldosas.hpp"
#include "ceros.hpp"
#include "platform/hash_tree.hpp"
#include "platform/sys.hpp"

namespace morvex_tiles {

namespace {

std::uint32_t tiles_for(std::uint32_t n) { return n / kLadoBaldosa + (n % kLadoBaldosa != 0); }

std::uint64_t expected_len(std::uint32_t w, std::uint32_t h, std::uint8_t bpp) {
  return std::uint64_t{w} * h * bpp;
}

// The digest of `largo` zero bytes, the same the store files its clear tiles under; worked out
// once for each length and shared by every mosaic and thread.
const Digest& digest_cero(std::size_t largo) {
  static std::mutex mutex;
  static std::map<std::size_t, Digest> hechos;
  const std::lock_guard lock(mutex);
  auto it = hechos.find(largo);
  if (it == hechos.end()) it = hechos.emplace(largo, platform::hash::hash_sparse(largo, {})).first;
  return it->second;
}

}  // namespace

Mosaico::Mosaico(std::uint32_t w, std::uint32_t h, std::uint8_t b) : ancho(w), alto(h), bpp(b) {
  if (w == 0 || h == 0) return;
  for (unsigned c = 0; c < ceros_.size(); ++c) ceros_[c] = digest_cero(largo_de(c));
}

Mosaico::Mosaico(std::vector<Digest> hashes, std::uint32_t w, std::uint32_t h, std::uint8_t b)
    : Mosaico(CajaPx{0, 0, tiles_for(w), tiles_for(h)}, std::move(hashes), w, h, b) {}

Mosaico::Mosaico(CajaPx caja, std::vector<Digest> hashes, std::uint32_t w, std::uint32_t h, std::uint8_t b)
    : Mosaico(w, h, b) {
  caja = caja.recortada(columnas(), filas());
  const std::size_t n = std::size_t{caja.ancho()} * caja.alto();
  hashes.resize(std::min(hashes.size(), n));
  // A short list leaves the rest of the box clear.
  for (std::size_t i = hashes.size(); i < n; ++i)
    hashes.push_back(cero(caja.x0 + static_cast<std::uint32_t>(i % caja.ancho()),
                          caja.y0 + static_cast<std::uint32_t>(i / caja.ancho())));
  caja_ = caja;
  densas_ = std::move(hashes);
  ajustar();
}

std::size_t Mosaico::largo_de(unsigned c) const noexcept {
  const std::uint32_t w = (c & 1) ? ancho - (columnas() - 1) * kLadoBaldosa : std::min(ancho, kLadoBaldosa);
  const std::uint32_t h = (c & 2) ? alto - (filas() - 1) * kLadoBaldosa : std::min(alto, kLadoBaldosa);
  return std::size_t{bpp} * w * h;
}

void Mosaico::ajustar() {
  CajaPx t{};
  std::size_t i = 0;
  for (std::uint32_t ty = caja_.y0; ty < caja_.y1; ++ty)
    for (std::uint32_t tx = caja_.x0; tx < caja_.x1; ++tx, ++i)
      if (densas_[i] != cero(tx, ty)) t = t.unida(CajaPx{tx, ty, tx + 1, ty + 1});
  if (t == caja_) return;
  std::vector<Digest> d;
  d.reserve(std::size_t{t.ancho()} * t.alto());
  for (std::uint32_t ty = t.y0; ty < t.y1; ++ty)
    for (std::uint32_t tx = t.x0; tx < t.x1; ++tx)
      d.push_back(densas_[std::size_t{ty - caja_.y0} * caja_.ancho() + (tx - caja_.x0)]);
  caja_ = t;
  densas_ = std::move(d);
}

void Mosaico::poner(std::size_t k, const Digest& h) {
  const std::uint32_t cols = columnas();
  const auto tx = static_cast<std::uint32_t>(k % cols), ty = static_cast<std::uint32_t>(k / cols);
  if (caja_.contiene(tx, ty)) {
    densas_[std::size_t{ty - caja_.y0} * caja_.ancho() + (tx - caja_.x0)] = h;
    return;
  }
  if (h == cero(tx, ty)) return;
  const CajaPx t = caja_.unida(CajaPx{tx, ty, tx + 1, ty + 1});
  std::vector<Digest> d;
  d.reserve(std::size_t{t.ancho()} * t.alto());
  for (std::uint32_t y = t.y0; y < t.y1; ++y)
    for (std::uint32_t x = t.x0; x < t.x1; ++x) d.push_back(x == tx && y == ty ? h : this->hash(std::size_t{y} * cols + x));
  caja_ = t;
  densas_ = std::move(d);
}

void Mosaico::poner(std::span<const std::size_t> indices, std::span<const Digest> hashes) {
  const std::uint32_t cols = columnas();
  // The box grown once, to hold every tile set that is not clear.
  CajaPx t = caja_;
  for (std::size_t i = 0; i < indices.size() && i < hashes.size(); ++i) {
    const auto tx = static_cast<std::uint32_t>(indices[i] % cols), ty = static_cast<std::uint32_t>(indices[i] / cols);
    if (!caja_.contiene(tx, ty) && hashes[i] != cero(tx, ty)) t = t.unida(CajaPx{tx, ty, tx + 1, ty + 1});
  }
  if (t != caja_) {
    std::vector<Digest> d;
    d.reserve(std::size_t{t.ancho()} * t.alto());
    for (std::uint32_t y = t.y0; y < t.y1; ++y)
      for (std::uint32_t x = t.x0; x < t.x1; ++x) d.push_back(this->hash(std::size_t{y} * cols + x));
    caja_ = t;
    densas_ = std::move(d);
  }
  for (std::size_t i = 0; i < indices.size() && i < hashes.size(); ++i) poner(indices[i], hashes[i]);
  ajustar();
}

std::vector<std::pair<std::size_t, Digest>> Mosaico::ceros_fuera() const {
  std::vector<std::pair<std::size_t, Digest>> out;
  const std::uint32_t cols = columnas(), fils = filas();
  if (cols == 0 || fils == 0) return out;
  for (unsigned c = 0; c < ceros_.size(); ++c) {
    // The tiles of this length: the inner columns or the last one, the inner rows or the last one.
    const CajaPx r{(c & 1) ? cols - 1 : 0, (c & 2) ? fils - 1 : 0, (c & 1) ? cols : cols - 1, (c & 2) ? fils : fils - 1};
    if (r.vacia() || r.interseccion(caja_) == r) continue;
    if (std::none_of(out.begin(), out.end(), [&](const auto& p) { return p.second == ceros_[c]; }))
      out.emplace_back(largo_de(c), ceros_[c]);
  }
  return out;
}

std::vector<Digest> Mosaico::hashes() const {
  std::vector<Digest> out;
  out.reserve(cuantas());
  for (std::size_t k = 0; k < cuantas(); ++k) out.push_back(hash(k));
  return out;
}

bool Mosaico::operator==(const Mosaico& o) const {
  if (ancho != o.ancho || alto != o.alto || bpp != o.bpp) return false;
  if (caja_ == o.caja_) return densas_ == o.densas_;
  // Outside both boxes every tile is clear in both.
  const CajaPx u = caja_.unida(o.caja_);
  const std::size_t cols = columnas();
  for (std::uint32_t ty = u.y0; ty < u.y1; ++ty)
    for (std::uint32_t tx = u.x0; tx < u.x1; ++tx)
      if (hash(ty * cols + tx) != o.hash(ty * cols + tx)) return false;
  return true;
}

std::uint32_t Mosaico::columnas() const noexcept { return tiles_for(ancho); }
std::uint32_t Mosaico::filas() const noexcept { return tiles_for(alto); }

CajaPx Mosaico::rect(std::uint32_t tx, std::uint32_t ty) const noexcept {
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
  // Outside both boxes every tile is clear in both.
  const CajaPx u = caja_.unida(otro.caja_);
  const std::size_t cols = columnas();
  for (std::uint32_t ty = u.y0; ty < u.y1; ++ty)
    for (std::uint32_t tx = u.x0; tx < u.x1; ++tx)
      if (hash(ty * cols + tx) != otro.hash(ty * cols + tx)) out.push_back(ty * cols + tx);
  return out;
}

Ventana Ventana::baldosa(const Mosaico& m, std::uint32_t tx, std::uint32_t ty) noexcept {
  return {m.rect(tx, ty), m.ancho, m.alto};
}

std::pair<std::size_t, std::size_t> no_ceros(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  // 64 bytes at a time (the OR of eight words vectorises), then word by word.
  for (; i + 64 <= n; i += 64) {
    std::uint64_t w[8], o = 0;
    std::memcpy(w, p + i, 64);
    for (const std::uint64_t x : w) o |= x;
    if (o) break;
  }
  for (std::uint64_t w; i + 8 <= n; i += 8) {
    std::memcpy(&w, p + i, 8);
    if (w) break;
  }
  while (i < n && p[i] == 0) ++i;
  if (i == n) return {n, n};
  std::size_t j = n;
  for (; j >= i + 64; j -= 64) {
    std::uint64_t w[8], o = 0;
    std::memcpy(w, p + j - 64, 64);
    for (const std::uint64_t x : w) o |= x;
    if (o) break;
  }
  for (std::uint64_t w; j >= i + 8; j -= 8) {
    std::memcpy(&w, p + j - 8, 8);
    if (w) break;
  }
  while (j > i && p[j - 1] == 0) --j;
  return {i, j};
}

namespace {

using Guardada = AlmacenBaldosas::Guardada;

// What clear tiles and the clear parts of boxes read as: the largest tile, zeros.
alignas(64) const std::uint8_t kCeros[std::size_t{kLadoBaldosa} * kLadoBaldosa * 4] = {};

bool entera(const Guardada& g) { return g.caja.size() == g.largo; }

CajaBaldosa vista_de(const Guardada& g) {
  return {g.largo, g.fila, g.f0, g.f1, g.c0, g.c1, std::span<const std::uint8_t>(g.caja)};
}

// Bytes [a, a + n) of a stored tile, laid out whole, into `dst`. Row loops take the tile's
// view once: its bytes are behind a shared pointer.
void copiar(const CajaBaldosa& g, std::size_t a, std::size_t n, std::uint8_t* dst) {
  const std::uint8_t* caja = g.bytes.data();
  if (g.entera()) {
    std::memcpy(dst, caja + a, n);
    return;
  }
  std::memset(dst, 0, n);
  if (g.f0 >= g.f1 || n == 0) return;
  const std::size_t w = g.c1 - g.c0;
  const std::size_t r0 = std::max<std::size_t>(a / g.fila, g.f0);
  const std::size_t r1 = std::min<std::size_t>((a + n - 1) / g.fila + 1, g.f1);
  for (std::size_t r = r0; r < r1; ++r) {
    const std::size_t s = r * g.fila + g.c0, e = s + w;  // the box's part of row r
    const std::size_t lo = std::max(s, a), hi = std::min(e, a + n);
    if (lo < hi) std::memcpy(dst + (lo - a), caja + (r - g.f0) * w + (lo - s), hi - lo);
  }
}

void copiar(const Guardada& g, std::size_t a, std::size_t n, std::uint8_t* dst) { copiar(vista_de(g), a, n, dst); }

}  // namespace

bool AlmacenBaldosas::Guardada::operator==(const Guardada& o) const {
  if (largo != o.largo) return false;
  if (fila == o.fila && f0 == o.f0 && f1 == o.f1 && c0 == o.c0 && c1 == o.c1) return caja == o.caja;
  // The same bytes kept for two geometries: compared laid out whole.
  std::vector<std::uint8_t> a(largo), b(largo);
  copiar(*this, 0, largo, a.data());
  copiar(o, 0, largo, b.data());
  return a == b;
}

namespace {

using Tiles = std::map<Digest, Guardada>;

// Below this many bytes a thread costs more than it saves.
constexpr std::size_t kBytesPorHilo = std::size_t{1} << 20;
constexpr unsigned kMaxHilos = 8;

unsigned hilos_para(unsigned pedidos, std::size_t bytes, std::size_t items) {
  // Asked once: glibc reads it from sysfs at every call (a tenth of a small shape's cut).
  static const unsigned hardware = platform::sys::usable_cores();
  unsigned n = pedidos ? pedidos : hardware;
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

// Whether the `filas` rows of `row` bytes at `origen`, `stride` apart, are the stored tile's. Kept
// out of the cut's loop, whose zero scan it would otherwise crowd.
[[gnu::noinline]] bool igual(const CajaBaldosa& g, const std::uint8_t* origen, std::size_t stride, std::size_t row,
                             std::uint32_t filas) {
  if (g.entera()) {
    const std::uint8_t* guardada = g.bytes.data();
    for (std::uint32_t y = 0; y < filas; ++y)
      if (std::memcmp(origen + y * stride, guardada + y * row, row) != 0) return false;
    return true;
  }
  std::vector<std::uint8_t> fila(row);
  for (std::uint32_t y = 0; y < filas; ++y) {
    copiar(g, y * row, row, fila.data());
    if (std::memcmp(origen + y * stride, fila.data(), row) != 0) return false;
  }
  return true;
}

// Tile k of the image: the base's tile when its rows all equal it (its hash kept, nothing
// hashed), a tile of zeros (only its length noted: most of a shape's or a mask's canvas), or
// copied into `scratch` and hashed. The copy is kept, and `scratch` renewed, unless the store
// or this same run already holds those bytes.
// With `limite` (pixels of the tile, its corner at 0, 0) the bytes outside it are known to be
// zeros and are not read for the box.
Cortes::Corte cortar_una(std::span<const std::uint8_t> bytes, const Mosaico& geo, std::size_t k, const Tiles* tiles,
                         const Mosaico* base, std::vector<std::uint8_t>& scratch,
                         std::unordered_set<Digest, HashDigest>& vistos, const CajaPx* limite = nullptr) {
  const auto tx = static_cast<std::uint32_t>(k % geo.columnas()), ty = static_cast<std::uint32_t>(k / geo.columnas());
  const auto [x0, y0, x1, y1] = geo.rect(tx, ty);
  const std::size_t row = std::size_t{geo.bpp} * (x1 - x0);
  const std::size_t stride = std::size_t{geo.bpp} * geo.ancho;
  const std::uint8_t* origen = bytes.data() + std::size_t{y0} * stride + std::size_t{geo.bpp} * x0;
  Cortes::Corte c;
  const std::uint32_t filas = y1 - y0;
  const std::size_t largo = row * filas;
  if (base && tiles && k < base->cuantas()) {
    const auto it = tiles->find(base->hash(k));
    if (it != tiles->end() && it->second.largo == largo && igual(vista_de(it->second), origen, stride, row, filas)) {
      c.hash = base->hash(k);
      c.de_base = true;
      return c;
    }
  }
  // The box of the non-zero bytes, its sides on whole pixels.
  std::uint32_t f0 = filas, f1 = 0;
  std::size_t c0 = row, c1 = 0;
  const std::uint32_t ly0 = limite ? std::min(limite->y0, filas) : 0, ly1 = limite ? std::min(limite->y1, filas) : filas;
  const std::size_t lc0 = limite ? std::min<std::size_t>(std::size_t{limite->x0} * geo.bpp, row) : 0;
  const std::size_t lc1 = limite ? std::min<std::size_t>(std::size_t{limite->x1} * geo.bpp, row) : row;
  if (lc0 < lc1)
    for (std::uint32_t y = ly0; y < ly1; ++y) {
      const auto [a, b] = no_ceros(origen + y * stride + lc0, lc1 - lc0);
      if (a == b) continue;
      f0 = std::min(f0, y);
      f1 = y + 1;
      c0 = std::min(c0, lc0 + a);
      c1 = std::max(c1, lc0 + b);
    }
  if (f0 >= f1) {
    c.ceros = largo;
    return c;
  }
  c0 = c0 / geo.bpp * geo.bpp;
  c1 = std::min(row, (c1 + geo.bpp - 1) / geo.bpp * geo.bpp);
  c.largo = largo;
  c.fila = static_cast<std::uint32_t>(row);
  const std::size_t caja = std::size_t{f1 - f0} * (c1 - c0);
  const auto nueva = [&] { return (!tiles || tiles->find(c.hash) == tiles->end()) && vistos.insert(c.hash).second; };
  if (caja * 2 > largo) {
    // Mostly painted: kept whole.
    c.f0 = 0, c.f1 = filas, c.c0 = 0, c.c1 = static_cast<std::uint32_t>(row);
    scratch.resize(largo);
    for (std::uint32_t y = 0; y < filas; ++y) std::memcpy(scratch.data() + y * row, origen + y * stride, row);
    c.hash = morvex_core::cable::hash(scratch);
    if (nueva()) {
      c.bytes = std::move(scratch);
      scratch = {};
    }
    return c;
  }
  // Kept as its box, and hashed only where the box's rows lie: the same digest as the whole bytes'.
  c.f0 = f0, c.f1 = f1, c.c0 = static_cast<std::uint32_t>(c0), c.c1 = static_cast<std::uint32_t>(c1);
  std::vector<platform::hash::Piece> piezas;
  piezas.reserve(f1 - f0);
  for (std::uint32_t y = f0; y < f1; ++y)
    piezas.push_back({std::size_t{y} * row + c0, {origen + y * stride + c0, c1 - c0}});
  c.hash = platform::hash::hash_sparse(largo, piezas);
  if (nueva()) {
    c.bytes.resize(caja);
    for (std::uint32_t y = f0; y < f1; ++y)
      std::memcpy(c.bytes.data() + std::size_t{y - f0} * (c1 - c0), origen + y * stride + c0, c1 - c0);
  }
  return c;
}

std::expected<Cortes, ErrorBaldosas> cortar_todas(std::span<const std::uint8_t> bytes, std::uint32_t w,
                                                  std::uint32_t h, std::uint8_t bpp, const Tiles* tiles,
                                                  const Mosaico* base, unsigned hilos) {
  if (bytes.size() != expected_len(w, h, bpp))
    return std::unexpected(TamanioInvalido{expected_len(w, h, bpp), bytes.size()});
  Cortes out{Mosaico(w, h, bpp), {}, std::nullopt};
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

std::expected<Cortes, ErrorBaldosas> AlmacenBaldosas::cortar_trozos(std::uint32_t w, std::uint32_t h,
                                                                    std::uint8_t bpp,
                                                                    std::span<const Trozo> trozos) const {
  Cortes out{Mosaico(w, h, bpp), {}, std::nullopt};
  for (const Trozo& t : trozos) {
    const Ventana& v = t.donde;
    if (v.x0 > v.x1 || v.y0 > v.y1 || v.x1 > w || v.y1 > h)
      return std::unexpected(RegionFuera{w, h, v.x0, v.y0, v.x1, v.y1});
    if (t.bytes.size() != expected_len(v.x1 - v.x0, v.y1 - v.y0, bpp))
      return std::unexpected(TamanioInvalido{expected_len(v.x1 - v.x0, v.y1 - v.y0, bpp), t.bytes.size()});
  }
  if (w == 0 || h == 0) return out;
  // Only the tiles of the pieces' box are cut: every other one is clear, and costs nothing.
  CajaPx caja{};
  for (const Trozo& t : trozos) {
    const Ventana& v = t.donde;
    if (v.x0 == v.x1 || v.y0 == v.y1) continue;
    caja = caja.unida(CajaPx{v.x0 / kLadoBaldosa, v.y0 / kLadoBaldosa, (v.x1 - 1) / kLadoBaldosa + 1,
                             (v.y1 - 1) / kLadoBaldosa + 1});
  }
  out.caja = caja;
  const std::uint32_t cols = caja.ancho();
  const std::size_t n = std::size_t{cols} * caja.alto();
  // The pieces each tile of the box meets, in their order.
  std::vector<std::vector<std::uint32_t>> de_baldosa(n);
  for (std::uint32_t i = 0; i < trozos.size(); ++i) {
    const Ventana& v = trozos[i].donde;
    if (v.x0 == v.x1 || v.y0 == v.y1) continue;
    for (std::uint32_t ty = v.y0 / kLadoBaldosa; ty <= (v.y1 - 1) / kLadoBaldosa; ++ty)
      for (std::uint32_t tx = v.x0 / kLadoBaldosa; tx <= (v.x1 - 1) / kLadoBaldosa; ++tx)
        de_baldosa[std::size_t{ty - caja.y0} * cols + (tx - caja.x0)].push_back(i);
  }
  out.cortes.resize(n);
  std::size_t met = 0;
  for (const auto& d : de_baldosa) met += !d.empty();
  // Each thread a run of tiles with its own scratch (a tile two threads both keep is filed once).
  en_hilos(n, hilos_para(0, met * std::size_t{bpp} * kLadoBaldosa * kLadoBaldosa, n), [&](std::size_t desde, std::size_t hasta) {
    std::vector<std::uint8_t> tile, scratch;
    std::unordered_set<Digest, HashDigest> vistos;
    for (std::size_t k = desde; k < hasta; ++k) {
      const auto [x0, y0, x1, y1] =
          out.mosaico.rect(caja.x0 + static_cast<std::uint32_t>(k % cols), caja.y0 + static_cast<std::uint32_t>(k / cols));
      const std::size_t row = std::size_t{bpp} * (x1 - x0);
      if (de_baldosa[k].empty()) {
        out.cortes[k].ceros = row * (y1 - y0);
        continue;
      }
      // Laid out on zeros: the scratch is cleared again where the pieces were, not whole.
      if (tile.size() != row * (y1 - y0)) tile.assign(row * (y1 - y0), 0);
      auto poner = [&](bool borrar) {
        for (const std::uint32_t i : de_baldosa[k]) {
          const Ventana& v = trozos[i].donde;
          const std::size_t fila = std::size_t{bpp} * (v.x1 - v.x0);
          const std::uint32_t a = std::max(v.x0, x0), b = std::min(v.x1, x1);
          for (std::uint32_t y = std::max(v.y0, y0); y < std::min(v.y1, y1); ++y) {
            std::uint8_t* en = tile.data() + std::size_t{y - y0} * row + std::size_t{bpp} * (a - x0);
            if (borrar)
              std::memset(en, 0, std::size_t{bpp} * (b - a));
            else
              std::memcpy(en, trozos[i].bytes.data() + std::size_t{y - v.y0} * fila + std::size_t{bpp} * (a - v.x0),
                          std::size_t{bpp} * (b - a));
          }
        }
      };
      poner(false);
      // The tile as an image of its own: its cut depends on its bytes and sides alone.
      const Mosaico sola(x1 - x0, y1 - y0, bpp);
      out.cortes[k] = cortar_una(tile, sola, 0, &baldosas_, nullptr, scratch, vistos);
      poner(true);
    }
  });
  return out;
}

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
  if (it == ceros_.end()) it = ceros_.emplace(largo, platform::hash::hash_sparse(largo, {})).first;
  if (baldosas_.find(it->second) == baldosas_.end()) {
    Guardada g;
    g.largo = largo;
    baldosas_.emplace(it->second, std::move(g));
    bytes_ += largo;
  }
  return it->second;
}

bool AlmacenBaldosas::adoptar(const AlmacenBaldosas& otro, const Mosaico& m) {
  // The few digests a mostly clear buffer repeats (its clear tiles, one for each length) are
  // looked up once: the last ones met are remembered.
  std::array<const Digest*, 4> vistos{};
  std::size_t siguiente = 0;
  const auto visto = [&](const Digest& h) {
    for (const Digest* v : vistos)
      if (v && *v == h) return true;
    vistos[siguiente++ % vistos.size()] = &h;
    return false;
  };
  // The tiles outside the box are clear: only their few digests are looked at.
  const auto fuera = m.ceros_fuera();
  bool falta = false;
  const auto ver = [&](std::size_t, const Digest& h) {
    if (!falta && !visto(h) && !baldosas_.contains(h) && !otro.baldosas_.contains(h)) falta = true;
  };
  m.en_caja(ver);
  for (const auto& [largo, h] : fuera) ver(largo, h);
  if (falta) return false;
  vistos = {};
  const auto filar = [&](std::size_t, const Digest& h) {
    if (visto(h)) return;
    if (baldosas_.contains(h)) return;
    const Guardada& g = otro.baldosas_.find(h)->second;
    bytes_ += g.largo;
    // The bytes shared, not copied: they are never written once stored.
    baldosas_.emplace(h, Guardada{g.caja, g.largo, g.fila, g.f0, g.f1, g.c0, g.c1, nullptr});
  };
  m.en_caja(filar);
  for (const auto& [largo, h] : fuera) filar(largo, h);
  return true;
}

Digest AlmacenBaldosas::filar(Cortes::Corte& t) {
  if (t.ceros) return cero(t.ceros);
  if (!t.bytes.empty() && baldosas_.find(t.hash) == baldosas_.end()) {
    bytes_ += t.largo;
    baldosas_.emplace(t.hash, Guardada{Bytes(std::move(t.bytes)), t.largo, t.fila, t.f0, t.f1, t.c0, t.c1, nullptr});
  }
  return t.hash;
}

std::pair<Mosaico, std::size_t> AlmacenBaldosas::archivar(Cortes c) {
  const Mosaico& g = c.mosaico;
  std::vector<Digest> hashes;
  hashes.reserve(c.cortes.size());
  std::size_t cut = 0;
  for (Cortes::Corte& t : c.cortes) {
    if (!t.de_base) ++cut;
    hashes.push_back(filar(t));
  }
  Mosaico m(c.caja.value_or(CajaPx{0, 0, g.columnas(), g.filas()}), std::move(hashes), g.ancho, g.alto, g.bpp);
  // The clear tiles left out of the cut are stored as the cut ones are, for readers that look a
  // tile up by its digest.
  for (const auto& [largo, h] : m.ceros_fuera()) cero(largo);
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
                                                             std::span<const std::size_t> indices,
                                                             std::span<const CajaPx> limites) {
  if (bytes.size() != expected_len(m.ancho, m.alto, m.bpp))
    return std::unexpected(TamanioInvalido{expected_len(m.ancho, m.alto, m.bpp), bytes.size()});
  for (const std::size_t k : indices)
    if (k >= m.cuantas()) return std::unexpected(RegionFuera{m.ancho, m.alto, 0, 0, 0, 0});
  // Cut (copied and hashed) on several threads, each with its own scratch, reading the store
  // only; then filed here in order, where a tile two threads both kept is stored once.
  std::vector<Cortes::Corte> cortes(indices.size());
  const std::size_t bytes_baldosas = indices.size() * kLadoBaldosa * kLadoBaldosa * m.bpp;
  en_hilos(indices.size(), hilos_para(0, bytes_baldosas, indices.size()), [&](std::size_t desde, std::size_t hasta) {
    std::vector<std::uint8_t> scratch;
    std::unordered_set<Digest, HashDigest> vistos;
    for (std::size_t i = desde; i < hasta; ++i)
      cortes[i] = cortar_una(bytes, m, indices[i], &baldosas_, nullptr, scratch, vistos,
                             i < limites.size() ? &limites[i] : nullptr);
  });
  std::vector<Digest> hashes;
  hashes.reserve(indices.size());
  for (Cortes::Corte& c : cortes) hashes.push_back(filar(c));
  m.poner(indices, hashes);
  return {};
}

std::expected<std::vector<std::uint8_t>, ErrorBaldosas> AlmacenBaldosas::recomponer(
    const Mosaico& m) const {
  std::vector<std::uint8_t> out;
  if (auto r = recomponer_en(m, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

std::expected<void, ErrorBaldosas> AlmacenBaldosas::escribir_baldosa(const Mosaico& m, std::size_t k,
                                                                     std::uint8_t* out) const {
  const std::uint32_t cols = m.columnas();
  const auto tx = static_cast<std::uint32_t>(k % cols), ty = static_cast<std::uint32_t>(k / cols);
  const std::size_t stride = std::size_t{m.bpp} * m.ancho;
  const auto [x0, y0, x1, y1] = m.rect(tx, ty);
  const std::size_t row = std::size_t{m.bpp} * (x1 - x0);
  if (m.fuera(k)) {  // clear, not looked up
    for (std::uint32_t y = y0; y < y1; ++y) std::memset(out + y * stride + std::size_t{m.bpp} * x0, 0, row);
    return {};
  }
  const auto it = baldosas_.find(m.hash(k));
  // A tile of another geometry would be read past its end; it is as good as missing.
  if (it == baldosas_.end() || it->second.largo != row * (y1 - y0)) return std::unexpected(BaldosaFaltante{m.hash(k)});
  const CajaBaldosa g = vista_de(it->second);
  for (std::uint32_t y = y0; y < y1; ++y) copiar(g, (y - y0) * row, row, out + y * stride + std::size_t{m.bpp} * x0);
  return {};
}

std::expected<void, ErrorBaldosas> AlmacenBaldosas::recomponer_bandas_en(const Mosaico& m, std::uint32_t t0,
                                                                        std::uint32_t t1,
                                                                        std::span<std::uint8_t> out) const {
  const std::uint32_t cols = m.columnas();
  if (out.size() != expected_len(m.ancho, m.alto, m.bpp) || t1 > m.filas() || t0 > t1)
    return std::unexpected(RegionFuera{m.ancho, m.alto, 0, t0 * kLadoBaldosa, m.ancho, t1 * kLadoBaldosa});
  for (std::size_t k = std::size_t{t0} * cols; k < std::size_t{t1} * cols; ++k)
    if (auto r = escribir_baldosa(m, k, out.data()); !r) return r;
  return {};
}

std::expected<void, ErrorBaldosas> AlmacenBaldosas::recomponer_en(const Mosaico& m,
                                                                  std::vector<std::uint8_t>& out) const {
  const std::size_t largo = expected_len(m.ancho, m.alto, m.bpp);
  // A buffer of the right length is reused as it is (its pages already faulted in), every byte
  // written; a new one starts zero, and only the tiles of the box are written.
  if (out.size() != largo) {
    out.assign(largo, 0);
    std::optional<ErrorBaldosas> error;
    m.en_caja([&](std::size_t k, const Digest&) {
      if (!error)
        if (auto r = escribir_baldosa(m, k, out.data()); !r) error = std::move(r.error());
    });
    if (error) return std::unexpected(std::move(*error));
    return {};
  }
  for (std::size_t k = 0; k < m.cuantas(); ++k)
    if (auto r = escribir_baldosa(m, k, out.data()); !r) return r;
  return {};
}

std::expected<void, ErrorBaldosas> AlmacenBaldosas::recomponer_desde(const Mosaico& m, const Mosaico& base,
                                                                     std::vector<std::uint8_t>& out) const {
  const auto distintas = m.distintas(base);
  // Only the same geometry over bytes of the right length says every other byte already is m's.
  if (!distintas || out.size() != expected_len(m.ancho, m.alto, m.bpp))
    return recomponer_en(m, out);
  for (const std::size_t k : *distintas)
    if (auto r = escribir_baldosa(m, k, out.data()); !r) return r;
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
      const auto [bx0, by0, bx1, by1] = m.rect(tx, ty);
      const std::size_t tile_row = std::size_t{m.bpp} * (bx1 - bx0);
      const std::uint32_t cx0 = std::max(x0, bx0), cx1 = std::min(x1, bx1);
      const std::uint32_t cy0 = std::max(y0, by0), cy1 = std::min(y1, by1);
      const std::size_t n = std::size_t{m.bpp} * (cx1 - cx0);
      if (m.fuera(k)) {  // clear, not looked up
        for (std::uint32_t y = cy0; y < cy1; ++y)
          std::memset(out.data() + (y - y0) * out_row + std::size_t{m.bpp} * (cx0 - x0), 0, n);
        continue;
      }
      const auto it = baldosas_.find(m.hash(k));
      if (it == baldosas_.end() || it->second.largo != tile_row * (by1 - by0))
        return std::unexpected(BaldosaFaltante{m.hash(k)});
      const CajaBaldosa g = vista_de(it->second);
      for (std::uint32_t y = cy0; y < cy1; ++y)
        copiar(g, (y - by0) * tile_row + std::size_t{m.bpp} * (cx0 - bx0), n,
               out.data() + (y - y0) * out_row + std::size_t{m.bpp} * (cx0 - x0));
    }
  return {};
}

std::optional<std::span<const std::uint8_t>> AlmacenBaldosas::pixel(const Mosaico& m, std::uint32_t x,
                                                                    std::uint32_t y) const {
  if (x >= m.ancho || y >= m.alto) return std::nullopt;
  const std::size_t k = std::size_t{m.columnas()} * (y / kLadoBaldosa) + x / kLadoBaldosa;
  if (m.fuera(k)) return std::span<const std::uint8_t>(kCeros, m.bpp);
  const auto it = baldosas_.find(m.hash(k));
  if (it == baldosas_.end()) return std::nullopt;
  const auto [x0, y0, x1, y1] = m.rect(x / kLadoBaldosa, y / kLadoBaldosa);
  (void)x0, (void)y0, (void)y1;
  const std::size_t off =
      std::size_t{m.bpp} * ((y % kLadoBaldosa) * std::size_t{x1 - x0} + x % kLadoBaldosa);
  const Guardada& g = it->second;
  if (off + m.bpp > g.largo) return std::nullopt;
  if (entera(g)) return std::span<const std::uint8_t>(g.caja).subspan(off, m.bpp);
  if (g.f0 >= g.f1) return std::span<const std::uint8_t>(kCeros, m.bpp);
  const std::size_t r = off / g.fila, c = off % g.fila;
  if (c + m.bpp <= g.fila) {  // within one row of the tile as kept
    if (r < g.f0 || r >= g.f1 || c + m.bpp <= g.c0 || c >= g.c1) return std::span<const std::uint8_t>(kCeros, m.bpp);
    if (c >= g.c0 && c + m.bpp <= g.c1)
      return std::span<const std::uint8_t>(g.caja).subspan((r - g.f0) * (g.c1 - g.c0) + (c - g.c0), m.bpp);
  }
  // A pixel the box cuts (a tile kept for another geometry): read from the whole copy.
  const auto todo = baldosa(m.hash(k));
  if (!todo) return std::nullopt;
  return todo->subspan(off, m.bpp);
}

std::optional<std::span<const std::uint8_t>> AlmacenBaldosas::baldosa(const Digest& hash) const {
  const auto it = baldosas_.find(hash);
  if (it == baldosas_.end()) return std::nullopt;
  const Guardada& g = it->second;
  if (entera(g)) return std::span<const std::uint8_t>(g.caja);
  if (g.f0 >= g.f1 && g.largo <= sizeof kCeros) return std::span<const std::uint8_t>(kCeros, g.largo);
  const std::lock_guard lock(cerrojo_.m);
  if (!g.entera) {
    auto todo = std::make_shared<std::vector<std::uint8_t>>(g.largo);
    copiar(g, 0, g.largo, todo->data());
    g.entera = std::move(todo);
  }
  return std::span<const std::uint8_t>(*g.entera);
}

std::optional<CajaBaldosa> AlmacenBaldosas::caja(const Digest& hash) const {
  const auto it = baldosas_.find(hash);
  if (it == baldosas_.end()) return std::nullopt;
  return vista_de(it->second);
}

std::uint64_t AlmacenBaldosas::bytes_en_memoria() const {
  std::uint64_t n = 0;
  const std::lock_guard lock(cerrojo_.m);
  for (const auto& [h, g] : baldosas_) n += g.caja.size() + (g.entera ? g.entera->size() : 0);
  return n;
}

std::size_t AlmacenBaldosas::recolectar(std::span<const Mosaico* const> vivos) {
  std::unordered_set<Digest, HashDigest> live;
  for (const Mosaico* m : vivos)
    if (m) {
      m->en_caja([&](std::size_t, const Digest& h) { live.insert(h); });
      for (const auto& [largo, h] : m->ceros_fuera()) live.insert(h);
    }
  std::size_t removed = 0;
  for (auto it = baldosas_.begin(); it != baldosas_.end();) {
    if (live.contains(it->first)) {
      // A whole copy made for a reader goes too: the box alone keeps the bytes.
      it->second.entera.reset();
      ++it;
      continue;
    }
    bytes_ -= it->second.largo;
    it = baldosas_.erase(it);
    ++removed;
  }
  return removed;
}

}  // namespace morvex_tiles
