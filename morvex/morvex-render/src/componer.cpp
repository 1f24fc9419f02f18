// The layer walk, window reads and the split of a canvas into windows composed in parallel.

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "interno.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"
#include "platform/large_blocks.hpp"
#include "platform/sys.hpp"
#include "platform/try.hpp"

namespace morvex_render {

namespace {

using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::Id;
using morvex_core::Lienzo;

struct HashId {
  std::size_t operator()(const Id& id) const noexcept {
    std::size_t v;
    std::memcpy(&v, id.data(), sizeof v);
    return v;
  }
};

// Working memory per pixel and nesting level of the walk: the accumulator (16 bytes), the
// clip base and the coverage (4 + 4), the layer's window (4), its mask (1), and for a group
// blended over part of the window that part's accumulator, clip, coverage and mask (16 + 4 +
// 4 + 1), rounded up.
constexpr std::uint64_t kBytesPorNivel = 56;
// What one worker may hold at once, and the window size when that allows it.
constexpr std::uint64_t kPresupuestoHilo = std::uint64_t{16} << 20;
constexpr std::uint64_t kPixelesVentana = std::uint64_t{1} << 14;
constexpr std::size_t kCapasMuchas = 1024;
constexpr std::uint64_t kPixelesVentanaMuchasCapas = std::uint64_t{1} << 16;
// An explicit thread count is honoured up to this.
constexpr unsigned kMaxHilos = 64;

// The threads this process may run on: a process pinned to a few cores starts no more.
unsigned nucleos() { return platform::sys::usable_cores(); }

// The canvas's group tree, indexed once: the direct children of every parent id, ascending.
class Arbol {
 public:
  explicit Arbol(const Lienzo& lienzo) : lienzo_(lienzo) {
    for (std::size_t i = 0; i < lienzo.capas.size(); ++i) {
      const auto& padre = lienzo.capas[i].padre;
      (padre ? hijos_[*padre] : raiz_).push_back(i);
    }
  }
  const Lienzo& lienzo() const { return lienzo_; }
  const std::vector<std::size_t>& hijos(const std::optional<Id>& padre) const {
    if (!padre) return raiz_;
    const auto it = hijos_.find(*padre);
    return it == hijos_.end() ? vacio_ : it->second;
  }

  // How many accumulators the walk holds at once: 1 for the top level, plus its deepest
  // chain of visible groups (each group id counted once, as the walk does).
  std::uint64_t niveles() const {
    std::unordered_set<Id, HashId> vistos;
    return profundidad(raiz_, vistos);
  }

 private:
  std::uint64_t profundidad(const std::vector<std::size_t>& lista,
                            std::unordered_set<Id, HashId>& vistos) const {
    std::uint64_t mas = 0;
    for (std::size_t i : lista) {
      const Capa& c = lienzo_.capas[i];
      if (!c.visible || !std::holds_alternative<ClaseCapa::Grupo>(c.clase)) continue;
      if (!vistos.insert(c.id).second) continue;
      mas = std::max(mas, profundidad(hijos(c.id), vistos));
    }
    return 1 + mas;
  }

  const Lienzo& lienzo_;
  std::vector<std::size_t> raiz_;
  std::unordered_map<Id, std::vector<std::size_t>, HashId> hijos_;
  const std::vector<std::size_t> vacio_;
};

// What each group can paint inside a zone of the canvas (the part one composition covers),
// measured once before the walk: the union of its visible members' boxes, a buffer's non-clear
// box cut by its mask's, a group's own. Outside it the group's accumulator is clear, and a clear
// source in any of the modes leaves a steady backdrop's bits as they are (its alpha is nil, so
// the result is the backdrop whatever the mode mixes; dissolve's threshold is never passed), so
// the walk steps over a group over a window its box misses as it steps over a clear layer. A
// group has none when the source cannot tell a member's box (an untiled buffer or mask: the walk
// then reads it, and meets its errors), when it holds an adjustment (which colours clear pixels),
// or when group ids repeat (the walk composes a repeated id once, wherever it meets it first).
class CajasGrupos {
 public:
  // `zona` names the image it lies in, as a window does.
  CajasGrupos(const Arbol& arbol, const FuenteBuffers& fuente, const Ventana& zona)
      : arbol_(arbol), fuente_(fuente), zona_{zona.recortada(zona.ancho, zona.alto), zona.ancho, zona.alto},
        cajas_(arbol.lienzo().capas.size()), de_capas_(arbol.lienzo().capas.size()) {
    // Every visible buffer's box in the zone, measured once: a window then tells a layer that
    // misses it by cutting this box rather than by reading the buffer's tiles again, which for
    // thousands of small shapes over thousands of windows was most of the composition.
    if (!zona_.vacia())
      for (std::size_t i = 0; i < arbol.lienzo().capas.size(); ++i) {
        const Capa& c = arbol.lienzo().capas[i];
        if (c.visible && !std::holds_alternative<ClaseCapa::Grupo>(c.clase) &&
            !std::holds_alternative<ClaseCapa::Ajuste>(c.clase))
          de_capas_[i] = caja_de(c.hash, 4);
        if (de_capas_[i]) partes_de_capa(i, c.hash);
      }
    std::unordered_set<Id, HashId> ids;
    for (const Capa& c : arbol.lienzo().capas)
      if (std::holds_alternative<ClaseCapa::Grupo>(c.clase) && !ids.insert(c.id).second) return;
    if (zona_.vacia() || ids.empty()) return;
    // The top level's own layers need no box: only the groups in it are measured.
    for (std::size_t i : arbol_.hijos(std::nullopt)) {
      const Capa& c = arbol_.lienzo().capas[i];
      if (c.visible && std::holds_alternative<ClaseCapa::Grupo>(c.clase)) cajas_[i] = de_grupo(c);
    }
  }
  // Layer i's box within the zone when it is a group the measure could tell.
  const std::optional<CajaPx>& de(std::size_t i) const { return cajas_[i]; }
  // Visible layer i's buffer's box within the zone (its mask aside) when its source can tell it
  // and the layer is neither a group nor an adjustment.
  const std::optional<CajaPx>& de_capa(std::size_t i) const { return de_capas_[i]; }
  // The boxes of visible layer i's non-clear tiles that meet window `v` (inside the zone), cut to
  // it, into `out`; false when they were not measured (a layer of one tile, whose box says as
  // much, or one whose tiles are mostly painted).
  bool partes(std::size_t i, const Ventana& v, std::vector<Ventana>& out) const {
    const Partes* p = partes_.empty() ? nullptr : partes_[i].get();
    if (!p) return false;
    out.clear();
    const std::size_t f0 = std::min<std::size_t>(v.y0 / kLado, p->fila.size() - 1),
                      f1 = std::min<std::size_t>((v.y1 + kLado - 1) / kLado, p->fila.size() - 1);
    for (std::size_t k = p->fila[f0]; k < p->fila[f1]; ++k) {
      const CajaPx c = static_cast<const CajaPx&>(p->cajas[k]).interseccion(v);
      if (!c.vacia()) out.push_back({c, v.ancho, v.alto});
    }
    return true;
  }
  // Whether `v` lies inside the zone the boxes were measured over.
  bool cubre(const Ventana& v) const {
    return v.ancho == zona_.ancho && v.alto == zona_.alto && zona_.x0 <= v.x0 && v.x1 <= zona_.x1 &&
           zona_.y0 <= v.y0 && v.y1 <= zona_.y1;
  }

 private:
  std::optional<CajaPx> caja_de(const Digest& hash, std::uint8_t bpp) const {
    const auto c = fuente_.caja_en(hash, zona_, bpp);
    if (!c) return std::nullopt;
    return static_cast<const CajaPx&>(*c).interseccion(zona_);
  }
  // Group `g`'s box, cut by its own mask's; its groups' boxes on the way. Ids are unique here,
  // so the walk down from the top level meets every group once.
  std::optional<CajaPx> de_grupo(const Capa& g) {
    CajaPx u{};
    bool sabida = true;
    for (std::size_t i : arbol_.hijos(g.id)) {
      const Capa& c = arbol_.lienzo().capas[i];
      if (!c.visible) continue;
      std::optional<CajaPx> k;
      if (std::holds_alternative<ClaseCapa::Grupo>(c.clase))
        k = cajas_[i] = de_grupo(c);
      else if (!std::holds_alternative<ClaseCapa::Ajuste>(c.clase))
        k = con_mascara(c, caja_de(c.hash, 4));
      if (!k) sabida = false;
      else u = u.unida(*k);
    }
    return con_mascara(g, sabida ? std::optional<CajaPx>(u) : std::nullopt);
  }
  std::optional<CajaPx> con_mascara(const Capa& c, std::optional<CajaPx> k) const {
    if (!k || !c.mascara) return k;
    const auto m = caja_de(*c.mascara, 1);
    return m ? std::optional<CajaPx>(k->interseccion(*m)) : std::nullopt;
  }

