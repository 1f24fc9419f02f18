// Incremental recomposition: which part of the canvas a change can reach, and a composite
// patched over it. A pixel depends on that pixel alone (dissolve on its canvas index), so a
// window composed on its own holds exactly the bytes of the full composition.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <variant>

#include "morvex_render/recomponer.hpp"

namespace morvex_render {

namespace {

using morvex_core::Capa;
using morvex_core::Digest;
using morvex_core::Lienzo;
using morvex_tiles::AlmacenEnMemoria;
using morvex_tiles::Mosaico;

// A text or vector layer's parameters only make its pixels, which are compared on their own;
// a group's or an adjustment's are read by composition itself.
bool misma_clase_compuesta(const morvex_core::ClaseCapa& a, const morvex_core::ClaseCapa& b) {
  if (a.index() != b.index()) return false;
  using morvex_core::ClaseCapa;
  if (std::holds_alternative<ClaseCapa::Texto>(a) || std::holds_alternative<ClaseCapa::Vector>(a)) return true;
  return a == b;
}

// Everything composition reads of a layer besides its buffer and mask bytes.
bool mismos_ajustes(const Capa& a, const Capa& b) {
  return a.id == b.id && a.modo == b.modo &&
         std::memcmp(&a.opacidad, &b.opacidad, sizeof a.opacidad) == 0 &&
         a.visible == b.visible && misma_clase_compuesta(a.clase, b.clase) && a.padre == b.padre &&
         a.clipping == b.clipping && a.mascara.has_value() == b.mascara.has_value() &&
         (a.hash == Digest{}) == (b.hash == Digest{});
}

// The rows and columns of two equal-sized materialised buffers that differ, as a rectangle.
std::optional<CajaPx> diferencia_bytes(std::span<const std::uint8_t> a,
                                           std::span<const std::uint8_t> b, std::uint32_t w,
                                           std::uint32_t h, std::uint8_t bpp) {
  const std::size_t fila = std::size_t{w} * bpp;
  CajaPx r{w, h, 0, 0};
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* pa = a.data() + y * fila;
    const std::uint8_t* pb = b.data() + y * fila;
    if (std::memcmp(pa, pb, fila) == 0) continue;
    std::uint32_t x0 = 0, x1 = w;
    while (x0 < w && std::memcmp(pa + std::size_t{x0} * bpp, pb + std::size_t{x0} * bpp, bpp) == 0) ++x0;
    while (x1 > x0 && std::memcmp(pa + std::size_t{x1 - 1} * bpp, pb + std::size_t{x1 - 1} * bpp, bpp) == 0)
      --x1;
    r = r.unida(CajaPx{x0, y, x1, y + 1});
  }
  return r.vacia() ? CajaPx{} : r;
}

// Two buffers held whole, compared byte for byte; none when either is missing or not of the
// canvas's size.
std::optional<CajaPx> diferencia_materializada(const Digest& viejo, const Digest& nuevo,
                                                   const AlmacenEnMemoria& store, std::uint32_t w,
                                                   std::uint32_t h) {
  const auto bv = store.obtener(viejo);
  const auto bn = store.obtener(nuevo);
  if (!bv || !bn || bv->size() != bn->size()) return std::nullopt;
  const std::uint64_t px = std::uint64_t{w} * h;
  if (bv->size() != px * 4 && bv->size() != px) return std::nullopt;
  return diferencia_bytes(*bv, *bn, w, h, bv->size() == px * 4 ? 4 : 1);
}

// The blocks of side `lado` (aligned to the canvas) of tile rectangle `t` whose bytes differ
// between the two tiles' row-major bytes, each handed to `marcar`.
template <class Marcar>
void marcar_bloques(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, const CajaPx& t,
                    std::uint8_t bpp, std::uint32_t lado, Marcar& marcar) {
  const std::size_t fila = std::size_t{t.x1 - t.x0} * bpp;
  for (std::uint32_t by = t.y0; by < t.y1; by = (by / lado + 1) * lado) {
    const std::uint32_t by1 = std::min(t.y1, (by / lado + 1) * lado);
    for (std::uint32_t bx = t.x0; bx < t.x1; bx = (bx / lado + 1) * lado) {
      const std::uint32_t bx1 = std::min(t.x1, (bx / lado + 1) * lado);
      const std::size_t desde = std::size_t{bx - t.x0} * bpp, largo = std::size_t{bx1 - bx} * bpp;
      for (std::uint32_t y = by; y < by1; ++y) {
        const std::size_t off = std::size_t{y - t.y0} * fila + desde;
        if (std::memcmp(a.data() + off, b.data() + off, largo) != 0) {
          marcar(CajaPx{bx, by, bx1, by1});
          break;
        }
      }
    }
  }
}

// Where buffer `nuevo` differs from `viejo`, each differing rectangle handed to `marcar`
// (the tiles that differ, or with `lado` below the tile's side the blocks of that side inside
// them whose bytes differ, or one rectangle of a byte comparison); false when that cannot be
// told.
// With `por_ediciones`, the windows of the in-place edits between the two, when the store
// keeps them, stand for the comparison.
template <class Marcar>
bool diferencias(const Digest& viejo, const Digest& nuevo, const AlmacenEnMemoria& store, std::uint32_t w,
                 std::uint32_t h, Marcar&& marcar, std::uint32_t lado = morvex_tiles::kLadoBaldosa,
                 bool por_ediciones = false) {
  if (viejo == nuevo) return true;
  if (por_ediciones)
    if (const auto v = store.cambios_entre(viejo, nuevo);
        v && std::all_of(v->begin(), v->end(), [&](const morvex_tiles::Ventana& c) { return c.ancho == w && c.alto == h; })) {
      for (const auto& c : *v)
        if (const CajaPx r = CajaPx{c.x0, c.y0, c.x1, c.y1}.recortada(w, h); !r.vacia()) marcar(r);
      return true;
    }
  const Mosaico* mv = store.mosaico(viejo);
  const Mosaico* mn = store.mosaico(nuevo);
  if (mv && mn) {
    if (mv->ancho != w || mv->alto != h) return false;
    const auto tiles = mn->distintas(*mv);
    if (!tiles) return false;
    for (std::size_t k : *tiles) {
      const auto [x0, y0, x1, y1] = mn->rect(static_cast<std::uint32_t>(k % mn->columnas()),
                                             static_cast<std::uint32_t>(k / mn->columnas()));
      const CajaPx t{x0, y0, x1, y1};
      if (lado >= morvex_tiles::kLadoBaldosa || lado == 0) {
        marcar(t);
        continue;
      }
      const auto bv = store.baldosas().baldosa(mv->hash(k));
      const auto bn = store.baldosas().baldosa(mn->hash(k));
      const std::size_t largo = std::size_t{x1 - x0} * (y1 - y0) * mn->bpp;
      // A tile that cannot be read counts as changed all over.
      if (!bv || !bn || bv->size() != largo || bn->size() != largo) {
        marcar(t);
        continue;
      }
      marcar_bloques(*bv, *bn, t, mn->bpp, lado, marcar);
    }
    return true;
  }
  const auto r = diferencia_materializada(viejo, nuevo, store, w, h);
  if (!r) return false;
  if (!r->vacia()) marcar(*r);
  return true;
}

// Where buffer `nuevo` differs from `viejo`; none when that cannot be told.
std::optional<CajaPx> diferencia(const Digest& viejo, const Digest& nuevo,
                                     const AlmacenEnMemoria& store, std::uint32_t w,
                                     std::uint32_t h) {
  CajaPx r;
  if (!diferencias(viejo, nuevo, store, w, h, [&](const CajaPx& d) { r = r.unida(d); })) return std::nullopt;
  return r;
}

}  // namespace

