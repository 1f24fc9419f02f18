// The buffer store: insertion with tiling, preparation before a composition, collection.
#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "morvex_core/objeto.hpp"
#include "morvex_tiles/almacen.hpp"
#include "ceros.hpp"

namespace morvex_tiles {

std::optional<std::vector<std::uint8_t>> FuenteBuffers::region(const Digest&, const Ventana&,
                                                               std::uint8_t) const {
  return std::nullopt;
}

bool FuenteBuffers::region_en(const Digest& hash, const Ventana& ventana, std::uint8_t bpp,
                              std::vector<std::uint8_t>& out) const {
  auto r = region(hash, ventana, bpp);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

std::optional<Ventana> FuenteBuffers::caja_en(const Digest&, const Ventana&, std::uint8_t) const {
  return std::nullopt;
}

std::optional<std::vector<Ventana>> FuenteBuffers::cajas_en(const Digest&, const Ventana&, std::uint8_t) const {
  return std::nullopt;
}

namespace {

// f(box) for the box of every tile of `m` that meets window `v` and is not clear, cut to `v`, in
// tile order; false when a tile's box cannot be told.
template <class F>
bool por_cajas(const AlmacenBaldosas& baldosas, const Mosaico& m, const Ventana& v, std::uint8_t bpp, F&& f) {
  if (m.ancho != v.ancho || m.alto != v.alto || m.bpp != bpp || v.x1 > m.ancho || v.y1 > m.alto || v.x0 > v.x1 ||
      v.y0 > v.y1)
    return false;
  if (v.x0 >= v.x1 || v.y0 >= v.y1) return true;
  // A mostly clear buffer repeats one clear tile's digest along its rows: it is looked up once
  // for each run rather than once a tile.
  const Digest* anterior = nullptr;
  std::optional<CajaBaldosa> c;
  // Only the tiles of the mosaic's box can hold anything.
  const CajaPx& caja = m.caja();
  const std::uint32_t ty0 = std::max(v.y0 / kLadoBaldosa, caja.y0), ty1 = std::min((v.y1 - 1) / kLadoBaldosa + 1, caja.y1);
  const std::uint32_t tx0 = std::max(v.x0 / kLadoBaldosa, caja.x0), tx1 = std::min((v.x1 - 1) / kLadoBaldosa + 1, caja.x1);
  for (std::uint32_t ty = ty0; ty < ty1; ++ty)
    for (std::uint32_t tx = tx0; tx < tx1; ++tx) {
      const auto [bx0, by0, bx1, by1] = m.rect(tx, ty);
      const std::size_t fila = std::size_t{bpp} * (bx1 - bx0);
      const Digest& th = m.hash(std::size_t{ty} * m.columnas() + tx);
      if (!anterior || *anterior != th) c = baldosas.caja(th), anterior = &th;
      if (!c || c->largo != fila * (by1 - by0)) return false;
      if (c->f0 >= c->f1) continue;
      // The box in pixels of the tile; a tile kept for other rows counts whole.
      std::uint32_t cx0 = bx0, cy0 = by0, cx1 = bx1, cy1 = by1;
      if (!c->entera() && c->fila == fila) {
        cx0 = bx0 + c->c0 / bpp, cx1 = bx0 + (c->c1 + bpp - 1) / bpp;
        cy0 = by0 + c->f0, cy1 = by0 + c->f1;
      }
      cx0 = std::max(cx0, v.x0), cx1 = std::min(cx1, v.x1), cy0 = std::max(cy0, v.y0), cy1 = std::min(cy1, v.y1);
      if (cx0 >= cx1 || cy0 >= cy1) continue;
      f(Ventana{cx0, cy0, cx1, cy1, v.ancho, v.alto});
    }
  return true;
}

}  // namespace

std::optional<Ventana> AlmacenEnMemoria::caja_en(const Digest& hash, const Ventana& v, std::uint8_t bpp) const {
  const auto it = mosaicos_.find(hash);
  if (it == mosaicos_.end()) return std::nullopt;
  std::uint32_t x0 = v.x1, y0 = v.y1, x1 = v.x0, y1 = v.y0;
  if (!por_cajas(baldosas_, it->second, v, bpp, [&](const Ventana& k) {
        x0 = std::min(x0, k.x0), x1 = std::max(x1, k.x1), y0 = std::min(y0, k.y0), y1 = std::max(y1, k.y1);
      }))
    return std::nullopt;
  if (x0 >= x1 || y0 >= y1) return Ventana{v.x0, v.y0, v.x0, v.y0, v.ancho, v.alto};
  return Ventana{x0, y0, x1, y1, v.ancho, v.alto};
}

std::optional<std::vector<Ventana>> AlmacenEnMemoria::cajas_en(const Digest& hash, const Ventana& v,
                                                               std::uint8_t bpp) const {
  const auto it = mosaicos_.find(hash);
  if (it == mosaicos_.end()) return std::nullopt;
  std::vector<Ventana> out;
  if (!por_cajas(baldosas_, it->second, v, bpp, [&](const Ventana& k) { out.push_back(k); })) return std::nullopt;
  return out;
}

std::optional<VistaMosaico> VistaMosaico::sobre(const AlmacenBaldosas& baldosas, const Mosaico& m) {
  VistaMosaico v;
  v.mosaico_ = &m;
  // Only the tiles of the mosaic's box: every other one reads clear.
  v.tiles_.reserve(std::size_t{m.caja().ancho()} * m.caja().alto());
  bool falta = false;
  m.en_caja([&](std::size_t k, const Digest& h) {
    if (falta) return;
    const auto [x0, y0, x1, y1] = m.rect(static_cast<std::uint32_t>(k % m.columnas()),
                                         static_cast<std::uint32_t>(k / m.columnas()));
    const std::size_t fila = std::size_t{m.bpp} * (x1 - x0), largo = fila * (y1 - y0);
    const auto caja = baldosas.caja(h);
    if (!caja || caja->largo != largo) {
      falta = true;
      return;
    }
    Baldosa b;
    if (caja->entera()) {
      b = {caja->bytes.data(), 0, y1 - y0, 0, static_cast<std::uint32_t>(fila)};
    } else if (caja->f0 >= caja->f1) {
      b = {};  // clear
    } else if (caja->fila == fila && caja->c0 % m.bpp == 0 && caja->c1 % m.bpp == 0) {
      b = {caja->bytes.data(), caja->f0, caja->f1, caja->c0, caja->c1};
    } else {
      // Kept for another geometry: read laid out whole.
      const auto tile = baldosas.baldosa(h);
      if (!tile) {
        falta = true;
        return;
      }
      b = {tile->data(), 0, y1 - y0, 0, static_cast<std::uint32_t>(fila)};
    }
    v.tiles_.push_back(b);
  });
  if (falta) return std::nullopt;
  return v;
}

platform::codecs::Rgba8 VistaMosaico::pixel(std::uint32_t x, std::uint32_t y) const {
  const Mosaico& m = *mosaico_;
  assert(x < m.ancho && y < m.alto && "el rasgo garantiza (x, y) adentro de la imagen");
  const std::uint32_t tx = x / kLadoBaldosa, ty = y / kLadoBaldosa;
  const auto [x0, y0, x1, y1] = m.rect(tx, ty);
  (void)x1, (void)y1;
  const CajaPx& caja = m.caja();
  static constexpr Baldosa kClara{};
  const Baldosa& b = caja.contiene(tx, ty) ? tiles_[std::size_t{ty - caja.y0} * caja.ancho() + (tx - caja.x0)] : kClara;
  const std::uint32_t r = y - y0, c = m.bpp * (x - x0);
  if (r < b.f0 || r >= b.f1 || c < b.c0 || c >= b.c1) {
    if (m.bpp == 1) return {0, 0, 0, 255};
    return {0, 0, 0, 0};
  }
  const std::uint8_t* p = b.datos + std::size_t{r - b.f0} * (b.c1 - b.c0) + (c - b.c0);
  if (m.bpp == 1) return {p[0], p[0], p[0], 255};
  return {p[0], p[1], p[2], p[3]};
}

std::optional<Mosaico> AlmacenEnMemoria::cortar_mosaico(std::span<const std::uint8_t> bytes,
                                                        const Mosaico* base) {
  if (!tamano_lienzo_) return std::nullopt;
  const auto [w, h] = *tamano_lienzo_;
  const std::uint64_t px = std::uint64_t{w} * h;
  // The RGBA test first: the two only coincide for an empty canvas.
  std::uint8_t bpp;
  if (bytes.size() == px * 4)
    bpp = 4;
  else if (bytes.size() == px)
    bpp = 1;
  else
    return std::nullopt;  // not canvas-sized: kept materialised only
  if (base) {
    auto delta = baldosas_.guardar_bpp_contra(bytes, w, h, bpp, *base);
    if (delta) return std::move(delta->first);
    return std::nullopt;
  }
  auto m = baldosas_.guardar_bpp(bytes, w, h, bpp);
  if (m) return std::move(*m);
  return std::nullopt;
}

void AlmacenEnMemoria::respaldo(const Digest& hash, std::span<const std::uint8_t> bytes,
                                const Digest* base) {
  if (mosaicos_.contains(hash)) return;
  const auto b = base ? mosaicos_.find(*base) : mosaicos_.end();
  auto m = cortar_mosaico(bytes, b != mosaicos_.end() ? &b->second : nullptr);
  if (m) mosaicos_.emplace(hash, std::move(*m));
}

namespace {

// Threads for hashing a whole large buffer: a few are enough to outrun the memory.
constexpr unsigned kHilosHash = 4;
constexpr std::size_t kHoja = platform::hash::TreeHash::kLeafBytes;

using Tramo = platform::hash::TreeHash::Range;

// Pieces of this many bytes are hashed apart from the cut of their tiles.
constexpr std::size_t kBytesHashAparte = std::size_t{1} << 20;
std::optional<Digest> hash_de_trozos(std::span<const Trozo> trozos, std::uint32_t w, std::uint32_t h,
                                     std::uint8_t bpp);

// The rows of the tiles that differ between two mosaics of the same geometry.
std::optional<std::vector<Tramo>> tramos_distintos(const Mosaico& nuevo, const Mosaico& base) {
  const auto distintas = nuevo.distintas(base);
  if (!distintas) return std::nullopt;
  std::vector<Tramo> tramos;
  for (const std::size_t k : *distintas) {
    const auto [x0, y0, x1, y1] = nuevo.rect(static_cast<std::uint32_t>(k % nuevo.columnas()),
                                             static_cast<std::uint32_t>(k / nuevo.columnas()));
    for (std::uint32_t y = y0; y < y1; ++y)
      tramos.push_back({(std::size_t{y} * nuevo.ancho + x0) * nuevo.bpp, std::size_t{x1 - x0} * nuevo.bpp});
  }
  return tramos;
}

// The leaves where two buffers of the same length differ.
std::vector<Tramo> tramos_distintos(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  constexpr std::size_t hoja = platform::hash::TreeHash::kLeafBytes;
  std::vector<Tramo> tramos;
  for (std::size_t off = 0; off < a.size(); off += hoja) {
    const std::size_t n = std::min(hoja, a.size() - off);
    if (std::memcmp(a.data() + off, b.data() + off, n) != 0) tramos.push_back({off, n});
  }
  return tramos;
}

}  // namespace

Digest AlmacenEnMemoria::hash_nuevo(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kBytesArbol) return morvex_core::hash_bytes(bytes);
  auto arbol = platform::hash::TreeHash::of(bytes, kHilosHash);
  const Digest h = arbol.digest();
  arboles_.try_emplace(h, std::move(arbol));
  return h;
}

Digest AlmacenEnMemoria::insertar(std::vector<std::uint8_t> buffer, const std::optional<Digest>& desde) {
  if (desde) return insertar_desde(*desde, std::move(buffer));
  const Digest h = hash_nuevo(buffer);
  respaldo(h, buffer, nullptr);
  materializados_.insert_or_assign(h, std::move(buffer));
  return h;
}

std::optional<Digest> AlmacenEnMemoria::insertar_trozos(std::span<const Trozo> trozos) {
  return insertar_trozos(trozos, 4);
}

std::optional<Digest> AlmacenEnMemoria::insertar_trozos(std::span<const Trozo> trozos, std::uint8_t bpp) {
  if (!tamano_lienzo_ || (bpp != 1 && bpp != 4)) return std::nullopt;
  const auto [w, h] = *tamano_lienzo_;
  // Megabytes of pieces are hashed whole on a thread of their own while their tiles are cut:
  // the two digests read the same bytes apart.
  std::size_t bytes_trozos = 0;
  for (const Trozo& t : trozos) bytes_trozos += t.bytes.size();
  std::optional<Digest> hash;
  std::expected<Cortes, ErrorBaldosas> cortes = std::unexpected(TamanioInvalido{});
  {
    std::jthread aparte;
    if (bytes_trozos >= kBytesHashAparte) {
      try {
        aparte = std::jthread([&] { hash = hash_de_trozos(trozos, w, h, bpp); });
      } catch (const std::system_error&) {
      }
    }
    cortes = baldosas_.cortar_trozos(w, h, bpp, trozos);
    if (!aparte.joinable()) hash = hash_de_trozos(trozos, w, h, bpp);
  }
  if (!cortes || !hash) return std::nullopt;
  if (!mosaicos_.contains(*hash) && !materializados_.contains(*hash))
    mosaicos_.emplace(*hash, baldosas_.archivar(std::move(*cortes)).first);
  return hash;
}

namespace {

// BLAKE3 of a w × h buffer of `bpp` bytes a pixel that is zero outside the pieces; none when
// two pieces overlap.
std::optional<Digest> hash_de_trozos(std::span<const Trozo> trozos, std::uint32_t w, std::uint32_t h,
                                     std::uint8_t bpp) {
  // The pieces' rows in the buffer's order, for the hash: ascending and apart.
  struct Tramo {
    std::size_t desde;
    std::span<const std::uint8_t> bytes;
  };
  std::vector<Tramo> tramos;
  for (const Trozo& t : trozos) {
    const std::size_t fila = std::size_t{t.donde.x1 - t.donde.x0} * bpp;
    if (fila == 0) continue;
    for (std::uint32_t y = t.donde.y0; y < t.donde.y1; ++y)
      tramos.push_back({(std::size_t{y} * w + t.donde.x0) * bpp, t.bytes.subspan(std::size_t{y - t.donde.y0} * fila, fila)});
  }
  std::sort(tramos.begin(), tramos.end(), [](const Tramo& a, const Tramo& b) { return a.desde < b.desde; });
  std::vector<platform::hash::Piece> piezas;
  piezas.reserve(tramos.size());
  std::size_t fin = 0;  // of the last row, whole
  for (const Tramo& t : tramos) {
    if (fin > t.desde) return std::nullopt;
    fin = t.desde + t.bytes.size();
    // A row's zero ends are zeros of the buffer too: only its bytes between them are handed on,
    // so the hash meets only the chunks where a thin stroke's ink lies, not all its box's.
    const auto [a, b] = no_ceros(t.bytes.data(), t.bytes.size());
    if (a < b) piezas.push_back({t.desde + a, t.bytes.subspan(a, b - a)});
  }
  return platform::hash::hash_sparse(std::size_t{w} * h * bpp, piezas);
}

}  // namespace

AlmacenEnMemoria::Preparado AlmacenEnMemoria::preparar_insercion(std::vector<std::uint8_t> buffer,
                                                                std::uint32_t ancho, std::uint32_t alto,
                                                                std::uint8_t bpp, unsigned hilos) {
  Preparado p;
  if (buffer.size() < kBytesArbol) {
    p.hash = morvex_core::hash_bytes(buffer);
  } else {
    p.arbol = platform::hash::TreeHash::of(buffer, std::max(1u, hilos));
    p.hash = p.arbol->digest();
  }
  if (auto c = AlmacenBaldosas::cortar_bpp(buffer, ancho, alto, bpp, std::max(1u, hilos))) p.cortes = std::move(*c);
  p.bytes = std::move(buffer);
  return p;
}

AlmacenEnMemoria AlmacenEnMemoria::copia_de_lectura() const {
  AlmacenEnMemoria c;
  c.mosaicos_ = mosaicos_;
  c.baldosas_ = baldosas_;
  c.tamano_lienzo_ = tamano_lienzo_;
  for (const auto& [h, bytes] : materializados_)
    if (!mosaicos_.contains(h)) c.materializados_.emplace(h, bytes);
  return c;
}

bool AlmacenEnMemoria::Preparado::soltar_entero(bool tiles_on) noexcept {
  if (!tiles_on || !cortes || bytes.empty()) return false;
  std::vector<std::uint8_t>().swap(bytes);
  return true;
}

Digest AlmacenEnMemoria::insertar_preparado(Preparado p) {
  const Digest h = p.hash;
  if (p.arbol) arboles_.try_emplace(h, std::move(*p.arbol));
  const bool solo_baldosas = p.bytes.empty() && p.cortes;
  if (tamano_lienzo_ && p.cortes && !mosaicos_.contains(h))
    mosaicos_.emplace(h, baldosas_.archivar(std::move(*p.cortes)).first);
  // Tiled alone: no empty whole copy may stand for the bytes the tiles hold.
  if (solo_baldosas && mosaicos_.contains(h)) return h;
  materializados_.insert_or_assign(h, std::move(p.bytes));
  return h;
}

Digest AlmacenEnMemoria::insertar_desde(const Digest& base, std::vector<std::uint8_t> buffer) {
  const auto arbol = arboles_.find(base);
  std::optional<std::vector<Tramo>> tramos;
  std::optional<Mosaico> cortado;
  if (arbol != arboles_.end() && arbol->second.size() == buffer.size()) {
    // The tile comparison is made anyway for the delta cut, so it also says where to hash.
    if (const auto b = mosaicos_.find(base); b != mosaicos_.end()) {
      cortado = cortar_mosaico(buffer, &b->second);
      if (cortado) tramos = tramos_distintos(*cortado, b->second);
    }
    if (!tramos)
      if (const auto m = materializados_.find(base); m != materializados_.end() && m->second.size() == buffer.size())
        tramos = tramos_distintos(buffer, m->second);
  }
  Digest h;
  if (tramos) {
    platform::hash::TreeHash nuevo = arbol->second;
    nuevo.update(buffer, *tramos, kHilosHash);
    h = nuevo.digest();
    arboles_.try_emplace(h, std::move(nuevo));
  } else {
    h = hash_nuevo(buffer);
  }
  if (cortado && !mosaicos_.contains(h))
    mosaicos_.emplace(h, std::move(*cortado));
  else
    respaldo(h, buffer, &base);
  materializados_.insert_or_assign(h, std::move(buffer));
  return h;
}

struct AlmacenEnMemoria::InsercionFilas::Estado {
  AlmacenEnMemoria* almacen = nullptr;
  std::uint32_t ancho = 0, alto = 0;
  std::uint8_t bpp = 4;
  std::uint32_t fila = 0;  // the first row of the band being filled
  // Two bands: one filled while the other is hashed and cut.
  std::vector<std::uint8_t> llenando, cortando;
  std::future<void> trabajo;
  platform::hash::Hasher hasher;
  std::vector<Digest> hashes;