  // A layer's tile boxes, in row-major tile order, and where each row of tiles starts among them.
  static constexpr std::uint32_t kLado = morvex_tiles::kLadoBaldosa;
  struct Partes {
    std::vector<Ventana> cajas;
    std::vector<std::size_t> fila;  // one more than the canvas's rows of tiles
  };
  // Only a layer whose box spans several tiles and whose tiles' boxes cover at most half of it
  // gains from them.
  void partes_de_capa(std::size_t i, const Digest& hash) {
    const CajaPx& k = *de_capas_[i];
    if (k.vacia() || ((k.x1 - 1) / kLado == k.x0 / kLado && (k.y1 - 1) / kLado == k.y0 / kLado)) return;
    auto cajas = fuente_.cajas_en(hash, zona_, 4);
    if (!cajas || cajas->empty()) return;
    std::uint64_t area = 0;
    for (const Ventana& c : *cajas) area += std::uint64_t{c.x1 - c.x0} * (c.y1 - c.y0);
    if (2 * area > std::uint64_t{k.x1 - k.x0} * (k.y1 - k.y0)) return;
    auto p = std::make_unique<Partes>();
    p->cajas = std::move(*cajas);
    const std::size_t filas = (std::size_t{zona_.alto} + kLado - 1) / kLado;
    p->fila.assign(filas + 1, 0);
    // Row r of tiles starts at the first box below its top.
    std::size_t j = 0;
    for (std::size_t r = 0; r <= filas; ++r) {
      while (j < p->cajas.size() && p->cajas[j].y0 / kLado < r) ++j;
      p->fila[r] = j;
    }
    if (partes_.empty()) partes_.resize(de_capas_.size());
    partes_[i] = std::move(p);
  }

  const Arbol& arbol_;
  const FuenteBuffers& fuente_;
  Ventana zona_;
  std::vector<std::optional<CajaPx>> cajas_;
  std::vector<std::optional<CajaPx>> de_capas_;
  std::vector<std::unique_ptr<Partes>> partes_;  // by layer, when measured
};

// The buffers of one nesting level. A worker keeps them from window to window, so composing
// a window reuses memory instead of allocating and faulting in fresh pages for every layer.
struct Nivel {
  std::vector<float> acc, cob, base;
  std::vector<std::uint8_t> px, mascara;
  bool claro = false;  // nothing was blended into acc by the last walk of this level
  // A group blended over part of the window: that part of acc, mask, clip and coverage.
  std::vector<float> parte_acc, parte_clip, parte_cob;
  std::vector<std::uint8_t> parte_mascara;
  // A layer blended over several parts of the window: the parts met, and those of the clipping
  // base with its coverage there, part after part.
  std::vector<Ventana> partes, partes_base;
  std::vector<float> partes_cob;
};
using Taller = std::deque<Nivel>;  // references stay valid as deeper levels are added

// What a thread keeps of its buffers between calls: a small area recomposed after every
// pointer move would otherwise spend most of its time faulting in fresh pages. A larger set
// (a deep tree of groups) is given back when the call ends.
constexpr std::size_t kBytesTallerGuardado = std::size_t{8} << 20;

std::size_t bytes_taller(const Taller& t) {
  std::size_t n = 0;
  for (const Nivel& nv : t)
    n += (nv.acc.capacity() + nv.cob.capacity() + nv.base.capacity() + nv.parte_acc.capacity() +
          nv.parte_clip.capacity() + nv.parte_cob.capacity() + nv.partes_cob.capacity()) *
             sizeof(float) +
         nv.px.capacity() + nv.mascara.capacity() + nv.parte_mascara.capacity();
  return n;
}

// The calling thread's buffers for the length of one call (fresh ones for a call made while
// another holds them, were a buffer source ever to compose).
class TallerDelHilo {
 public:
  TallerDelHilo() : propio_(!en_uso()), taller_(propio_ ? guardado() : aparte_) { en_uso() = true; }
  ~TallerDelHilo() {
    if (!propio_) return;
    if (bytes_taller(taller_) > kBytesTallerGuardado) Taller{}.swap(taller_);
    en_uso() = false;
  }
  TallerDelHilo(const TallerDelHilo&) = delete;
  TallerDelHilo& operator=(const TallerDelHilo&) = delete;
  Taller& operator*() noexcept { return taller_; }

 private:
  static Taller& guardado() {
    thread_local Taller t;
    return t;
  }
  static bool& en_uso() {
    thread_local bool b = false;
    return b;
  }
  bool propio_;
  Taller aparte_;
  Taller& taller_;
};

using interno::Guardado;
using interno::kLadoGuardado;

// What one level of a resumed walk starts from: the list (the children of `padre`) is walked
// from `posicion` over the accumulator and clipping base the walk had there, kept for the whole
// canvas.
struct NivelGuardado {
  std::optional<Id> padre;
  std::size_t posicion = 0;
  bool hay_base = false;
  std::unique_ptr<Guardado> acc;   // 4 floats a canvas pixel
  std::unique_ptr<Guardado> base;  // 1 float a canvas pixel, when hay_base
};

// Copies window v's k values a pixel out of the buffer of window `en`, which holds it, into a
// buffer of its own (row-major).
template <class T>
void de_ventana(const T* de, const Ventana& en, std::size_t k, T* a, const Ventana& v) {
  const std::size_t fila = std::size_t{v.x1 - v.x0} * k, fila_en = std::size_t{en.x1 - en.x0} * k;
  for (std::uint32_t y = v.y0; y < v.y1; ++y)
    std::memcpy(a + (y - v.y0) * fila, de + (y - en.y0) * fila_en + (v.x0 - en.x0) * k, fila * sizeof(T));
}

// Copies a window's k floats a pixel (row-major) into their place in the buffer of window
// `en`, which holds it.
void a_ventana(const float* de, const Ventana& v, std::size_t k, float* a, const Ventana& en) {
  const std::size_t fila = std::size_t{v.x1 - v.x0} * k, fila_en = std::size_t{en.x1 - en.x0} * k;
  for (std::uint32_t y = v.y0; y < v.y1; ++y)
    std::memcpy(a + (y - en.y0) * fila_en + (v.x0 - en.x0) * k, de + (y - v.y0) * fila, fila * sizeof(float));
}

// A list's clipping base as the fast walk keeps it. A layer clear over the window makes a base of
// zeros, and a group blended over part of it a base of zeros but there: neither is written out
// until a clipped layer reads it or the list ends.
class BaseRecorte {
 public:
  bool hay() const noexcept { return forma_ != Forma::ninguna; }
  // The kept base a resumed list starts from, already in nv.base where it is read.
  void guardada() noexcept { forma_ = Forma::escrita; }
  // A non-clipped layer blended over the whole window: its coverage is the base.
  void cobertura(Nivel& nv, std::size_t n) {
    nv.base.swap(nv.cob);
    nv.cob.resize(n);
    forma_ = Forma::escrita;
  }
  // A non-clipped layer or group clear over the window.
  void ceros() noexcept { forma_ = Forma::ceros; }
  // A non-clipped group blended over part `w` of the window alone, its coverage in nv.parte_cob.
  void parte(const Ventana& w) noexcept {
    forma_ = Forma::parte;
    parte_ = w;
  }
  // A non-clipped layer blended over the parts nv.partes_base alone, their coverage in
  // nv.partes_cob.
  void partes() noexcept { forma_ = Forma::partes; }
  // Writes the base out into nv.base, `v` being the window of n pixels.
  void dar(Nivel& nv, std::size_t n, const Ventana& v) {
    if (forma_ == Forma::ceros || forma_ == Forma::parte || forma_ == Forma::partes) {
      nv.base.resize(n);
      std::fill(nv.base.begin(), nv.base.end(), 0.0f);
    }
    if (forma_ == Forma::parte) a_ventana(nv.parte_cob.data(), parte_, 1, nv.base.data(), v);
    if (forma_ == Forma::partes) {
      const float* c = nv.partes_cob.data();
      for (const Ventana& w : nv.partes_base) {
        a_ventana(c, w, 1, nv.base.data(), v);
        c += std::size_t{w.x1 - w.x0} * (w.y1 - w.y0);
      }
    }
    if (hay()) forma_ = Forma::escrita;
  }