std::vector<CajaPx> unir_solapadas(std::vector<CajaPx> r) {
  std::erase_if(r, [](const CajaPx& a) { return a.vacia(); });
  auto se_tocan = [](const CajaPx& a, const CajaPx& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
  };
  for (bool unidas = true; unidas;) {
    unidas = false;
    for (std::size_t i = 0; i < r.size() && !unidas; ++i)
      for (std::size_t j = i + 1; j < r.size() && !unidas; ++j)
        if (se_tocan(r[i], r[j])) {
          r[i] = r[i].unida(r[j]);
          r.erase(r.begin() + static_cast<std::ptrdiff_t>(j));
          unidas = true;
        }
  }
  return r;
}

std::optional<CajaPx> area_cambiada(const Lienzo& antes, const Lienzo& despues,
                                        const AlmacenEnMemoria& store) {
  const std::uint32_t w = despues.ancho, h = despues.alto;
  const CajaPx todo{0, 0, w, h};
  if (antes.ancho != w || antes.alto != h || antes.capas.size() != despues.capas.size())
    return todo;
  CajaPx r;
  for (std::size_t i = 0; i < despues.capas.size(); ++i) {
    const Capa& a = antes.capas[i];
    const Capa& b = despues.capas[i];
    if (!mismos_ajustes(a, b)) return todo;
    // Groups and adjustments have no buffer of their own (their hash is zero).
    if (b.hash != Digest{}) {
      const auto d = diferencia(a.hash, b.hash, store, w, h);
      if (!d) return todo;
      r = r.unida(*d);
    }
    if (b.mascara) {
      const auto d = diferencia(*a.mascara, *b.mascara, store, w, h);
      if (!d) return todo;
      r = r.unida(*d);
    }
  }
  if (r.vacia()) return std::nullopt;
  return r;
}