  std::size_t paso() const noexcept { return std::size_t{ancho} * bpp; }
  std::uint32_t filas() const noexcept { return std::min(kLadoBaldosa, alto - std::min(fila, alto)); }
  void esperar() {
    if (trabajo.valid()) trabajo.get();
  }
  // Hashes band `b` (rows of the buffer in order) and files its tiles, which are one row of the
  // buffer's tiles.
  void cortar(std::span<const std::uint8_t> b, std::uint32_t n) {
    hasher.update(b);
    auto c = almacen->baldosas_.cortar_bpp_en(b, ancho, n, bpp, nullptr, 0);
    if (!c) return;  // cannot happen: the band's length is its rows'
    auto m = almacen->baldosas_.archivar(std::move(*c)).first;
    const auto de_banda = m.hashes();
    hashes.insert(hashes.end(), de_banda.begin(), de_banda.end());
  }
};

AlmacenEnMemoria::InsercionFilas::InsercionFilas(std::unique_ptr<Estado> e) : e_(std::move(e)) {}
AlmacenEnMemoria::InsercionFilas::InsercionFilas(InsercionFilas&&) noexcept = default;
AlmacenEnMemoria::InsercionFilas& AlmacenEnMemoria::InsercionFilas::operator=(InsercionFilas&& o) noexcept {
  if (this != &o) {
    if (e_ && e_->trabajo.valid()) e_->trabajo.wait();
    e_ = std::move(o.e_);
  }
  return *this;
}
AlmacenEnMemoria::InsercionFilas::~InsercionFilas() {
  if (e_ && e_->trabajo.valid()) e_->trabajo.wait();
}

std::uint32_t AlmacenEnMemoria::InsercionFilas::fila() const noexcept { return e_->fila; }
std::uint32_t AlmacenEnMemoria::InsercionFilas::filas() const noexcept { return e_->filas(); }
std::span<std::uint8_t> AlmacenEnMemoria::InsercionFilas::banda() noexcept {
  return {e_->llenando.data(), e_->paso() * e_->filas()};
}

void AlmacenEnMemoria::InsercionFilas::entregar() {
  Estado& e = *e_;
  const std::uint32_t n = e.filas();
  if (n == 0) return;
  e.esperar();
  std::swap(e.llenando, e.cortando);
  e.fila += n;
  const std::span<const std::uint8_t> b(e.cortando.data(), e.paso() * n);
  try {
    e.trabajo = std::async(std::launch::async, [&e, b, n] { e.cortar(b, n); });
  } catch (const std::system_error&) {
    e.cortar(b, n);  // no thread to be had: cut here
  }
}

std::optional<Digest> AlmacenEnMemoria::InsercionFilas::terminar() {
  Estado& e = *e_;
  e.esperar();
  if (e.fila < e.alto) return std::nullopt;
  const Digest h = e.hasher.finalize();
  if (!e.almacen->mosaicos_.contains(h))
    e.almacen->mosaicos_.emplace(h, Mosaico{std::move(e.hashes), e.ancho, e.alto, e.bpp});
  return h;
}

std::optional<AlmacenEnMemoria::InsercionFilas> AlmacenEnMemoria::insertar_filas(std::uint8_t bpp) {
  if (!tamano_lienzo_) return std::nullopt;
  return insertar_filas(bpp, tamano_lienzo_->first, tamano_lienzo_->second);
}

std::optional<AlmacenEnMemoria::InsercionFilas> AlmacenEnMemoria::insertar_filas(std::uint8_t bpp, std::uint32_t w,
                                                                                 std::uint32_t h) {
  if (!tamano_lienzo_ || (bpp != 4 && bpp != 1)) return std::nullopt;
  if (w == 0 || h == 0) return std::nullopt;
  auto e = std::make_unique<InsercionFilas::Estado>();
  e->almacen = this;
  e->ancho = w, e->alto = h, e->bpp = bpp;
  const std::size_t banda = e->paso() * std::min(kLadoBaldosa, h);
  e->llenando.resize(banda);
  e->cortando.resize(banda);
  e->hashes.reserve(std::size_t{(w + kLadoBaldosa - 1) / kLadoBaldosa} * ((h + kLadoBaldosa - 1) / kLadoBaldosa));
  return InsercionFilas(std::move(e));
}

std::optional<Digest> AlmacenEnMemoria::editar_en_sitio(const Digest& base,
                                                       std::optional<std::span<const Ventana>> cajas,
                                                       const Edicion& editar) {
  if (!cajas) return editar_en_sitio_con(base, editar, false);
  if (!tamano_lienzo_) return std::nullopt;
  for (const Ventana& c : *cajas)
    if (c.ancho != tamano_lienzo_->first || c.alto != tamano_lienzo_->second) return std::nullopt;
  const std::vector<Ventana> todas(cajas->begin(), cajas->end());
  const bool alguna = std::any_of(cajas->begin(), cajas->end(), [&](const Ventana& c) {
    return std::min(c.x0, c.ancho) < std::min(c.x1, c.ancho) && std::min(c.y0, c.alto) < std::min(c.y1, c.alto);
  });
  return editar_en_sitio_con(
      base,
      [&](std::span<std::uint8_t> bytes) {
        editar(bytes);
        return todas;
      },
      !alguna);
}

namespace {

// The tiles and rows that windows of a canvas of w × h meet, and the bytes of the tree's
// leaves under those rows.
struct Alcance {
  std::vector<std::size_t> tiles;
  std::vector<Tramo> tramos;
  std::size_t bytes_hojas = 0;
};

Alcance alcance(std::span<const Ventana> cajas, std::uint32_t w, std::uint32_t h, const Mosaico& mb) {
  Alcance a;
  for (const Ventana& c : cajas) {
    const std::uint32_t x0 = std::min(c.x0, w), x1 = std::min(c.x1, w);
    const std::uint32_t y0 = std::min(c.y0, h), y1 = std::min(c.y1, h);
    if (x0 >= x1 || y0 >= y1) continue;
    for (std::uint32_t ty = y0 / kLadoBaldosa; ty <= (y1 - 1) / kLadoBaldosa; ++ty)
      for (std::uint32_t tx = x0 / kLadoBaldosa; tx <= (x1 - 1) / kLadoBaldosa; ++tx)
        a.tiles.push_back(std::size_t{ty} * mb.columnas() + tx);
    for (std::uint32_t y = y0; y < y1; ++y) {
      const Tramo t{(std::size_t{y} * w + x0) * mb.bpp, std::size_t{x1 - x0} * mb.bpp};
      a.tramos.push_back(t);
      // What is hashed again is whole leaves: a narrow tall box costs a leaf a row.
      a.bytes_hojas += ((t.offset + t.length - 1) / kHoja - t.offset / kHoja + 1) * kHoja;
    }
  }
  std::sort(a.tiles.begin(), a.tiles.end());
  a.tiles.erase(std::unique(a.tiles.begin(), a.tiles.end()), a.tiles.end());
  return a;
}

}  // namespace

Digest AlmacenEnMemoria::rehacer_tras_edicion(const Digest& base, const Mosaico& mb, std::span<const Ventana> cajas,
                                              std::span<const std::uint8_t> bytes, platform::hash::TreeHash& arbol) {
  const auto [w, h] = *tamano_lienzo_;
  const Alcance a = alcance(cajas, w, h, mb);
  Digest nuevo_hash = base;
  if (!a.tramos.empty()) {
    // A few dozen leaves: threads would cost more than they save; megabytes of them are spread.
    arbol.update(bytes, a.tramos, a.bytes_hojas >= (std::size_t{4} << 20) ? kHilosHash : 1);
    nuevo_hash = arbol.digest();
  }
  if (nuevo_hash != base) {
    enlazar(base, nuevo_hash, cajas);
    Mosaico nuevo = mb;
    // The geometry was checked by the caller, so the cut cannot fail; if it did, the buffer is
    // tiled whole.
    // Outside the old tile's box and the edited boxes a tile's bytes were zeros and stayed so:
    // only that part of it is read for its new box (a shape's layer made from the one before).
    std::vector<CajaPx> limites;
    limites.reserve(a.tiles.size());
    for (const std::size_t k : a.tiles) {
      const std::uint32_t tx = static_cast<std::uint32_t>(k % mb.columnas()), ty = static_cast<std::uint32_t>(k / mb.columnas());
      const CajaPx t = mb.rect(tx, ty);
      const CajaPx entera{0, 0, t.x1 - t.x0, t.y1 - t.y0};
      const auto c = baldosas_.caja(mb.hash(k));
      CajaPx l{};
      if (!c || (c->f0 < c->f1 && (c->entera() || c->fila != std::size_t{mb.bpp} * (t.x1 - t.x0))))
        l = entera;
      else if (c->f0 < c->f1)
        l = CajaPx{static_cast<std::uint32_t>(c->c0 / mb.bpp), c->f0,
                   static_cast<std::uint32_t>((c->c1 + mb.bpp - 1) / mb.bpp), c->f1};
      for (const Ventana& v : cajas) {
        const CajaPx en = static_cast<const CajaPx&>(v).interseccion(t);
        if (!en.vacia()) l = l.unida(CajaPx{en.x0 - t.x0, en.y0 - t.y0, en.x1 - t.x0, en.y1 - t.y0});
      }
      limites.push_back(l);
    }
    if (baldosas_.recortar(bytes, nuevo, a.tiles, limites))
      mosaicos_.try_emplace(nuevo_hash, std::move(nuevo));
    else
      respaldo(nuevo_hash, bytes, nullptr);
  }
  return nuevo_hash;
}

namespace {

// The bands of tile rows (`banda` bytes each) under the leaves each row's bytes fall in (a leaf
// may reach a row of the next band), and the buffer's last bytes past its whole leaves, which
// every update of the tree reads.
std::vector<std::pair<std::size_t, std::size_t>> bandas_bajo(std::span<const Tramo> tramos, std::size_t largo,
                                                             std::size_t banda) {
  std::vector<std::pair<std::size_t, std::size_t>> necesarias;
  if (largo % kHoja != 0) necesarias.emplace_back(largo / kHoja * kHoja / banda, (largo - 1) / banda + 1);
  for (const Tramo& t : tramos) {
    const std::size_t i0 = t.offset / kHoja * kHoja;
    const std::size_t i1 = std::min(largo, (t.offset + t.length + kHoja - 1) / kHoja * kHoja);
    necesarias.emplace_back(i0 / banda, (i1 - 1) / banda + 1);
  }
  return necesarias;
}

}  // namespace

std::optional<Digest> AlmacenEnMemoria::editar_por_bandas(const Digest& base, std::span<const Ventana> cajas,
                                                         const Edicion& editar) {
  if (editable_en_sitio(base)) return editar_en_sitio(base, cajas, editar);
  const auto mos = mosaicos_.find(base);
  if (!tamano_lienzo_ || mos == mosaicos_.end() || materializados_.contains(base)) return std::nullopt;
  const auto [w, h] = *tamano_lienzo_;
  for (const Ventana& c : cajas)
    if (c.ancho != w || c.alto != h) return std::nullopt;
  const Mosaico& mb = mos->second;
  const std::size_t largo = std::size_t{w} * h * mb.bpp;
  if (mb.ancho != w || mb.alto != h || (mb.bpp != 4 && mb.bpp != 1) || largo < kBytesArbol)
    return std::nullopt;
  const Alcance a = alcance(cajas, w, h, mb);
  if (a.tramos.empty()) return base;
  if (bandas_.hash != base || bandas_.bytes().size() != largo) {
    if (!bandas_.preparar(base, largo, mb.filas())) return std::nullopt;
  }
  const auto necesarias = bandas_bajo(a.tramos, largo, std::size_t{w} * mb.bpp * kLadoBaldosa);
  // A layer an undo brought back hashes the tree it was handed under that undo's windows.
  if (!arboles_.contains(base)) heredar_arbol(base);
  auto arb = arboles_.find(base);
  if (arb == arboles_.end() || arb->second.size() != largo) {
    auto arbol = arbol_por_bandas(mb, necesarias);
    if (!arbol || arbol->digest() != base) return std::nullopt;
    arb = arboles_.insert_or_assign(base, std::move(*arbol)).first;
  }
  for (const auto& [t0, t1] : necesarias)
    if (!poner_bandas(mb, t0, t1)) return std::nullopt;
  const std::vector<Ventana> todas(cajas.begin(), cajas.end());
  editar(bandas_.bytes());
  auto arbol = arboles_.extract(arb);
  const Digest nuevo_hash = rehacer_tras_edicion(base, mb, todas, bandas_.bytes(), arbol.mapped());
  arbol.key() = nuevo_hash;
  arboles_.insert(std::move(arbol));
  bandas_.hash = nuevo_hash;
  return nuevo_hash;
}

bool AlmacenEnMemoria::poner_bandas(const Mosaico& mb, std::size_t t0, std::size_t t1) {
  const std::size_t largo = std::size_t{mb.ancho} * mb.alto * mb.bpp;
  const std::size_t banda = std::size_t{mb.ancho} * mb.bpp * kLadoBaldosa;
  for (std::size_t t = t0; t < t1; ++t) {
    if (bandas_.listas[t]) continue;
    if (!baldosas_.recomponer_bandas_en(mb, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(t + 1),
                                        bandas_.bytes()))
      return false;
    bandas_.listas[t] = true;
    bandas_.bytes_listos += std::min(banda, largo - t * banda);
    dispuestos_ += std::min(banda, largo - t * banda);
  }
  return true;
}

// No tree yet (the first stroke since the layer was loaded or made): every band laid out once,
// a group at a time, its leaves hashed into the tree of as many zero bytes; the pages of a band
// no edit needs go back once the leaves it shares with the next band are hashed too, so the
// layer is never resident whole. (Leaves are pages: the buffer is mapped page-aligned.)
std::optional<platform::hash::TreeHash> AlmacenEnMemoria::arbol_por_bandas(
    const Mosaico& mb, std::span<const std::pair<std::size_t, std::size_t>> necesarias) {
  const std::size_t largo = std::size_t{mb.ancho} * mb.alto * mb.bpp;
  const std::size_t banda = std::size_t{mb.ancho} * mb.bpp * kLadoBaldosa;
  const std::span<std::uint8_t> bytes = bandas_.bytes();
  const std::size_t n = mb.filas();
  std::vector<bool> necesaria(n, false);
  for (const auto& [t0, t1] : necesarias)
    for (std::size_t t = t0; t < std::min(t1, n); ++t) necesaria[t] = true;
  const auto cero = platform::hash::zero_tree(largo);
  if (!cero || cero->size() != largo) return std::nullopt;
  platform::hash::TreeHash arbol = *cero;
  const auto soltar = [&](std::size_t t) {
    if (necesaria[t] || !bandas_.listas[t]) return;
    const std::size_t d = t * banda, f = std::min(largo, d + banda);
    const std::size_t p0 = (d + kHoja - 1) / kHoja * kHoja, p1 = f / kHoja * kHoja;
    if (p0 < p1) madvise(bytes.data() + p0, p1 - p0, MADV_DONTNEED);
    bandas_.listas[t] = false;
    bandas_.bytes_listos -= f - d;
  };
  // The buffer's tail past its whole leaves is read by every update.
  if (largo % kHoja != 0)
    for (std::size_t t = largo / kHoja * kHoja / banda; t < n; ++t)
      if (!poner_bandas(mb, t, t + 1)) return std::nullopt;
  const std::size_t grupo = std::max<std::size_t>(1, (std::size_t{16} << 20) / banda);
  for (std::size_t t0 = 0; t0 < n; t0 += grupo) {
    const std::size_t t1 = std::min(n, t0 + grupo);
    if (!poner_bandas(mb, t0, t1)) return std::nullopt;
    const platform::hash::TreeHash::Range r{t0 * banda, std::min(largo, t1 * banda) - t0 * banda};
    if (!arbol.update(bytes, std::span(&r, 1), kHilosHash)) return std::nullopt;
    // The bands before this group's last are done: their last leaf was hashed with the next band there.
    for (std::size_t t = t0 == 0 ? 0 : t0 - 1; t + 1 < t1; ++t) soltar(t);
  }
  soltar(n - 1);
  return arbol;
}

void AlmacenEnMemoria::soltar_bandas() noexcept { bandas_.soltar(); }

std::uint64_t AlmacenEnMemoria::bytes_bandas() const noexcept { return bandas_.bytes_listos; }

std::optional<std::uint64_t> AlmacenEnMemoria::largo(const Digest& hash) const {
  if (const auto it = materializados_.find(hash); it != materializados_.end()) return it->second.size();
  if (const auto it = mosaicos_.find(hash); it != mosaicos_.end())
    return std::uint64_t{it->second.ancho} * it->second.alto * it->second.bpp;
  return std::nullopt;
}

AlmacenEnMemoria::Bandas& AlmacenEnMemoria::Bandas::operator=(Bandas&& o) noexcept {
  if (this == &o) return *this;
  soltar();
  hash = o.hash;
  listas = std::move(o.listas);
  bytes_listos = std::exchange(o.bytes_listos, 0);
  datos_ = std::exchange(o.datos_, nullptr);
  largo_ = std::exchange(o.largo_, 0);
  return *this;
}

bool AlmacenEnMemoria::Bandas::preparar(const Digest& h, std::size_t largo, std::uint32_t bandas) {
  soltar();
  // Mapped apart from the pool of large blocks: a pooled block is resident whole, and what this
  // buffer is for is pages that bands never reach staying untouched.
  void* p = mmap(nullptr, largo, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  madvise(p, largo, MADV_HUGEPAGE);
  datos_ = static_cast<std::uint8_t*>(p);
  largo_ = largo;
  hash = h;
  listas.assign(bandas, false);
  return true;
}

void AlmacenEnMemoria::Bandas::soltar() noexcept {
  if (datos_) munmap(datos_, largo_);
  datos_ = nullptr;
  largo_ = 0;
  hash = {};
  listas = {};
  bytes_listos = 0;
}

std::optional<Digest> AlmacenEnMemoria::editar_en_sitio_con(const Digest& base, const Edicion& editar,
                                                           bool sin_cajas) {
  const auto mat = materializados_.find(base);
  const auto mos = mosaicos_.find(base);
  const auto arb = arboles_.find(base);
  if (mat == materializados_.end() || mos == mosaicos_.end() || arb == arboles_.end() || !tamano_lienzo_)
    return std::nullopt;
  const Mosaico& mb = mos->second;
  const auto [w, h] = *tamano_lienzo_;
  const std::size_t largo = std::size_t{w} * h * mb.bpp;
  if (mb.ancho != w || mb.alto != h || mat->second.size() != largo || arb->second.size() != largo)
    return std::nullopt;
  if (sin_cajas) return base;

  auto bytes = materializados_.extract(mat);
  auto arbol = arboles_.extract(arb);
  const std::vector<Ventana> cajas = editar(bytes.mapped());
  const Digest nuevo_hash = rehacer_tras_edicion(base, mb, cajas, bytes.mapped(), arbol.mapped());
  bytes.key() = nuevo_hash;
  arbol.key() = nuevo_hash;
  // A hash already stored holds these very bytes: the stored copy stays.
  materializados_.insert(std::move(bytes));
  arboles_.insert(std::move(arbol));
  return nuevo_hash;
}

std::optional<std::span<const std::uint8_t>> AlmacenEnMemoria::traer(const Digest& hash) {
  if (const auto it = materializados_.find(hash); it != materializados_.end())
    return std::span<const std::uint8_t>(it->second);
  const auto m = mosaicos_.find(hash);
  if (m == mosaicos_.end()) return std::nullopt;
  auto bytes = baldosas_.recomponer(m->second);
  if (!bytes) return std::nullopt;
  const auto [it, _] = materializados_.emplace(hash, std::move(*bytes));
  return std::span<const std::uint8_t>(it->second);
}

std::optional<std::span<const std::uint8_t>> AlmacenEnMemoria::obtener(const Digest& hash) const {
  const auto it = materializados_.find(hash);
  if (it == materializados_.end()) return std::nullopt;
  return std::span<const std::uint8_t>(it->second);
}

std::optional<std::vector<std::uint8_t>> AlmacenEnMemoria::region(const Digest& hash,
                                                                  const Ventana& v,
                                                                  std::uint8_t bpp) const {
  const auto it = mosaicos_.find(hash);
  if (it == mosaicos_.end()) return std::nullopt;
  const Mosaico& m = it->second;
  if (m.ancho != v.ancho || m.alto != v.alto || m.bpp != bpp) return std::nullopt;
  auto bytes = baldosas_.recomponer_region(m, v.x0, v.y0, v.x1, v.y1);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool AlmacenEnMemoria::region_en(const Digest& hash, const Ventana& v, std::uint8_t bpp,
                                 std::vector<std::uint8_t>& out) const {
  const auto it = mosaicos_.find(hash);
  if (it == mosaicos_.end()) return false;
  const Mosaico& m = it->second;
  if (m.ancho != v.ancho || m.alto != v.alto || m.bpp != bpp) return false;
  return baldosas_.recomponer_region_en(m, v.x0, v.y0, v.x1, v.y1, out).has_value();
}

void AlmacenEnMemoria::enlazar(const Digest& base, const Digest& nuevo, std::span<const Ventana> cajas) {
  if (base == nuevo) return;
  enlaces_.insert_or_assign(nuevo, Enlace{base, std::vector<Ventana>(cajas.begin(), cajas.end())});
  orden_enlaces_.push_back(nuevo);
  ++enlaces_hechos_;
  // A key linked again later keeps its place from the first time: it may go a little early,
  // which only costs a comparison.
  while (orden_enlaces_.size() > kEnlaces) {
    enlaces_.erase(orden_enlaces_.front());
    orden_enlaces_.pop_front();
  }
}

template <class F>
std::optional<std::pair<Digest, std::vector<Ventana>>> AlmacenEnMemoria::remontar(const Digest& desde,
                                                                                  F llega) const {
  std::vector<Ventana> out;
  Digest h = desde;
  // Bounded by the links kept, so that a cycle of edits back to an earlier buffer ends.
  for (std::size_t n = 0; n < enlaces_.size(); ++n) {
    const auto it = enlaces_.find(h);
    if (it == enlaces_.end()) return std::nullopt;
    out.insert(out.end(), it->second.cajas.begin(), it->second.cajas.end());
    h = it->second.base;
    if (llega(h)) return std::pair{h, std::move(out)};
  }
  return std::nullopt;
}

std::optional<std::vector<Ventana>> AlmacenEnMemoria::cadena(const Digest& desde, const Digest& hasta) const {
  auto r = remontar(desde, [&](const Digest& h) { return h == hasta; });
  if (!r) return std::nullopt;
  return std::move(r->second);
}

std::optional<std::vector<Ventana>> AlmacenEnMemoria::cambios_entre(const Digest& a, const Digest& b) const {
  if (a == b) return std::vector<Ventana>{};
  if (auto r = cadena(b, a)) return r;
  if (auto r = cadena(a, b)) return r;
  // Two edits of one buffer (a stroke undone, then another one): through the nearest buffer
  // both come from. `a`'s own line first, with the windows gathered up to each buffer of it.
  std::unordered_map<Digest, std::size_t, HashDigest> de_a{{a, 0}};
  std::vector<Ventana> va;
  Digest h = a;
  for (std::size_t n = 0; n < enlaces_.size(); ++n) {
    const auto it = enlaces_.find(h);
    if (it == enlaces_.end()) break;
    va.insert(va.end(), it->second.cajas.begin(), it->second.cajas.end());
    h = it->second.base;
    if (!de_a.try_emplace(h, va.size()).second) break;
  }
  std::vector<Ventana> vb;
  h = b;
  for (std::size_t n = 0; n <= enlaces_.size(); ++n) {
    if (const auto comun = de_a.find(h); comun != de_a.end()) {
      vb.insert(vb.end(), va.begin(), va.begin() + static_cast<std::ptrdiff_t>(comun->second));
      return vb;
    }
    const auto it = enlaces_.find(h);
    if (it == enlaces_.end()) return std::nullopt;
    vb.insert(vb.end(), it->second.cajas.begin(), it->second.cajas.end());
    h = it->second.base;
  }
  return std::nullopt;
}

bool AlmacenEnMemoria::encargar_arbol(const Digest& hash, const std::unordered_set<Digest, HashDigest>& conservar) {
  if (!tamano_lienzo_ || arboles_.contains(hash) || herencias_.contains(hash) || materializados_.contains(hash))
    return false;
  const auto mo = mosaicos_.find(hash);
  if (mo == mosaicos_.end()) return false;
  const Mosaico& m = mo->second;
  const auto [w, h] = *tamano_lienzo_;
  const std::size_t largo = std::size_t{w} * h * m.bpp;
  if (m.ancho != w || m.alto != h || largo < kBytesArbol)
    return false;
  // A redo after its undo: the tree handed over is still this buffer's own.
  for (auto e = herencias_.begin(); e != herencias_.end(); ++e)
    if (e->second.de == hash && !conservar.contains(e->first)) {
      arboles_.insert_or_assign(hash, std::move(e->second.arbol));
      herencias_.erase(e);
      return true;
    }
  const SinHerencia ahora{hash, enlaces_hechos_, arboles_.size() + herencias_.size()};
  if (sin_herencia_ && sin_herencia_->hash == ahora.hash && sin_herencia_->enlaces == ahora.enlaces &&
      sin_herencia_->arboles == ahora.arboles)
    return false;
  sin_herencia_ = ahora;
  const auto sirve = [&](const Digest& de) -> std::optional<std::vector<Ventana>> {
    const auto md = mosaicos_.find(de);
    if (md == mosaicos_.end() || md->second.ancho != w || md->second.alto != h || md->second.bpp != m.bpp)
      return std::nullopt;
    auto cajas = cambios_entre(hash, de);
    if (!cajas) return std::nullopt;
    for (const Ventana& c : *cajas)
      if (c.ancho != w || c.alto != h) return std::nullopt;
    return cajas;
  };
  for (auto d = arboles_.begin(); d != arboles_.end(); ++d) {
    if (d->second.size() != largo) continue;
    auto cajas = sirve(d->first);
    if (!cajas) continue;
    // The buffer left keeps no tree of its own unless the caller wants it: an undo and its redo
    // pass one tree back and forth rather than leaving one behind at every step.
    if (conservar.contains(d->first)) {
      herencias_.insert_or_assign(hash, Herencia{d->first, d->second, std::move(*cajas)});
    } else {
      herencias_.insert_or_assign(hash, Herencia{d->first, std::move(d->second), std::move(*cajas)});
      arboles_.erase(d);
    }
    sin_herencia_.reset();
    return true;
  }
  // A second undo: the tree handed to the buffer the first one brought back passes on.
  for (auto e = herencias_.begin(); e != herencias_.end(); ++e) {
    if (conservar.contains(e->first) || e->second.arbol.size() != largo) continue;
    auto cajas = sirve(e->second.de);
    if (!cajas) continue;
    Herencia x{e->second.de, std::move(e->second.arbol), std::move(*cajas)};
    herencias_.erase(e);
    herencias_.insert_or_assign(hash, std::move(x));
    sin_herencia_.reset();
    return true;
  }
  return false;
}

namespace {

// Byte ranges of a buffer, sorted and joined, and their total.
struct Hojas {
  std::vector<std::pair<std::size_t, std::size_t>> rangos;
  std::size_t bytes = 0;
};

// The bytes of the leaves under the rows, and of the last bytes past the whole leaves, which
// every update of the tree reads.
Hojas hojas_bajo(std::span<const Tramo> tramos, std::size_t largo) {
  Hojas out;
  auto& hojas = out.rangos;
  for (const Tramo& t : tramos)
    hojas.push_back({t.offset / kHoja * kHoja, std::min(largo, (t.offset + t.length + kHoja - 1) / kHoja * kHoja)});
  if (largo % kHoja != 0) hojas.push_back({largo / kHoja * kHoja, largo});
  std::sort(hojas.begin(), hojas.end());
  std::size_t juntas = 0;
  for (std::size_t i = 0; i < hojas.size(); ++i) {
    if (juntas > 0 && hojas[i].first <= hojas[juntas - 1].second)
      hojas[juntas - 1].second = std::max(hojas[juntas - 1].second, hojas[i].second);
    else
      hojas[juntas++] = hojas[i];
  }
  hojas.resize(juntas);
  for (const auto& [b0, b1] : hojas) out.bytes += b1 - b0;
  return out;
}

// The byte ranges of the canvas-sized mosaic m laid out from its tiles at their place in
// `bytes`, and nothing else; `dispuestos` counts the bytes laid out. False when a window
// cannot be.
bool disponer_hojas(const AlmacenBaldosas& baldosas, const Mosaico& m,
                    std::span<const std::pair<std::size_t, std::size_t>> hojas, std::span<std::uint8_t> bytes,
                    std::uint64_t& dispuestos) {
  const std::uint32_t w = m.ancho;
  const std::size_t fila = std::size_t{w} * m.bpp;
  bool hecho = true;
  std::vector<std::uint8_t> region;
  // A window of the layer laid out from its tiles at its place in `bytes`.
  const auto poner = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    hecho = baldosas.recomponer_region_en(m, x0, y0, x1, y1, region).has_value() &&
            region.size() == std::size_t{x1 - x0} * m.bpp * (y1 - y0);
    if (!hecho) return;
    const std::size_t ancho = std::size_t{x1 - x0} * m.bpp;
    for (std::uint32_t y = y0; y < y1; ++y)
      std::memcpy(bytes.data() + std::size_t{y} * fila + std::size_t{x0} * m.bpp,
                  region.data() + std::size_t{y - y0} * ancho, ancho);
    dispuestos += region.size();
  };
  for (std::size_t i = 0; i < hojas.size() && hecho; ++i) {
    auto [b0, b1] = hojas[i];
    // Whole rows together, the ends of a range a row at a time (a leaf starts and ends at any
    // pixel of a row: 4096 bytes are whole pixels).
    while (b0 < b1 && hecho) {
      const std::size_t y = b0 / fila;
      if (b0 == y * fila && b1 >= (y + 1) * fila) {
        const std::size_t y1 = b1 / fila;
        poner(0, static_cast<std::uint32_t>(y), w, static_cast<std::uint32_t>(y1));
        b0 = y1 * fila;
        continue;
      }
      const std::size_t e = std::min(b1, (y + 1) * fila);
      poner(static_cast<std::uint32_t>((b0 - y * fila) / m.bpp), static_cast<std::uint32_t>(y),
            static_cast<std::uint32_t>((e - y * fila) / m.bpp), static_cast<std::uint32_t>(y + 1));
      b0 = e;
    }
  }
  return hecho;
}

}  // namespace

bool AlmacenEnMemoria::heredar_arbol(const Digest& hash, std::span<const std::uint8_t> enteros) {
  const auto e = herencias_.find(hash);
  if (e == herencias_.end()) return false;
  Herencia her = std::move(e->second);
  herencias_.erase(e);
  // Failing before it is hashed again, the tree goes back to the buffer it came from.
  bool tocado = false;
  const auto devolver = [&] {
    if (!tocado && (mosaicos_.contains(her.de) || materializados_.contains(her.de)))
      arboles_.try_emplace(her.de, std::move(her.arbol));
    return false;
  };
  const auto mo = mosaicos_.find(hash);
  if (!tamano_lienzo_ || mo == mosaicos_.end() || arboles_.contains(hash)) return devolver();
  const Mosaico& m = mo->second;
  const auto [w, h] = *tamano_lienzo_;
  const std::size_t largo = std::size_t{w} * h * m.bpp;
  if (m.ancho != w || m.alto != h || her.arbol.size() != largo || (!enteros.empty() && enteros.size() != largo))
    return devolver();
  const Alcance a = alcance(her.cajas, w, h, m);
  platform::hash::TreeHash& arbol = her.arbol;
  if (!enteros.empty()) {
    tocado = true;
    if (!arbol.update(enteros, a.tramos, a.bytes_hojas >= (std::size_t{4} << 20) ? kHilosHash : 1) ||
        arbol.digest() != hash)
      return devolver();
    arboles_.insert_or_assign(hash, std::move(arbol));
    return true;
  }
  // Only the leaves under the windows are laid out (a diagonal stroke's rows would be most of
  // the layer). Past half the buffer (the strokes' windows overlap: their leaves are counted
  // once), a whole layout by the edit costs about the same.
  const Hojas hojas = hojas_bajo(a.tramos, largo);
  if (hojas.bytes > largo / 2) return devolver();
  // Mapped apart, as the bands are: pages no leaf reaches stay untouched.
  void* p = mmap(nullptr, largo, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return devolver();
  const std::span<std::uint8_t> bytes(static_cast<std::uint8_t*>(p), largo);
  bool hecho = disponer_hojas(baldosas_, m, hojas.rangos, bytes, dispuestos_);
  tocado = hecho;
  if (hecho)
    hecho = arbol.update(bytes, a.tramos, hojas.bytes >= (std::size_t{4} << 20) ? kHilosHash : 1) &&
            arbol.digest() == hash;
  munmap(p, largo);
  if (!hecho) return devolver();
  arboles_.insert_or_assign(hash, std::move(arbol));
  return true;
}

bool AlmacenEnMemoria::editable_en_sitio(const Digest& hash) const {
  return materializados_.contains(hash) && mosaicos_.contains(hash) && arboles_.contains(hash);
}

bool AlmacenEnMemoria::tomar_arbol(const Digest& hash, platform::hash::TreeHash arbol) {
  if (arboles_.contains(hash) || arbol.digest() != hash) return false;
  const auto largo = this->largo(hash);
  if (!largo || *largo != arbol.size()) return false;
  if (const auto e = herencias_.find(hash); e != herencias_.end()) {
    Herencia her = std::move(e->second);
    herencias_.erase(e);
    if (mosaicos_.contains(her.de) || materializados_.contains(her.de)) arboles_.try_emplace(her.de, std::move(her.arbol));
  }
  arboles_.emplace(hash, std::move(arbol));
  sin_herencia_.reset();
  return true;
}

bool AlmacenEnMemoria::preparar_edicion(const Digest& hash, std::uint32_t ancho, std::uint32_t alto) {
  if (editable_en_sitio(hash) && tamano_lienzo_ == std::pair{ancho, alto}) return true;
  tamano_lienzo_ = std::pair{ancho, alto};
  const auto mo = mosaicos_.find(hash);
  if (mo != mosaicos_.end() && (mo->second.ancho != ancho || mo->second.alto != alto)) return false;
  const auto bytes = traer(hash);
  if (!bytes || bytes->size() < kBytesArbol) return false;
  if (mo == mosaicos_.end()) {
    respaldo(hash, *bytes, nullptr);
    if (!mosaicos_.contains(hash)) return false;
  }
  if (const auto a = arboles_.find(hash); a != arboles_.end() && a->second.size() == bytes->size()) return true;
  if (heredar_arbol(hash, *bytes)) return true;
  auto arbol = platform::hash::TreeHash::of(*bytes, kHilosHash);
  if (arbol.digest() != hash) return false;
  arboles_.insert_or_assign(hash, std::move(arbol));
  return true;
}

std::size_t AlmacenEnMemoria::preparar(const morvex_core::Lienzo& lienzo,
                                       std::span<const Digest> necesarios, std::span<const Digest> arboles) {
  tamano_lienzo_ = std::pair{lienzo.ancho, lienzo.alto};
  cortar_para_lienzo(lienzo);
  const Conjunto needed(necesarios.begin(), necesarios.end());
  const Conjunto trees(arboles.begin(), arboles.end());
  for (const Digest& h : trees) encargar_arbol(h, trees);
  std::size_t dropped = rehacer_copias(needed, trees);
  // Tiling in place: it only adds to the mosaics and tiles, never to the materialised map.
  for (const auto& [h, bytes] : materializados_)
    if (!mosaicos_.contains(h)) respaldo(h, bytes, nullptr);
  for (auto it = materializados_.begin(); it != materializados_.end();) {
    if (!needed.contains(it->first) && mosaicos_.contains(it->first)) {
      // The tree goes with the whole copy: kept for every tiled buffer of a long history it
      // would cost more than the tiles its edits add; the layer being edited keeps its own, so
      // that its next edit in place needs only the whole copy made again.
      if (!trees.contains(it->first)) arboles_.erase(it->first);
      it = materializados_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  return dropped;
}

void AlmacenEnMemoria::cortar_para_lienzo(const morvex_core::Lienzo& lienzo) {
  // Window reads take a mosaic in the canvas's geometry only: one cut for other sides (the
  // same bytes before a quarter turn, or a crop's buffer the length of the old canvas's mask)
  // is cut again for these, its bytes per pixel chosen as a new buffer's are.
  const std::uint64_t px = std::uint64_t{lienzo.ancho} * lienzo.alto;
  for (const Digest& h : lienzo.hashes()) {
    const auto it = mosaicos_.find(h);
    if (it == mosaicos_.end()) continue;
    Mosaico& mo = it->second;
    const std::uint64_t largo = std::uint64_t{mo.ancho} * mo.alto * mo.bpp;
    if (mo.ancho == lienzo.ancho && mo.alto == lienzo.alto) continue;
    const std::uint8_t bpp = largo == px * 4 ? 4 : (largo == px ? 1 : 0);
    if (bpp == 0) continue;
    std::vector<std::uint8_t> propios;
    std::span<const std::uint8_t> bytes;
    if (const auto m = materializados_.find(h); m != materializados_.end()) {
      bytes = m->second;
    } else if (auto r = baldosas_.recomponer(mo)) {
      propios = std::move(*r);
      bytes = propios;
    } else {
      continue;
    }
    if (auto otro = baldosas_.guardar_bpp(bytes, lienzo.ancho, lienzo.alto, bpp)) mo = std::move(*otro);
  }
}

std::size_t AlmacenEnMemoria::rehacer_copias(const Conjunto& needed, const Conjunto& trees) {
  // A whole copy about to be dropped lends its storage to one about to be made again (the
  // layer before an undo and after it): no fresh pages to fault in and clear.
  std::size_t dropped = 0;
  for (const Digest& h : needed) {
    if (materializados_.contains(h) || trees.contains(h)) continue;
    const auto mo = mosaicos_.find(h);
    if (mo == mosaicos_.end()) continue;
    const std::size_t largo = std::size_t{mo->second.ancho} * mo->second.alto * mo->second.bpp;
    std::vector<std::uint8_t> bytes;
    // The lender's tiles and tree: only the tiles where the two differ are written, and its
    // tree hashed again there becomes the new copy's, so the layer can be edited in place next.
    std::optional<Mosaico> base;
    std::optional<platform::hash::TreeHash> arbol;
    for (auto it = materializados_.begin(); it != materializados_.end(); ++it)
      if (it->second.size() == largo && !needed.contains(it->first) && mosaicos_.contains(it->first)) {
        base = mosaicos_.at(it->first);
        if (auto a = arboles_.find(it->first); a != arboles_.end()) {
          // A tree the caller keeps stays where it is; the new copy gets its own.
          if (a->second.size() == largo) arbol = trees.contains(it->first) ? a->second : std::move(a->second);
          if (!trees.contains(it->first)) arboles_.erase(it->first);
        }
        bytes = std::move(it->second);
        materializados_.erase(it);
        ++dropped;
        break;
      }
    const bool hecho = base ? baldosas_.recomponer_desde(mo->second, *base, bytes).has_value()
                            : baldosas_.recomponer_en(mo->second, bytes).has_value();
    if (!hecho) continue;  // a failed rebuild is skipped
    if (arbol) {
      // The tree follows only when it comes out as the buffer's own hash.
      if (auto tramos = tramos_distintos(mo->second, *base);
          tramos && arbol->update(bytes, *tramos, kHilosHash) && arbol->digest() == h)
        arboles_.insert_or_assign(h, std::move(*arbol));
    }
    materializados_.emplace(h, std::move(bytes));
  }
  return dropped;
}

std::pair<std::size_t, std::size_t> AlmacenEnMemoria::recolectar(std::span<const Digest> vivos) {
  const std::unordered_set<Digest, HashDigest> live(vivos.begin(), vivos.end());
  std::size_t mosaics = std::erase_if(mosaicos_, [&](const auto& e) { return !live.contains(e.first); });
  std::erase_if(materializados_, [&](const auto& e) { return !live.contains(e.first); });
  std::erase_if(arboles_, [&](const auto& e) { return !live.contains(e.first); });
  std::erase_if(herencias_, [&](const auto& e) { return !live.contains(e.first) || !live.contains(e.second.de); });
  // A kept buffer's link to one that goes is carried on to the nearest kept buffer behind it,
  // with the windows of every link it passes: the steps of a stroke go, the chain between its
  // two ends stays (an undo then compares nothing). The windows add up to no more than before.
  std::vector<std::pair<Digest, Enlace>> llevados;
  for (const auto& [nuevo, e] : enlaces_)
    if (live.contains(nuevo) && !live.contains(e.base))
      if (auto r = remontar(nuevo, [&](const Digest& h) { return live.contains(h); }); r && r->first != nuevo)
        llevados.push_back({nuevo, Enlace{r->first, std::move(r->second)}});
  for (auto& [nuevo, e] : llevados) enlaces_.insert_or_assign(nuevo, std::move(e));
  std::erase_if(enlaces_, [&](const auto& e) { return !live.contains(e.first) || !live.contains(e.second.base); });
  std::erase_if(orden_enlaces_, [&](const Digest& d) { return !enlaces_.contains(d); });
  std::vector<const Mosaico*> remaining;
  remaining.reserve(mosaicos_.size());
  for (const auto& [h, m] : mosaicos_) remaining.push_back(&m);
  return {mosaics, baldosas_.recolectar(remaining)};
}

std::optional<VistaMosaico> AlmacenEnMemoria::vista_bpp(const Digest& hash, std::uint8_t bpp) const {
  const auto it = mosaicos_.find(hash);
  if (it == mosaicos_.end() || it->second.bpp != bpp) return std::nullopt;
  return VistaMosaico::sobre(baldosas_, it->second);
}

std::optional<VistaMosaico> AlmacenEnMemoria::vista(const Digest& hash) const { return vista_bpp(hash, 4); }

std::optional<VistaMosaico> AlmacenEnMemoria::vista_mascara(const Digest& hash) const {
  return vista_bpp(hash, 1);
}

const Mosaico* AlmacenEnMemoria::mosaico(const Digest& hash) const {
  const auto it = mosaicos_.find(hash);
  return it == mosaicos_.end() ? nullptr : &it->second;
}

bool AlmacenEnMemoria::adoptar(const AlmacenEnMemoria& otro, const Digest& hash) {
  if (mosaicos_.contains(hash) || materializados_.contains(hash)) return true;
  const Mosaico* m = otro.mosaico(hash);
  if (!m || !baldosas_.adoptar(otro.baldosas_, *m)) return false;
  mosaicos_.emplace(hash, *m);
  return true;
}

std::uint64_t AlmacenEnMemoria::bytes_materializados() const noexcept {
  std::uint64_t n = 0;
  for (const auto& [h, b] : materializados_) n += b.size();
  return n;
}

}  // namespace morvex_tiles