 private:
  enum class Forma : std::uint8_t { ninguna, escrita, ceros, parte, partes };
  Forma forma_ = Forma::ninguna;
  Ventana parte_{};
};

// Whether every pixel of an accumulator keeps its bits under a clear source in any mode
// (`interno::quedan_iguales`), found out only when asked.
enum class Estado : std::uint8_t { estable, inestable, no_se };

// One walk of the tree over one window; level d's accumulator ends in taller[d].acc, and its
// clipping base in taller[d].base. Group ids already composed in it are remembered so that a
// group reachable from itself is composed once.
//
// Two walks: the fast one steps over what cannot change the window and resumes kept levels
// (each of them where it was kept, the group at that place resuming the next one); the
// reference walk blends every visible layer and group over the whole window from a clear
// accumulator, as the composition is defined, and the fast one is tested against it.
class Paseo {
 public:
  Paseo(const Arbol& arbol, const FuenteBuffers& fuente, const Ventana& v, Taller& taller,
        const std::vector<NivelGuardado>* guardados = nullptr, const CajasGrupos* cajas = nullptr)
      : arbol_(arbol), fuente_(fuente), v_(v), taller_(taller), guardados_(guardados), cajas_(cajas),
        referencia_(interno::paseo_completo.load(std::memory_order_relaxed)) {
    assert(v.x0 <= v.x1 && v.x1 <= v.ancho && v.y0 <= v.y1 && v.y1 <= v.alto &&
           "la ventana cae dentro de su imagen");
    const std::uint64_t n = std::uint64_t{v.x1 - v.x0} * (v.y1 - v.y0);
    if (n > std::numeric_limits<std::size_t>::max() / 16) throw std::length_error("ventana");
    n_ = static_cast<std::size_t>(n);
  }

  // The children of `padre` before position `hasta` (all of them by default); level d of the
  // kept ones when `reanuda` (the reference walk composes what lies below them instead).
  std::expected<void, Error> lista(const std::optional<Id>& padre, std::size_t d = 0, bool reanuda = false,
                                   std::size_t hasta = std::numeric_limits<std::size_t>::max()) {
    return referencia_ ? lista_referencia(padre, d, hasta) : lista_rapida(padre, d, reanuda, hasta);
  }

 private:
  // The reference walk of one list.
  std::expected<void, Error> lista_referencia(const std::optional<Id>& padre, std::size_t d, std::size_t hasta) {
    if (taller_.size() <= d) taller_.emplace_back();
    Nivel& nv = taller_[d];
    nv.acc.assign(n_ * 4, 0.0f);
    nv.cob.resize(n_);
    bool hay_base = false;  // nv.base: coverage of the last non-clipped layer
    const auto& hijos = arbol_.hijos(padre);
    for (std::size_t pos = 0; pos < std::min(hijos.size(), hasta); ++pos) {
      const Capa& capa = arbol_.lienzo().capas[hijos[pos]];
      if (!capa.visible) continue;
      const bool grupo = std::holds_alternative<ClaseCapa::Grupo>(capa.clase);
      if (grupo && !compuestos_.insert(capa.id).second) continue;
      if (capa.mascara) MVX_TRY_VOID(interno::region_en(fuente_, *capa.mascara, v_, 1, nv.mascara));
      const std::uint8_t* m = capa.mascara ? nv.mascara.data() : nullptr;
      const float* clip = capa.clipping && hay_base ? nv.base.data() : nullptr;
      if (const auto* aj = std::get_if<ClaseCapa::Ajuste>(&capa.clase)) {
        interno::ajustar(nv.acc, n_, aj->op, capa.opacidad, m, clip, nv.px);
        continue;  // adjustments never change the clip base
      }
      if (grupo) {
        MVX_TRY_VOID(lista_referencia(capa.id, d + 1, std::numeric_limits<std::size_t>::max()));
        interno::fundir(nv.acc, v_, nullptr, taller_[d + 1].acc.data(), capa, m, clip, nv.cob.data());
      } else {
        MVX_TRY_VOID(interno::region_en(fuente_, capa.hash, v_, 4, nv.px));
        interno::fundir(nv.acc, v_, nv.px.data(), nullptr, capa, m, clip, nv.cob.data());
      }
      if (!capa.clipping) {
        nv.base.swap(nv.cob);
        nv.cob.resize(n_);
        hay_base = true;
      }
    }
    nv.claro = false;
    return {};
  }

  // What the fast walk of one list carries from one layer to the next.
  struct EnCurso {
    EnCurso(Nivel& nivel, std::size_t d_, const NivelGuardado* g_) : nv(nivel), d(d_), g(g_) {}
    Nivel& nv;
    std::size_t d;
    const NivelGuardado* g;  // the kept level it resumes
    std::size_t desde = 0;
    std::size_t ultima = 0;  // past the last visible layer nothing reads whether acc is steady
    // A clear start is not written out: the first layer blended reads it as clear, anything
    // else clears it first.
    bool sin_fondo = false;
    // While the accumulator is steady, a layer or group clear over the window would leave it as
    // it is and make a base of zeros: its blend is left out.
    Estado estado = Estado::no_se;
    BaseRecorte base;
  };
  // A visible layer the fast walk blends or steps over.
  struct Paso {
    const Capa& capa;
    std::size_t indice;  // in the canvas's list
    std::size_t pos;
    bool grupo;
    bool sigue;                   // a group that resumes the next kept level
    const std::uint8_t* m;        // its mask's window
    std::optional<Ventana> caja;  // outside it the layer's source is clear over the window
  };

  // The fast walk of one list.
  std::expected<void, Error> lista_rapida(const std::optional<Id>& padre, std::size_t d, bool reanuda = false,
                                          std::size_t hasta = std::numeric_limits<std::size_t>::max()) {
    if (taller_.size() <= d) taller_.emplace_back();
    EnCurso l(taller_[d], d, reanuda && guardados_ && d < guardados_->size() ? &(*guardados_)[d] : nullptr);
    empezar(l, padre);
    const auto& hijos = arbol_.hijos(padre);
    const std::size_t fin = std::min(hijos.size(), hasta);
    l.ultima = fin;
    for (std::size_t pos = fin; pos > l.desde; --pos)
      if (arbol_.lienzo().capas[hijos[pos - 1]].visible) {
        l.ultima = pos - 1;
        break;
      }
    for (std::size_t pos = l.desde; pos < fin; ++pos) {
      const Capa& capa = arbol_.lienzo().capas[hijos[pos]];
      if (!capa.visible) continue;
      const bool grupo = std::holds_alternative<ClaseCapa::Grupo>(capa.clase);
      if (grupo && !compuestos_.insert(capa.id).second) continue;
      if (capa.mascara) MVX_TRY_VOID(interno::region_en(fuente_, *capa.mascara, v_, 1, l.nv.mascara));
      const bool sigue = grupo && l.g && pos == l.desde && d + 1 < guardados_->size();
      const Paso p{capa, hijos[pos], pos, grupo, sigue, capa.mascara ? l.nv.mascara.data() : nullptr,
                   caja_de(capa, hijos[pos], grupo, sigue)};
      MVX_TRY_VOID(paso(l, p));
    }
    l.nv.claro = l.sin_fondo;
    escribir_fondo(l);
    l.base.dar(l.nv, n_, v_);
    return {};
  }

  // A list's accumulator and base as the walk starts: those kept at that place when it resumes,
  // else a clear accumulator and no base.
  void empezar(EnCurso& l, const std::optional<Id>& padre) {
    l.nv.acc.resize(n_ * 4);
    l.nv.cob.resize(n_);
    if (l.g) l.desde = l.g->posicion;
    if (l.g && l.g->acc) {
      l.g->acc->leer(v_, l.nv.acc.data());
      if (l.g->hay_base) {
        l.base.guardada();
        if (lee_la_base(padre, l.desde)) {
          l.nv.base.resize(n_);
          l.g->base->leer(v_, l.nv.base.data());
        }
      }
    } else {
      // Nothing below at that place: the walk starts there from a clear accumulator.
      l.sin_fondo = true;
    }
    l.estado = l.sin_fondo ? Estado::estable : Estado::no_se;
  }