namespace {

// The canvas's blocks (256×256 tiles unless told) that a change marks, joined into disjoint
// rectangles.
class Marcas {
 public:
  Marcas(std::uint32_t w, std::uint32_t h, std::uint32_t lado = morvex_tiles::kLadoBaldosa)
      : k(std::max(lado, 1u)), w_(w), h_(h), cols_((w + k - 1) / k), filas_((h + k - 1) / k),
        marcadas_(std::size_t{cols_} * filas_, 0) {}
  std::uint32_t lado() const noexcept { return k; }

  void marcar(const CajaPx& r) {
    for (std::uint32_t ty = r.y0 / k; ty < filas_ && ty * k < r.y1; ++ty)
      for (std::uint32_t tx = r.x0 / k; tx < cols_ && tx * k < r.x1; ++tx) marcadas_[std::size_t{ty} * cols_ + tx] = 1;
    alguna_ = true;
  }

  // Runs of marked tiles along each tile row; a run with the same columns as one ending in
  // the row above extends it downwards.
  std::vector<CajaPx> rectangulos() const {
    std::vector<CajaPx> out;
    if (!alguna_) return out;
    std::vector<std::size_t> abiertas, siguientes;
    for (std::uint32_t ty = 0; ty < filas_; ++ty) {
      siguientes.clear();
      for (std::uint32_t tx = 0; tx < cols_;) {
        if (!marcadas_[std::size_t{ty} * cols_ + tx]) {
          ++tx;
          continue;
        }
        std::uint32_t fin = tx;
        while (fin < cols_ && marcadas_[std::size_t{ty} * cols_ + fin]) ++fin;
        const CajaPx run{tx * k, ty * k, std::min(fin * k, w_), std::min((ty + 1) * k, h_)};
        bool extendida = false;
        for (std::size_t j : abiertas)
          if (out[j].x0 == run.x0 && out[j].x1 == run.x1 && out[j].y1 == run.y0) {
            out[j].y1 = run.y1;
            siguientes.push_back(j);
            extendida = true;
            break;
          }
        if (!extendida) {
          siguientes.push_back(out.size());
          out.push_back(run);
        }
        tx = fin;
      }
      std::swap(abiertas, siguientes);
    }
    return out;
  }

 private:
  std::uint32_t k;
  std::uint32_t w_, h_, cols_, filas_;
  std::vector<std::uint8_t> marcadas_;
  bool alguna_ = false;
};

// Marks every layer buffer and mask that differs between the two canvases (same layers in the
// same places); false when a layer's settings differ or a buffer cannot be compared.
bool marcar_diferencias(const Lienzo& antes, const Lienzo& despues, const AlmacenEnMemoria& store, Marcas& marcas,
                        bool por_ediciones = false) {
  const std::uint32_t w = despues.ancho, h = despues.alto;
  auto marcar = [&](const CajaPx& r) { marcas.marcar(r); };
  for (std::size_t i = 0; i < despues.capas.size(); ++i) {
    const Capa& a = antes.capas[i];
    const Capa& b = despues.capas[i];
    if (!mismos_ajustes(a, b)) return false;
    if (b.hash != Digest{} && !diferencias(a.hash, b.hash, store, w, h, marcar, marcas.lado(), por_ediciones))
      return false;
    if (b.mascara && !diferencias(*a.mascara, *b.mascara, store, w, h, marcar, marcas.lado(), por_ediciones))
      return false;
  }
  return true;
}

// Whether a layer is a clipping base where it stands: the composition makes every visible
// layer that is neither clipped nor an adjustment the base of the clipped ones above it.
bool hace_base(const Capa& c) {
  return c.visible && !c.clipping && !std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase);
}

}  // namespace