  // One visible layer of the fast walk.
  std::expected<void, Error> paso(EnCurso& l, const Paso& p) {
    const Estado antes = l.estado;
    if (p.caja && p.caja->x0 == p.caja->x1 && estable(l)) return clara(l, p.capa);
    const float* clip = recorte(l, p.capa);
    if (const auto* aj = std::get_if<ClaseCapa::Ajuste>(&p.capa.clase)) {
      escribir_fondo(l);
      interno::ajustar(l.nv.acc, n_, aj->op, p.capa.opacidad, p.m, clip, l.nv.px);
      l.estado = Estado::no_se;
      return {};  // adjustments never change the clip base
    }
    if (p.grupo && p.caja && static_cast<const CajaPx&>(*p.caja) != static_cast<const CajaPx&>(v_) && estable(l))
      return grupo_en_parte(l, p, clip);
    if (!p.grupo && p.caja && en_partes_pequenas(l.nv, p) && estable(l)) return capa_en_partes(l, p, clip);
    if (!p.grupo && p.caja && en_parte_pequena(*p.caja) && estable(l)) return capa_en_parte(l, p, clip);
    if (p.grupo) {
      MVX_TRY_VOID(lista_rapida(p.capa.id, l.d + 1, p.sigue));
      // Its members all clear over the window: as clear a source as a clear layer.
      if (taller_[l.d + 1].claro && estable(l)) return clara(l, p.capa);
      interno::fundir(l.nv.acc, v_, nullptr, taller_[l.d + 1].acc.data(), p.capa, p.m, clip, l.nv.cob.data(),
                      l.sin_fondo);
    } else {
      MVX_TRY_VOID(interno::region_en(fuente_, p.capa.hash, v_, 4, l.nv.px));
      interno::fundir(l.nv.acc, v_, l.nv.px.data(), nullptr, p.capa, p.m, clip, l.nv.cob.data(), l.sin_fondo);
    }
    l.sin_fondo = false;
    tras_fundir(l, p, antes);
    if (!p.capa.clipping) l.base.cobertura(l.nv, n_);
    return {};
  }

  // A layer or group clear over a steady accumulator is stepped over.
  std::expected<void, Error> clara(EnCurso& l, const Capa& capa) {
    if (!capa.clipping) l.base.ceros();
    return {};
  }

  // Over a steady accumulator only the part of the window the group's box covers can change:
  // the group is composed and blended there alone.
  std::expected<void, Error> grupo_en_parte(EnCurso& l, const Paso& p, const float* clip) {
    const Ventana w = *p.caja;
    MVX_TRY_VOID(Paseo(arbol_, fuente_, w, taller_, nullptr, cajas_).lista_rapida(p.capa.id, l.d + 1));
    const Nivel& grupo = taller_[l.d + 1];
    if (grupo.claro) return clara(l, p.capa);
    escribir_fondo(l);
    Nivel& nv = l.nv;
    const std::size_t k = std::size_t{w.x1 - w.x0} * (w.y1 - w.y0);
    nv.parte_acc.resize(k * 4);
    de_ventana(nv.acc.data(), v_, 4, nv.parte_acc.data(), w);
    if (p.m) nv.parte_mascara.resize(k), de_ventana(p.m, v_, 1, nv.parte_mascara.data(), w);
    if (clip) nv.parte_clip.resize(k), de_ventana(clip, v_, 1, nv.parte_clip.data(), w);
    nv.parte_cob.resize(k);
    interno::fundir(nv.parte_acc, w, nullptr, grupo.acc.data(), p.capa, p.m ? nv.parte_mascara.data() : nullptr,
                    clip ? nv.parte_clip.data() : nullptr, nv.parte_cob.data());
    a_ventana(nv.parte_acc.data(), w, 4, nv.acc.data(), v_);
    l.estado = p.pos == l.ultima ? Estado::no_se : estado_en(nv, w);
    if (!p.capa.clipping) l.base.parte(w);
    return {};
  }

  // Whether a box is a small part of the window (at most half of it), where blending it alone
  // costs less than blending the window and copying the part in and out.
  bool en_parte_pequena(const Ventana& w) const {
    const std::uint64_t k = std::uint64_t{w.x1 - w.x0} * (w.y1 - w.y0);
    return k > 0 && 2 * k <= n_;
  }

  // The layer read and blended over part w of the window alone, its coverage there left in
  // nv.parte_cob.
  std::expected<void, Error> fundir_en_parte(Nivel& nv, const Paso& p, const float* clip, const Ventana& w) {
    const std::size_t k = std::size_t{w.x1 - w.x0} * (w.y1 - w.y0);
    MVX_TRY_VOID(interno::region_en(fuente_, p.capa.hash, w, 4, nv.px));
    nv.parte_acc.resize(k * 4);
    de_ventana(nv.acc.data(), v_, 4, nv.parte_acc.data(), w);
    if (p.m) nv.parte_mascara.resize(k), de_ventana(p.m, v_, 1, nv.parte_mascara.data(), w);
    if (clip) nv.parte_clip.resize(k), de_ventana(clip, v_, 1, nv.parte_clip.data(), w);
    nv.parte_cob.resize(k);
    interno::fundir(nv.parte_acc, w, nv.px.data(), nullptr, p.capa, p.m ? nv.parte_mascara.data() : nullptr,
                    clip ? nv.parte_clip.data() : nullptr, nv.parte_cob.data());
    a_ventana(nv.parte_acc.data(), w, 4, nv.acc.data(), v_);
    return {};
  }

  // Over a steady accumulator a layer clear outside its box can change only that part of the
  // window: it is read and blended there alone (a small shape on a large canvas costs its box in
  // each window it meets, not the window).
  std::expected<void, Error> capa_en_parte(EnCurso& l, const Paso& p, const float* clip) {
    const Ventana w = *p.caja;
    escribir_fondo(l);
    Nivel& nv = l.nv;
    MVX_TRY_VOID(fundir_en_parte(nv, p, clip, w));
    l.estado = p.pos == l.ultima ? Estado::no_se : estado_en(nv, w);
    if (!p.capa.clipping) l.base.parte(w);
    return {};
  }

  // Whether the layer's tiles that are not clear meet the window in parts that together are a
  // small part of it (their boxes then in nv.partes): within its box, they hold less of what is
  // clear.
  bool en_partes_pequenas(Nivel& nv, const Paso& p) const {
    if (!cajas_ || !cajas_->cubre(v_) || !cajas_->partes(p.indice, v_, nv.partes)) return false;
    std::uint64_t k = 0;
    for (const Ventana& w : nv.partes) k += std::uint64_t{w.x1 - w.x0} * (w.y1 - w.y0);
    return 2 * k <= n_;
  }

  // Over a steady accumulator a layer that is clear outside the boxes of its tiles changes only
  // those: each is read and blended alone (a long thin stroke across a page costs the tiles it
  // crosses, not the page). The boxes do not overlap, so the order they are blended in is moot.
  std::expected<void, Error> capa_en_partes(EnCurso& l, const Paso& p, const float* clip) {
    if (l.nv.partes.empty()) return clara(l, p.capa);
    escribir_fondo(l);
    Nivel& nv = l.nv;
    if (!p.capa.clipping) nv.partes_cob.clear();
    bool estable_tras = true;
    for (const Ventana& w : nv.partes) {
      MVX_TRY_VOID(fundir_en_parte(nv, p, clip, w));
      if (!p.capa.clipping) nv.partes_cob.insert(nv.partes_cob.end(), nv.parte_cob.begin(), nv.parte_cob.end());
      if (estable_tras && p.pos != l.ultima) estable_tras = estado_en(nv, w) == Estado::estable;
    }
    l.estado = p.pos == l.ultima ? Estado::no_se : estable_tras ? Estado::estable : Estado::inestable;
    if (!p.capa.clipping) {
      nv.partes_base.assign(nv.partes.begin(), nv.partes.end());
      l.base.partes();
    }
    return {};
  }

  // Over a steady accumulator only the layer's box can have changed it; a clear layer over an
  // unsteady one leaves it so.
  void tras_fundir(EnCurso& l, const Paso& p, Estado antes) const {
    if (p.pos == l.ultima)
      l.estado = Estado::no_se;
    else if (p.caja && antes == Estado::estable)
      l.estado = estado_en(l.nv, *p.caja);
    else if (!(p.caja && p.caja->x0 == p.caja->x1))
      l.estado = Estado::no_se;
  }

  // Whether a clear source would leave the accumulator's bits, found out when not known.
  bool estable(EnCurso& l) const {
    if (l.estado == Estado::no_se) l.estado = estado_en(l.nv, v_);
    return l.estado == Estado::estable;
  }
  // Whether the accumulator keeps its bits under a clear source over part `w` of the window.
  Estado estado_en(const Nivel& nv, const Ventana& w) const {
    return interno::quedan_iguales(nv.acc.data(), v_.x1 - v_.x0, w.x0 - v_.x0, w.y0 - v_.y0, w.x1 - v_.x0,
                                   w.y1 - v_.y0)
               ? Estado::estable
               : Estado::inestable;
  }