namespace {
std::vector<CajaPx> areas(const Lienzo& antes, const Lienzo& despues, const AlmacenEnMemoria& store,
                          std::uint32_t lado, bool por_ediciones) {
  const std::uint32_t w = despues.ancho, h = despues.alto;
  const std::vector<CajaPx> todo{CajaPx{0, 0, w, h}.recortada(w, h)};
  if (antes.ancho != w || antes.alto != h || antes.capas.size() != despues.capas.size()) return todo;
  Marcas marcas(w, h, lado);
  if (!marcar_diferencias(antes, despues, store, marcas, por_ediciones)) return todo;
  return marcas.rectangulos();
}
}  // namespace

std::vector<CajaPx> areas_cambiadas(const Lienzo& antes, const Lienzo& despues,
                                        const AlmacenEnMemoria& store, std::uint32_t lado) {
  return areas(antes, despues, store, lado, false);
}

std::vector<CajaPx> areas_cambiadas_por_ediciones(const Lienzo& antes, const Lienzo& despues,
                                                  const AlmacenEnMemoria& store, std::uint32_t lado) {
  return areas(antes, despues, store, lado, true);
}

namespace {
bool marcar_no_claras(const Digest& hash, const AlmacenEnMemoria& store, std::uint32_t w, std::uint32_t h,
                      Marcas& marcas);

// The buffers of every layer a group holds, through the groups inside it; false when one is an
// adjustment or has no buffer, or a group is met twice (a repeated id, a cycle of parents).
bool buffers_del_grupo(const Lienzo& lienzo, const morvex_core::Id& grupo, std::vector<Digest>& out) {
  std::vector<morvex_core::Id> pendientes{grupo}, vistos;
  while (!pendientes.empty()) {
    const morvex_core::Id g = pendientes.back();
    pendientes.pop_back();
    if (std::find(vistos.begin(), vistos.end(), g) != vistos.end()) return false;
    vistos.push_back(g);
    for (std::size_t i : lienzo.hijos_directos(g)) {
      const Capa& c = lienzo.capas[i];
      if (std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase)) {
        pendientes.push_back(c.id);
      } else if (std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase) || c.hash == Digest{}) {
        return false;
      } else if (c.visible) {
        out.push_back(c.hash);
      }
    }
  }
  return true;
}
}  // namespace

std::optional<std::vector<CajaPx>> areas_tras_insertar(const Lienzo& antes, const Lienzo& despues,
                                                           const AlmacenEnMemoria& store,
                                                           const morvex_core::Id& capa) {
  const std::uint32_t w = despues.ancho, h = despues.alto;
  if (antes.ancho != w || antes.alto != h || antes.capas.size() + 1 != despues.capas.size()) return std::nullopt;
  const auto it = std::find_if(despues.capas.begin(), despues.capas.end(), [&](const Capa& c) { return c.id == capa; });
  if (it == despues.capas.end()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(it - despues.capas.begin());
  const Capa& nueva = *it;
  Lienzo sin = despues;
  sin.capas.erase(sin.capas.begin() + static_cast<std::ptrdiff_t>(i));
  Marcas marcas(w, h);
  if (!marcar_diferencias(antes, sin, store, marcas)) return std::nullopt;
  if (nueva.visible) {
    // The buffers whose pixels the new layer draws: its own, or a group's members' (a group
    // composes clear wherever they all are, and a clear group blends as a clear layer does).
    // An adjustment, inside a group or not, colours clear pixels too.
    std::vector<Digest> propios;
    if (std::holds_alternative<morvex_core::ClaseCapa::Grupo>(nueva.clase)) {
      if (!buffers_del_grupo(despues, nueva.id, propios)) return std::nullopt;
    } else if (nueva.hash == Digest{} || (!std::holds_alternative<morvex_core::ClaseCapa::Raster>(nueva.clase) &&
                                          !std::holds_alternative<morvex_core::ClaseCapa::Texto>(nueva.clase) &&
                                          !std::holds_alternative<morvex_core::ClaseCapa::Vector>(nueva.clase))) {
      return std::nullopt;
    } else {
      propios.push_back(nueva.hash);
    }
    // A new base takes over the clipped layers above it, which then show only where it does:
    // each changes where it has pixels (clear, it blends as a clear layer whatever its clip).
    // A clipped adjustment colours by its clip wherever the old base or the new one reaches.
    if (hace_base(nueva))
      for (std::size_t j = i + 1; j < despues.capas.size(); ++j) {
        const Capa& c = despues.capas[j];
        if (c.padre != nueva.padre || !c.visible) continue;
        if (c.clipping) {
          if (std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase)) {
            if (!buffers_del_grupo(despues, c.id, propios)) return std::nullopt;
          } else if (c.hash == Digest{} || std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase)) {
            return std::nullopt;
          } else {
            propios.push_back(c.hash);
          }
          continue;
        }
        if (hace_base(c)) break;
      }
    // A fully clear pixel's blend gives back what a blend left (and its alpha), not what an
    // adjustment left: that one's colour where nothing is drawn goes, and its other values may
    // move by a bit. With an adjustment the last thing below the new layer in its stack (a
    // dissolve may leave it showing), everything is composed again.
    for (std::size_t j = i; j-- > 0;) {
      const Capa& c = despues.capas[j];
      if (c.padre != nueva.padre || !c.visible) continue;
      if (std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(c.clase)) return std::nullopt;
      if (c.modo != morvex_core::ModoFusion::Disolver) break;
    }
    // Elsewhere its fully clear tiles leave every mode's result as it was (read from its tiles
    // when it is not held whole: a layer other than the active one).
    for (const Digest& d : propios)
      if (!marcar_no_claras(d, store, w, h, marcas)) return std::nullopt;
  }
  return marcas.rectangulos();
}