  // The clip a layer blends under: the base, written out, when it is clipped and one exists.
  const float* recorte(EnCurso& l, const Capa& capa) {
    if (!capa.clipping || !l.base.hay()) return nullptr;
    l.base.dar(l.nv, n_, v_);
    return l.nv.base.data();
  }

  // The clear start written out, before anything but a blend reads it.
  void escribir_fondo(EnCurso& l) const {
    if (l.sin_fondo) std::fill(l.nv.acc.begin(), l.nv.acc.end(), 0.0f), l.sin_fondo = false;
  }

  // Outside the box answered, layer i's source is clear over the window; none when that cannot
  // be told (an adjustment, a group not measured or resumed from kept accumulators). The zone's
  // box cut to the window holds every pixel the window's own box would: the walk takes a larger
  // box as it takes the exact one.
  std::optional<Ventana> caja_de(const Capa& capa, std::size_t i, bool grupo, bool sigue) const {
    if (std::holds_alternative<ClaseCapa::Ajuste>(capa.clase)) return std::nullopt;
    if (!grupo) {
      const std::optional<CajaPx>* k = cajas_ && cajas_->cubre(v_) ? &cajas_->de_capa(i) : nullptr;
      if (k && *k) return en_ventana(**k);
      return fuente_.caja_en(capa.hash, v_, 4);
    }
    if (cajas_ && !sigue)
      if (const auto& k = cajas_->de(i)) return en_ventana(*k);
    return std::nullopt;
  }
  // A box of the zone within the window, as an empty box at the window's corner when it misses.
  Ventana en_ventana(const CajaPx& k) const {
    const CajaPx en = k.interseccion(v_);
    return en.vacia() ? Ventana{{v_.x0, v_.y0, v_.x0, v_.y0}, v_.ancho, v_.alto} : Ventana{en, v_.ancho, v_.alto};
  }

  // Whether the walk of the top list resumed at `desde` reads the kept clipping base: only a
  // clipped layer does, and only until the first visible layer that is neither clipped nor an
  // adjustment makes its own base.
  bool lee_la_base(const std::optional<Id>& padre, std::size_t desde) const {
    const auto& hijos = arbol_.hijos(padre);
    for (std::size_t pos = desde; pos < hijos.size(); ++pos) {
      const Capa& c = arbol_.lienzo().capas[hijos[pos]];
      if (!c.visible) continue;
      if (c.clipping) return true;
      // A group the walk may step over (one met before) would leave the base as it was.
      if (std::holds_alternative<ClaseCapa::Grupo>(c.clase)) return true;
      if (!std::holds_alternative<ClaseCapa::Ajuste>(c.clase)) return false;
    }
    return false;
  }

  const Arbol& arbol_;
  const FuenteBuffers& fuente_;
  const Ventana v_;
  Taller& taller_;
  const std::vector<NivelGuardado>* guardados_;
  const CajasGrupos* cajas_;
  const bool referencia_;  // the reference walk rather than the fast one
  std::size_t n_ = 0;
  std::unordered_set<Id, HashId> compuestos_;
};

// The windows of an area of the canvas in row-major order: bands of whole rows of the area,
// or pieces of one row when a row alone is over the size.
std::vector<Ventana> ventanas(std::uint32_t w, std::uint32_t h, const CajaPx& a,
                              std::uint64_t pixeles) {
  std::vector<Ventana> out;
  const std::uint64_t aw = a.x1 - a.x0;
  if (pixeles >= aw) {
    const std::uint64_t filas = pixeles / aw;
    for (std::uint64_t y = a.y0; y < a.y1; y += filas)
      out.push_back({a.x0, static_cast<std::uint32_t>(y), a.x1,
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(a.y1, y + filas)), w, h});
  } else {
    for (std::uint32_t y = a.y0; y < a.y1; ++y)
      for (std::uint64_t x = a.x0; x < a.x1; x += pixeles)
        out.push_back({static_cast<std::uint32_t>(x), y,
                       static_cast<std::uint32_t>(std::min<std::uint64_t>(a.x1, x + pixeles)), y + 1,
                       w, h});
  }
  return out;
}

std::uint64_t saturar_producto(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b
             ? std::numeric_limits<std::uint64_t>::max()
             : a * b;
}

}  // namespace

namespace interno {

std::atomic<bool> paseo_completo{false};

std::expected<void, Error> region_en(const FuenteBuffers& fuente, const Digest& hash,
                                     const Ventana& v, std::uint8_t bpp,
                                     std::vector<std::uint8_t>& out) {
  assert(v.x0 <= v.x1 && v.x1 <= v.ancho && v.y0 <= v.y1 && v.y1 <= v.alto && bpp > 0 &&
         "la ventana cae dentro de su imagen");
  const std::uint64_t fila = std::uint64_t{bpp} * (v.x1 - v.x0);
  const std::uint64_t largo = fila * (v.y1 - v.y0);
  if (fuente.region_en(hash, v, bpp, out) && out.size() == largo) return {};
  const auto buf = fuente.obtener(hash);
  if (!buf) {
    // In an image without pixels the store tiles every empty buffer as RGBA, so an empty mask
    // is only found under the other bytes per pixel; it is the right size all the same.
    if (std::uint64_t{v.ancho} * v.alto == 0) {
      const auto otro = fuente.region(hash, v, bpp == 1 ? 4 : 1);
      if (otro && otro->empty()) {
        out.clear();
        return {};
      }
    }
    return std::unexpected(Error::BufferFaltante{hash});
  }
  const std::uint64_t esperado = saturar_producto(std::uint64_t{bpp} * v.ancho, v.alto);
  if (buf->size() != esperado) {
    if (bpp == 1) return std::unexpected(Error::TamanioMascara{hash, esperado, buf->size()});
    return std::unexpected(Error::TamanioRgba{hash, esperado, buf->size()});
  }
  if (v.x0 == 0 && v.y0 == 0 && v.x1 == v.ancho && v.y1 == v.alto) {
    out.assign(buf->begin(), buf->end());
    return {};
  }
  out.resize(static_cast<std::size_t>(largo));
  if (largo == 0) return {};
  for (std::uint64_t y = v.y0; y < v.y1; ++y)
    std::memcpy(out.data() + (y - v.y0) * fila, buf->data() + bpp * (y * v.ancho + v.x0),
                static_cast<std::size_t>(fila));
  return {};
}

}  // namespace interno

std::expected<std::vector<std::uint8_t>, Error> region_de(const FuenteBuffers& fuente,
                                                          const Digest& hash,
                                                          const Ventana& v, std::uint8_t bpp) {
  std::vector<std::uint8_t> out;
  MVX_TRY_VOID(interno::region_en(fuente, hash, v, bpp, out));
  return out;
}

std::expected<std::vector<float>, Error> componer_lista(const Lienzo& lienzo,
                                                        const std::optional<Id>& padre,
                                                        const FuenteBuffers& fuente,
                                                        const Ventana& ventana) {
  const Arbol arbol(lienzo);
  const CajasGrupos cajas(arbol, fuente, ventana);
  Taller taller;
  MVX_TRY_VOID(Paseo(arbol, fuente, ventana, taller, nullptr, &cajas).lista(padre));
  return std::move(taller[0].acc);
}

std::expected<platform::codecs::RgbaImage, Error> componer(const Lienzo& lienzo,
                                                            const FuenteBuffers& fuente) {
  return componer(lienzo, fuente, Reparto{});
}