namespace {

bool alfa_nula(const std::uint8_t* fila, std::size_t pixeles) {
  for (std::size_t x = 0; x < pixeles; ++x)
    if (fila[4 * x + 3] != 0) return false;
  return true;
}

// Whether every alpha byte of a tile kept as its box is 0 (its rows are whole pixels).
bool alfa_nula_caja(const morvex_tiles::CajaBaldosa& b) {
  const std::size_t w = b.c1 - b.c0;
  for (std::uint32_t r = b.f0; r < b.f1; ++r) {
    const std::size_t fase = (std::size_t{r} * b.fila + b.c0) % 4;
    for (std::size_t c = (7 - fase) % 4; c < w; c += 4)
      if (b.bytes[std::size_t{r - b.f0} * w + c] != 0) return false;
  }
  return true;
}

// Marks the tiles where the buffer has a pixel whose alpha is not 0; false when it is held
// neither whole nor as tiles of the canvas's sides.
bool marcar_no_claras(const Digest& hash, const AlmacenEnMemoria& store, std::uint32_t w, std::uint32_t h,
                      Marcas& marcas) {
  const std::uint32_t k = morvex_tiles::kLadoBaldosa;
  if (const Mosaico* mo = store.mosaico(hash);
      mo && mo->ancho == w && mo->alto == h && mo->bpp == 4) {
    // A tile repeated (the clear one, most often) is read once; the tiles outside the mosaic's
    // box are clear and not visited.
    std::unordered_map<Digest, bool, morvex_tiles::HashDigest> claras;
    bool leidas = true;
    mo->en_caja([&](std::size_t t, const Digest& th) {
      if (!leidas) return;
      const auto [x0, y0, x1, y1] = mo->rect(static_cast<std::uint32_t>(t % mo->columnas()),
                                             static_cast<std::uint32_t>(t / mo->columnas()));
      // Read as the store keeps it: only its box can hold a pixel that is not clear.
      const auto b = store.baldosas().caja(th);
      const std::size_t ancho = x1 - x0;
      if (!b || b->largo != ancho * (y1 - y0) * 4) {
        leidas = false;
        return;
      }
      auto [it, nueva] = claras.try_emplace(th, false);
      if (nueva) it->second = alfa_nula_caja(*b);
      if (!it->second) marcas.marcar(CajaPx{x0, y0, x1, y1});
    });
    return leidas;
  }
  const auto b = store.obtener(hash);
  if (!b || b->size() != std::uint64_t{w} * h * 4) return false;
  for (std::uint32_t y0 = 0; y0 < h; y0 += k)
    for (std::uint32_t x0 = 0; x0 < w; x0 += k) {
      const CajaPx t{x0, y0, std::min(x0 + k, w), std::min(y0 + k, h)};
      bool clara = true;
      for (std::uint32_t y = t.y0; y < t.y1 && clara; ++y)
        clara = alfa_nula(b->data() + (std::size_t{y} * w + t.x0) * 4, t.x1 - t.x0);
      if (!clara) marcas.marcar(t);
    }
  return true;
}

}  // namespace

std::optional<std::vector<CajaPx>> areas_no_claras(const Lienzo& lienzo, const AlmacenEnMemoria& store,
                                                       std::span<const Digest> buffers) {
  Marcas marcas(lienzo.ancho, lienzo.alto);
  for (const Digest& h : buffers)
    if (!marcar_no_claras(h, store, lienzo.ancho, lienzo.alto, marcas)) return std::nullopt;
  return marcas.rectangulos();
}

}  // namespace morvex_render