namespace {

std::optional<Error> tamano_invalido(std::uint32_t w, std::uint32_t h) {
  using platform::codecs::kMaxPixels;
  using platform::codecs::kMaxSide;
  if (w > kMaxSide || h > kMaxSide || std::uint64_t{w} * h > kMaxPixels)
    return Error::Imagen{platform::codecs::Error{
        platform::codecs::Error::Kind::TooLarge, std::to_string(w) + "×" + std::to_string(h)}};
  return std::nullopt;
}

// Window size for the walk's nesting depth, unless the split asks for one.
// A canvas of many layers gets larger windows (within the same budget, and still a few for each
// thread): each window walks every layer, mostly to find it clear there, and a small layer is
// blended over its box alone.
std::uint64_t pixeles_por_ventana(const Arbol& arbol, const Reparto& reparto, std::uint64_t niveles_extra = 0) {
  if (reparto.pixeles_ventana) return reparto.pixeles_ventana;
  std::uint64_t tope = kPixelesVentana;
  if (const auto& l = arbol.lienzo(); l.capas.size() >= kCapasMuchas) {
    const std::uint64_t hilos = reparto.hilos ? reparto.hilos : nucleos();
    tope = std::clamp<std::uint64_t>(std::uint64_t{l.ancho} * l.alto / (4 * hilos), kPixelesVentana,
                                     kPixelesVentanaMuchasCapas);
  }
  return std::clamp<std::uint64_t>(kPresupuestoHilo / (kBytesPorNivel * (arbol.niveles() + niveles_extra)), 1, tope);
}

// Runs `trabajo(ventana, taller)` over the windows on the split's threads. Windows are handed
// out in order; the error answered is that of the first window that failed, which is what a
// single walk over the whole canvas would have met.
template <class Trabajo>
std::expected<void, Error> repartir(const std::vector<Ventana>& vs, const Reparto& reparto, const Trabajo& trabajo) {
  constexpr std::size_t kNinguno = std::numeric_limits<std::size_t>::max();
  std::atomic<std::size_t> siguiente{0};
  std::atomic<std::size_t> primer_fallo{kNinguno};
  std::vector<std::optional<Error>> errores(vs.size());
  std::exception_ptr excepcion;
  std::atomic<bool> abortar{false};
  std::mutex mutex_excepcion;

  auto trabajar = [&] {
    try {
      TallerDelHilo del_hilo;
      Taller& taller = *del_hilo;
      for (;;) {
        const std::size_t k = siguiente.fetch_add(1);
        if (k >= vs.size() || k > primer_fallo.load() || abortar.load()) return;
        auto hecho = trabajo(vs[k], taller);
        if (!hecho) {
          errores[k] = std::move(hecho.error());
          std::size_t prev = primer_fallo.load();
          while (k < prev && !primer_fallo.compare_exchange_weak(prev, k)) {
          }
        }
      }
    } catch (...) {
      const std::lock_guard lock(mutex_excepcion);
      if (!excepcion) excepcion = std::current_exception();
      abortar = true;
    }
  };

  unsigned hilos = reparto.hilos ? std::min(reparto.hilos, kMaxHilos)
                                 : nucleos();
  hilos = static_cast<unsigned>(std::min<std::size_t>(hilos, vs.size()));
  {
    std::vector<std::jthread> ayudantes;  // joined before anything they use goes away
    try {
      for (unsigned i = 1; i < hilos; ++i) ayudantes.emplace_back(trabajar);
    } catch (...) {
      abortar = true;
      throw;
    }
    trabajar();
  }
  if (excepcion) std::rethrow_exception(excepcion);
  if (const std::size_t k = primer_fallo.load(); k != kNinguno) return std::unexpected(*errores[k]);
  return {};
}

// `img`'s first pixel is the canvas's pixel (x_img, y_img).
void cuantizar_ventana(const std::vector<float>& acc, const Ventana& v, platform::codecs::RgbaImage& img,
                       std::uint32_t x_img, std::uint32_t y_img) {
  const std::size_t fila = std::size_t{v.x1 - v.x0} * 4;
  for (std::uint32_t y = v.y0; y < v.y1; ++y)
    interno::cuantizar_en(std::span<const float>(acc).subspan((y - v.y0) * fila, fila),
                          img.pixels.data() + (std::size_t{y - y_img} * img.width + (v.x0 - x_img)) * 4);
}

// The one layer a canvas shows when its composite is that layer's own bytes: the only visible
// layer, at the top level, a buffer of pixels in the normal mode at full opacity without a mask.
// Blended over the clear start, a pixel's alpha a / 255 and colour c / 255 quantise back to a
// and c (the quotient c · α / α is within a rounding of c), and a pixel of nil alpha to four
// zeros, so the walk is left out and the bytes copied. Not while the walk is held to its full
// form or the reference loop.
const Capa* capa_que_se_copia(const std::vector<Capa>& capas) {
  if (interno::paseo_completo.load(std::memory_order_relaxed) ||
      interno::solo_referencia.load(std::memory_order_relaxed))
    return nullptr;
  const Capa* sola = nullptr;
  for (const Capa& c : capas)
    if (c.visible) {
      if (sola) return nullptr;
      sola = &c;
    }
  if (!sola || sola->padre || sola->mascara || sola->modo != morvex_core::ModoFusion::Normal ||
      !(sola->opacidad >= 1.0f) || sola->hash == Digest{} ||
      !(std::holds_alternative<ClaseCapa::Raster>(sola->clase) ||
        std::holds_alternative<ClaseCapa::Texto>(sola->clase) ||
        std::holds_alternative<ClaseCapa::Vector>(sola->clase)))
    return nullptr;
  return sola;
}

// A row of a layer's bytes as that layer alone composes them: a pixel of nil alpha becomes
// four zeros, any other is kept.
void copiar_sin_color_bajo_alfa_nula(const std::uint8_t* de, std::uint8_t* a, std::size_t pixeles) {
  for (std::size_t i = 0; i < pixeles; ++i) {
    std::uint32_t p;
    std::memcpy(&p, de + 4 * i, 4);
    if (de[4 * i + 3] == 0) p = 0;
    std::memcpy(a + 4 * i, &p, 4);
  }
}

// Adds the counts of window v's bytes in `img`, whose first pixel is the canvas's (x_img, y_img), to
// `total` under `cerrojo`. Four sets of counters, a pixel to each in turn: in a flat area every
// pixel adds to the same counter, and each add would wait for the one before it. A small window
// (a brush's patch) keeps one set, which costs less to clear and add up.
void contar(const platform::codecs::RgbaImage& img, std::uint32_t x_img, std::uint32_t y_img, const Ventana& v, Cuentas& total,
            std::mutex& cerrojo) {
  if (std::uint64_t{v.x1 - v.x0} * (v.y1 - v.y0) < 4096) {
    Cuentas parte{};
    for (std::uint32_t y = v.y0; y < v.y1; ++y) {
      const std::uint8_t* p = img.pixels.data() + (std::size_t{y - y_img} * img.width + (v.x0 - x_img)) * 4;
      for (std::uint32_t x = v.x0; x < v.x1; ++x, p += 4) ++parte[0][p[0]], ++parte[1][p[1]], ++parte[2][p[2]];
    }
    const std::lock_guard<std::mutex> cierre(cerrojo);
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 256; ++k) total[c][k] += parte[c][k];
    return;
  }
  std::array<Cuentas, 4> partes{};
  for (std::uint32_t y = v.y0; y < v.y1; ++y) {
    const std::uint8_t* p = img.pixels.data() + (std::size_t{y - y_img} * img.width + (v.x0 - x_img)) * 4;
    const std::uint8_t* fin = p + std::size_t{v.x1 - v.x0} * 4;
    for (; fin - p >= 16; p += 16)
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t* q = p + 4 * k;
        ++partes[k][0][q[0]], ++partes[k][1][q[1]], ++partes[k][2][q[2]];
      }
    for (; p != fin; p += 4) ++partes[0][0][p[0]], ++partes[0][1][p[1]], ++partes[0][2][p[2]];
  }
  const std::lock_guard<std::mutex> cierre(cerrojo);
  for (const Cuentas& parte : partes)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t k = 0; k < 256; ++k) total[c][k] += parte[c][k];
}

// Composes the windows of `area` (inside the canvas, not empty) into `img`, which holds the
// canvas's pixels from (x_img, y_img) on (all of them unless a band or a box is asked, with the
// canvas's sides then given); nothing outside the area is written.
std::expected<void, Error> componer_en(const Arbol& arbol, const FuenteBuffers& fuente,
                                       std::span<const CajaPx> areas, const Reparto& reparto,
                                       platform::codecs::RgbaImage& img,
                                       const std::vector<NivelGuardado>* guardados = nullptr,
                                       Cuentas* cuentas = nullptr, Cuentas* viejas = nullptr,
                                       std::uint32_t y_img = 0, std::uint32_t alto_lienzo = 0,
                                       std::uint32_t x_img = 0, std::uint32_t ancho_lienzo = 0) {
  if (alto_lienzo == 0) alto_lienzo = img.height;
  if (ancho_lienzo == 0) ancho_lienzo = img.width;
  std::mutex mutex_cuentas;
  if (cuentas) *cuentas = Cuentas{};
  if (viejas) *viejas = Cuentas{};
  // The windows of every area go to one split, so many small areas cost one start of the threads.
  std::vector<Ventana> vs;
  CajaPx zona{};
  for (const CajaPx& area : areas) {
    auto de_area = ventanas(ancho_lienzo, alto_lienzo, area, pixeles_por_ventana(arbol, reparto));
    vs.insert(vs.end(), de_area.begin(), de_area.end());
    zona = zona.unida(area);
  }
  // With no layer shown (the only one hidden) every pixel is clear: the windows are cleared and
  // counted as such, the walk and the quantising of its zeros skipped.
  const auto& capas = arbol.lienzo().capas;
  const bool nada_visible = std::none_of(capas.begin(), capas.end(), [](const Capa& c) { return c.visible; });
  const Capa* sola = guardados ? nullptr : capa_que_se_copia(capas);
  const CajasGrupos cajas(arbol, fuente, Ventana{zona, ancho_lienzo, alto_lienzo});
  return repartir(vs, reparto, [&](const Ventana& v, Taller& taller) -> std::expected<void, Error> {
    // Counted by the window's worker while its bytes are in the cache, rather than in passes
    // of their own: the old bytes before they are overwritten, the new ones after.
    if (viejas) contar(img, x_img, y_img, v, *viejas, mutex_cuentas);
    if (nada_visible) {
      const std::size_t fila = std::size_t{v.x1 - v.x0} * 4;
      for (std::uint32_t y = v.y0; y < v.y1; ++y)
        std::memset(img.pixels.data() + (std::size_t{y - y_img} * img.width + (v.x0 - x_img)) * 4, 0, fila);
      if (cuentas) {
        const std::uint64_t n = std::uint64_t{v.x1 - v.x0} * (v.y1 - v.y0);
        const std::lock_guard<std::mutex> cerrojo(mutex_cuentas);
        for (std::size_t c = 0; c < 3; ++c) (*cuentas)[c][0] += static_cast<std::uint32_t>(n);
      }
      return {};
    }
    if (sola) {
      if (taller.empty()) taller.emplace_back();
      std::vector<std::uint8_t>& px = taller[0].px;
      MVX_TRY_VOID(interno::region_en(fuente, sola->hash, v, 4, px));
      const std::size_t ancho = v.x1 - v.x0;
      for (std::uint32_t y = v.y0; y < v.y1; ++y)
        copiar_sin_color_bajo_alfa_nula(px.data() + std::size_t{y - v.y0} * ancho * 4,
                                        img.pixels.data() + (std::size_t{y - y_img} * img.width + (v.x0 - x_img)) * 4, ancho);
    } else {
      MVX_TRY_VOID(Paseo(arbol, fuente, v, taller, guardados, &cajas).lista(std::nullopt, 0, guardados != nullptr));
      cuantizar_ventana(taller[0].acc, v, img, x_img, y_img);
    }
    if (cuentas) contar(img, x_img, y_img, v, *cuentas, mutex_cuentas);
    return {};
  });
}

}  // namespace

// A fresh canvas-sized block is faulted in page by page as it is first written, and the
// kernel clears every page then: for the composite's zeros, on one thread, about as long as the
// whole composition of a plain layer on all of them. The block is first touched here by the
// split's threads and handed back to the pool of large blocks, which gives that same block to
// the composite's buffer next (a block past the pool's bound goes back to the system, and the
// buffer is then faulted in as before).
void tocar_en_paralelo(std::size_t bytes, const Reparto& reparto) {
  // Only where the pool has room for it beside what it holds: making room would drop a block
  // kept for another buffer (the composite's spare), which would then be faulted in anew.
  const auto pool = platform::sys::large_pool_stats();
  const std::size_t redondeado = (bytes + platform::sys::kLargeBlockMin - 1) / platform::sys::kLargeBlockMin *
                                 platform::sys::kLargeBlockMin;
  if (bytes < (std::size_t{64} << 20) || pool.pooled_bytes + redondeado > pool.limit ||
      !platform::sys::large_blocks_back_operator_new())
    return;
  auto* p = static_cast<std::uint8_t*>(platform::sys::large_alloc(bytes));
  if (!p) return;
  unsigned hilos = reparto.hilos ? std::min(reparto.hilos, kMaxHilos) : nucleos();
  const std::size_t trozo = (bytes / hilos + 4095) & ~std::size_t{4095};
  {
    std::vector<std::jthread> ayudantes;
    // A byte a page faults it in (the kernel clears it then): writing the rest too would pass
    // over the whole block once more for nothing.
    const auto tocar = [&](std::size_t k) {
      const std::size_t a = std::min(bytes, k * trozo), b = std::min(bytes, a + trozo);
      volatile std::uint8_t* q = p;
      for (std::size_t i = a; i < b; i += 4096) q[i] = 0;
    };
    try {
      for (unsigned k = 1; k < hilos; ++k) ayudantes.emplace_back(tocar, k);
    } catch (const std::system_error&) {
      for (unsigned k = unsigned(ayudantes.size()) + 1; k < hilos; ++k) tocar(k);
    }
    tocar(0);
  }
  platform::sys::large_free(p);
}

std::expected<platform::codecs::RgbaImage, Error> componer(const Lienzo& lienzo,
                                                            const FuenteBuffers& fuente,
                                                            const Reparto& reparto) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (auto e = tamano_invalido(w, h)) return std::unexpected(std::move(*e));

  const Arbol arbol(lienzo);
  const std::size_t bytes = std::size_t{w} * h * 4;
  tocar_en_paralelo(bytes, reparto);
  platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(bytes)};
  if (w == 0 || h == 0) {
    // Nothing to draw, but a missing or ill-sized buffer is still an error.
    Taller taller;
    MVX_TRY_VOID(Paseo(arbol, fuente, Ventana{0, 0, w, h, w, h}, taller).lista(std::nullopt));
    return img;
  }
  const CajaPx todo{0, 0, w, h};
  MVX_TRY_VOID(componer_en(arbol, fuente, std::span(&todo, 1), reparto, img));
  return img;
}

std::expected<platform::codecs::RgbaImage, Error> componer_filas(const Lienzo& lienzo, const FuenteBuffers& fuente,
                                                                  std::uint32_t y0, std::uint32_t y1,
                                                                  const Reparto& reparto) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (auto e = tamano_invalido(w, h)) return std::unexpected(std::move(*e));
  y1 = std::min(y1, h);
  y0 = std::min(y0, y1);
  platform::codecs::RgbaImage img{w, y1 - y0, std::vector<std::uint8_t>(std::size_t{w} * (y1 - y0) * 4)};
  const Arbol arbol(lienzo);
  if (w == 0 || y0 == y1) {
    // Nothing to draw, but a missing or ill-sized buffer is still an error.
    Taller taller;
    MVX_TRY_VOID(Paseo(arbol, fuente, Ventana{0, 0, 0, 0, w, h}, taller).lista(std::nullopt));
    return img;
  }
  const CajaPx banda{0, y0, w, y1};
  MVX_TRY_VOID(componer_en(arbol, fuente, std::span(&banda, 1), reparto, img, nullptr, nullptr, nullptr, y0, h));
  return img;
}

std::expected<platform::codecs::RgbaImage, Error> componer_caja(const Lienzo& lienzo, const FuenteBuffers& fuente,
                                                                 const CajaPx& caja, const Reparto& reparto) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (auto e = tamano_invalido(w, h)) return std::unexpected(std::move(*e));
  const CajaPx a = caja.recortada(w, h);
  platform::codecs::RgbaImage img{a.ancho(), a.alto(), std::vector<std::uint8_t>(std::size_t{a.ancho()} * a.alto() * 4)};
  const Arbol arbol(lienzo);
  if (a.vacia()) {
    // Nothing to draw, but a missing or ill-sized buffer is still an error.
    Taller taller;
    MVX_TRY_VOID(Paseo(arbol, fuente, Ventana{0, 0, 0, 0, w, h}, taller).lista(std::nullopt));
    return img;
  }
  MVX_TRY_VOID(componer_en(arbol, fuente, std::span(&a, 1), reparto, img, nullptr, nullptr, nullptr, a.y0, h, a.x0, w));
  return img;
}

std::expected<void, Error> componer_area(const Lienzo& lienzo, const FuenteBuffers& fuente,
                                         const CajaPx& area,
                                         platform::codecs::RgbaImage& compuesto,
                                         const Reparto& reparto) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (auto e = tamano_invalido(w, h)) return std::unexpected(std::move(*e));
  assert(compuesto.width == w && compuesto.height == h &&
         compuesto.pixels.size() == std::size_t{w} * h * 4 && "el compuesto es del lienzo");
  const CajaPx a = area.recortada(w, h);
  if (a.vacia()) return {};
  return componer_en(Arbol(lienzo), fuente, std::span(&a, 1), reparto, compuesto);
}

std::expected<void, Error> componer_areas(const Lienzo& lienzo, const FuenteBuffers& fuente,
                                          std::span<const CajaPx> areas,
                                          platform::codecs::RgbaImage& compuesto, const Reparto& reparto,
                                          Cuentas* viejas, Cuentas* nuevas) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (auto e = tamano_invalido(w, h)) return std::unexpected(std::move(*e));
  assert(compuesto.width == w && compuesto.height == h &&
         compuesto.pixels.size() == std::size_t{w} * h * 4 && "el compuesto es del lienzo");
  std::vector<CajaPx> recortadas;
  for (const CajaPx& area : areas)
    if (const CajaPx a = area.recortada(w, h); !a.vacia()) recortadas.push_back(a);
  if (viejas) *viejas = Cuentas{};
  if (nuevas) *nuevas = Cuentas{};
  if (recortadas.empty()) return {};
  return componer_en(Arbol(lienzo), fuente, recortadas, reparto, compuesto, nullptr, nuevas, viejas);
}

// The accumulated stacks below one layer ---------------------------------------------------

namespace {

// Where a layer sits in the tree, and what lies below it in each enclosing stack: the layers
// kept accumulators depend on, with their places.
struct Estructura {
  std::uint32_t ancho = 0, alto = 0;
  std::vector<std::size_t> cadena;      // the top-level ancestor first, the layer last
  std::vector<std::size_t> posiciones;  // of each in its parent's list of children
  std::vector<bool> hay_base;           // whether a clipping base exists at that place
  std::vector<std::pair<std::size_t, Capa>> debajo;
  bool operator==(const Estructura&) const = default;
};

std::optional<Estructura> estructura_de(const Lienzo& lienzo, const Id& id) {
  const auto& capas = lienzo.capas;
  std::unordered_map<Id, std::size_t, HashId> indice;
  for (std::size_t i = 0; i < capas.size(); ++i)
    if (!indice.emplace(capas[i].id, i).second) return std::nullopt;
  const auto it = indice.find(id);
  if (it == indice.end()) return std::nullopt;
  Estructura e{lienzo.ancho, lienzo.alto, {}, {}, {}, {}};
  // Up the parents to the top level; every parent must be a group (the walk enters nothing else).
  for (std::size_t i = it->second;;) {
    e.cadena.push_back(i);
    if (e.cadena.size() > capas.size()) return std::nullopt;
    const auto& padre = capas[i].padre;
    if (!padre) break;
    const auto p = indice.find(*padre);
    if (p == indice.end() || !std::holds_alternative<ClaseCapa::Grupo>(capas[p->second].clase)) return std::nullopt;
    i = p->second;
  }
  std::reverse(e.cadena.begin(), e.cadena.end());
  const Arbol arbol(lienzo);
  std::vector<std::size_t> pendientes;
  for (std::size_t j = 0; j < e.cadena.size(); ++j) {
    const std::optional<Id> padre = j == 0 ? std::nullopt : std::optional<Id>(capas[e.cadena[j - 1]].id);
    const auto& hijos = arbol.hijos(padre);
    const auto pos = std::find(hijos.begin(), hijos.end(), e.cadena[j]);
    if (pos == hijos.end()) return std::nullopt;
    e.posiciones.push_back(static_cast<std::size_t>(pos - hijos.begin()));
    bool base = false;
    for (auto h = hijos.begin(); h != pos; ++h) {
      const Capa& c = capas[*h];
      if (c.visible && !c.clipping && !std::holds_alternative<ClaseCapa::Ajuste>(c.clase)) base = true;
      pendientes.push_back(*h);
    }
    e.hay_base.push_back(base);
  }
  // Everything inside the groups below, too.
  std::vector<std::size_t> debajo;
  std::unordered_set<std::size_t> vistos;
  while (!pendientes.empty()) {
    const std::size_t i = pendientes.back();
    pendientes.pop_back();
    if (!vistos.insert(i).second) continue;
    debajo.push_back(i);
    for (std::size_t h : arbol.hijos(capas[i].id)) pendientes.push_back(h);
  }
  std::sort(debajo.begin(), debajo.end());
  for (std::size_t i : debajo) e.debajo.emplace_back(i, capas[i]);
  return e;
}

}  // namespace

struct AcumuladoBajo::Datos {
  Id capa{};
  Estructura estructura;
  std::vector<NivelGuardado> niveles;
};

AcumuladoBajo::AcumuladoBajo(std::unique_ptr<Datos> d) : d_(std::move(d)) {}
AcumuladoBajo::AcumuladoBajo(AcumuladoBajo&&) noexcept = default;
AcumuladoBajo& AcumuladoBajo::operator=(AcumuladoBajo&&) noexcept = default;
AcumuladoBajo::~AcumuladoBajo() = default;

const Id& AcumuladoBajo::capa() const noexcept { return d_->capa; }

bool AcumuladoBajo::sirve(const Lienzo& lienzo) const {
  const auto e = estructura_de(lienzo, d_->capa);
  return e && *e == d_->estructura;
}

std::expected<std::optional<AcumuladoBajo>, Error> AcumuladoBajo::nuevo(const Lienzo& lienzo,
                                                                        const FuenteBuffers& fuente, const Id& capa,
                                                                        const Reparto& reparto) {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  if (auto e = tamano_invalido(w, h)) return std::unexpected(std::move(*e));
  auto e = estructura_de(lienzo, capa);
  if (!e || w == 0 || h == 0) return std::optional<AcumuladoBajo>();
  auto d = std::make_unique<Datos>();
  d->capa = capa;
  for (std::size_t j = 0; j < e->cadena.size(); ++j) {
    NivelGuardado g;
    if (j > 0) g.padre = lienzo.capas[e->cadena[j - 1]].id;
    g.posicion = e->posiciones[j];
    g.hay_base = e->hay_base[j];
    // At the first place of a list nothing lies below: nothing to keep (a clear start).
    if (g.posicion > 0) g.acc = std::make_unique<Guardado>(w, h, 4);
    if (g.hay_base && g.acc) g.base = std::make_unique<Guardado>(w, h, 1);
    d->niveles.push_back(std::move(g));
  }
  d->estructura = std::move(*e);

  // One job a row of blocks: each block is composed in the split's windows, gathered whole and
  // kept in its form, so nothing of the canvas's size is held as floats but what stays so.
  const Arbol arbol(lienzo);
  const CajasGrupos cajas(arbol, fuente, Ventana{{0, 0, w, h}, w, h});
  const std::uint64_t pixeles = pixeles_por_ventana(arbol, reparto);
  std::vector<Ventana> filas;
  for (std::uint32_t y = 0; y < h; y += kLadoGuardado) filas.push_back({0, y, w, std::min(h, y + kLadoGuardado), w, h});
  MVX_TRY_VOID(repartir(filas, reparto, [&](const Ventana& f, Taller& taller) -> std::expected<void, Error> {
    const std::size_t r = f.y0 / kLadoGuardado;
    std::vector<float> acc, base;
    std::vector<Guardado::Bloque> accs, bases;
    for (NivelGuardado& g : d->niveles) {
      if (!g.acc) continue;
      for (std::size_t c = 0; c < g.acc->columnas(); ++c) {
        const Ventana b = g.acc->bloque(r, c);
        const std::size_t px = std::size_t{b.x1 - b.x0} * (b.y1 - b.y0);
        acc.resize(px * 4);
        if (g.hay_base) base.resize(px);
        for (const Ventana& v : ventanas(w, h, b, pixeles)) {
          MVX_TRY_VOID(Paseo(arbol, fuente, v, taller, nullptr, &cajas).lista(g.padre, 0, false, g.posicion));
          a_ventana(taller[0].acc.data(), v, 4, acc.data(), b);
          if (g.hay_base) {
            taller[0].base.resize(std::size_t{v.x1 - v.x0} * (v.y1 - v.y0));
            a_ventana(taller[0].base.data(), v, 1, base.data(), b);
          }
        }
        accs.push_back(g.acc->compactar(acc));
        if (g.hay_base) bases.push_back(g.base->compactar(base));
      }
      g.acc->guardar_fila(r, accs);
      if (g.hay_base) g.base->guardar_fila(r, bases);
    }
    return {};
  }));
  return std::optional<AcumuladoBajo>(AcumuladoBajo(std::move(d)));
}

std::expected<void, Error> AcumuladoBajo::componer_en(const Lienzo& lienzo, const FuenteBuffers& fuente,
                                                      platform::codecs::RgbaImage& img, const Reparto& reparto,
                                                      Cuentas* cuentas) const {
  const std::uint32_t w = lienzo.ancho, h = lienzo.alto;
  assert(img.width == w && img.height == h && img.pixels.size() == std::size_t{w} * h * 4 &&
         "el compuesto es del lienzo");
  if (w == 0 || h == 0) return {};
  const CajaPx todo{0, 0, w, h};
  return morvex_render::componer_en(Arbol(lienzo), fuente, std::span(&todo, 1), reparto, img, &d_->niveles, cuentas);
}

}  // namespace morvex_render
