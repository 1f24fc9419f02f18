/*
 * Edits and queries a stack of layers kept in one flat vector, with the top layer last. Group
 * membership is a parent id on each layer, not a position, so grouping and moving change the two
 * separately. Dependencies between layers are rebuilt as a graph on demand; that graph gives the
 * regeneration order and tells which computed layers go stale after a change. The stack is also
 * encoded to bytes, for its fingerprint and for an object that lists the hashes it refers to.
 */
#include "morvex_core/lienzo.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "morvex_core/codificacion.hpp"
#include "morvex_core/indice.hpp"
#include "platform/sys.hpp"

namespace morvex_core {

namespace {
// Counts the id comparisons of both the linear search and the hashed index, separately for each
// thread.
thread_local std::uint64_t comparaciones = 0;

// The id as two words, compared inline: views look the active layer up several times a frame
// over the whole stack, where a call to memcmp per layer cost more than the walk.
static_assert(sizeof(Id) == 16);
// The words follow the byte order of the machine, so they serve for equality and not for ordering
// ids. memcpy avoids any alignment demand on the id.
struct Palabras {
  std::uint64_t a = 0, b = 0;
  explicit Palabras(const Id& id) noexcept {
    std::memcpy(&a, id.data(), 8);
    std::memcpy(&b, id.data() + 8, 8);
  }
  bool operator==(const Palabras&) const = default;
};

// A template so that one search serves both const and mutable stacks. If an id occurs twice, the
// lowest layer is found.
template <class L>
auto buscar(L& capas, const Id& id) {
  const Palabras buscada(id);
  return std::find_if(capas.begin(), capas.end(), [&](const Capa& c) {
    ++comparaciones;
    return Palabras(c.id) == buscada;
  });
}

// Returns a pointer into the layer itself, or null when its origin is neither derived nor composed
// and so has no freshness.
Frescura* frescura_de(Capa& c) {
  if (auto* d = std::get_if<OrigenCapa::Derivada>(&c.origen)) return &d->frescura;
  if (auto* k = std::get_if<OrigenCapa::Compuesta>(&c.origen)) return &k->frescura;
  return nullptr;
}
}  // namespace

// The pointer goes into the vector, so inserting a layer can invalidate it.
const Capa* Lienzo::capa(const Id& id) const {
  auto it = buscar(capas, id);
  return it == capas.end() ? nullptr : &*it;
}

Capa* Lienzo::capa(const Id& id) {
  auto it = buscar(capas, id);
  return it == capas.end() ? nullptr : &*it;
}

namespace {
// Marks a free cell, so it can never be a layer position; the constructor of IndiceCapas refuses
// stacks that would reach it.
constexpr std::uint32_t kCeldaVacia = ~std::uint32_t{0};

std::size_t mezcla_id(const Id& id) noexcept {
  std::uint64_t a = 0, b = 0;
  std::memcpy(&a, id.data(), 8);
  std::memcpy(&b, id.data() + 8, 8);
  const std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  // The table uses just the low bits, so the high bits are folded down into them.
  return std::size_t(h ^ (h >> 31));
}
}  // namespace

// Built per frame by views over the whole stack: a sort of every id cost more than the walk
// it served, so the ids go into a table at most half full, in one pass.
IndiceCapas::IndiceCapas(const Lienzo& lienzo) : lienzo_(lienzo) {
  const std::size_t n = lienzo.capas.size();
  if (n == 0) return;
  if (n >= kCeldaVacia) platform::sys::fatal("IndiceCapas: too many layers");
  // A power of two lets the mask stand in for a modulo. Nine layers need at least 18 cells and get
  // 32. At most half the cells are filled, so a probe always meets a free one and ends.
  std::size_t capacidad = 16;
  while (capacidad < 2 * n) capacidad *= 2;
  mascara_ = capacidad - 1;
  celdas_.assign(capacidad, kCeldaVacia);
  claves_.reset(new std::uint64_t[2 * capacidad]);  // read only where a cell holds an index
  for (std::size_t i = 0; i < n; ++i) {
    const Palabras id(lienzo.capas[i].id);
    // On a collision the probe steps to the next cell and wraps at the end of the table.
    for (std::size_t c = mezcla_id(lienzo.capas[i].id) & mascara_;; c = (c + 1) & mascara_) {
      if (celdas_[c] == kCeldaVacia) {
        celdas_[c] = std::uint32_t(i);
        claves_[2 * c] = id.a;
        claves_[2 * c + 1] = id.b;
        break;
      }
      ++comparaciones;
      if (claves_[2 * c] == id.a && claves_[2 * c + 1] == id.b) break;  // the first in stack order stays
    }
  }
}

const Capa* IndiceCapas::capa(const Id& id) const {
  if (celdas_.empty()) return nullptr;
  const Palabras buscada(id);
  // Follows the same probe path as the constructor. Reaching a free cell proves the id absent,
  // since it would have been stored there.
  for (std::size_t c = mezcla_id(id) & mascara_;; c = (c + 1) & mascara_) {
    if (celdas_[c] == kCeldaVacia) return nullptr;
    ++comparaciones;
    if (claves_[2 * c] == buscada.a && claves_[2 * c + 1] == buscada.b) return &lienzo_.capas[celdas_[c]];
  }
}

void Lienzo::apilar(Capa c) { capas.push_back(std::move(c)); }

// An empty padre selects the layers outside any group. The results are positions in stack order
// and stop matching once layers are inserted or moved.
std::vector<std::size_t> Lienzo::hijos_directos(const std::optional<Id>& padre) const {
  std::vector<std::size_t> hijos;
  for (std::size_t i = 0; i < capas.size(); ++i) {
    if (capas[i].padre == padre) hijos.push_back(i);
  }
  return hijos;
}

// Sets the parent of the chosen layers and inserts the group just above the topmost of them,
// without moving any. Grouping A and C in A B C D gives A B C G D, with B still outside the group.
// Unknown ids are ignored; if none match, nothing changes and the result is empty.
std::optional<Id> Lienzo::agrupar_con_id(std::span<const Id> ids, std::string nombre,
                                         const Id& id_grupo) {
  const std::set<Id> elegidos(ids.begin(), ids.end());
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < capas.size(); ++i) {
    if (elegidos.contains(capas[i].id)) indices.push_back(i);
  }
  if (indices.empty()) return std::nullopt;
  const std::size_t tope = indices.back();
  Capa grupo = Capa::grupo(std::move(nombre));
  grupo.id = id_grupo;
  // Read before the loop below overwrites it, so the new group stays inside the parent its top
  // member had.
  grupo.padre = capas[tope].padre;
  for (std::size_t i : indices) capas[i].padre = id_grupo;
  capas.insert(capas.begin() + static_cast<std::ptrdiff_t>(tope + 1), std::move(grupo));
  return id_grupo;
}

// The copy goes just above the original and keeps its parent. Duplicating a group does not copy
// its children, whose parent id still names the original.
std::optional<Id> Lienzo::duplicar_con_id(const Id& id, const Id& nuevo_id) {
  auto it = buscar(capas, id);
  if (it == capas.end()) return std::nullopt;
  Capa copia = *it;
  copia.id = nuevo_id;
  copia.nombre += " (copia)";
  capas.insert(it + 1, std::move(copia));
  return nuevo_id;
}

std::optional<Id> Lienzo::duplicar(const Id& id) {
  return duplicar_con_id(id, platform::sys::uuid_v4());
}

// Swaps with the next layer in the flat stack, whatever group either belongs to. Returns false for
// an unknown id or the top layer.
bool Lienzo::mover_arriba(const Id& id) {
  auto it = buscar(capas, id);
  if (it == capas.end() || it + 1 == capas.end()) return false;
  std::iter_swap(it, it + 1);
  return true;
}

bool Lienzo::mover_abajo(const Id& id) {
  auto it = buscar(capas, id);
  // The test for the first layer keeps it - 1 inside the vector.
  if (it == capas.end() || it == capas.begin()) return false;
  std::iter_swap(it, it - 1);
  return true;
}

// Repeats are kept, and each layer's hash is listed whatever its class, unlike the refs built by
// lienzo_a_objeto.
std::vector<Digest> Lienzo::hashes() const {
  std::vector<Digest> todos;
  todos.reserve(capas.size() * 2);
  for (const Capa& c : capas) {
    todos.push_back(c.hash);
    if (c.mascara) todos.push_back(*c.mascara);
  }
  return todos;
}

Digest Lienzo::huella() const { return hash_bytes(lienzo::codificar(*this)); }

// Links each layer to the layers it is computed from. The children map is built once, so expanding
// a group does not rescan the stack.
dataflow::DepGraph<Id> Lienzo::grafo() const {
  std::set<Id> ids;
  std::map<Id, std::vector<std::size_t>> hijos;
  for (std::size_t i = 0; i < capas.size(); ++i) {
    ids.insert(capas[i].id);
    if (capas[i].padre) hijos[*capas[i].padre].push_back(i);
  }
  // A group's pixels are its children composed, so a layer computed from a group depends on
  // everything the compositor walks inside it: the children, and the children of child groups.
  std::map<Id, std::vector<Id>> descendientes;
  auto de_grupo = [&](const Id& grupo) -> const std::vector<Id>& {
    // Each group is walked once and its result kept. References into a std::map survive later
    // insertions, so returning one is sound.
    auto [it, nuevo] = descendientes.try_emplace(grupo);
    if (!nuevo) return it->second;
    std::set<Id> abiertos{grupo};
    std::vector<Id> pendientes{grupo};
    while (!pendientes.empty()) {
      const Id x = pendientes.back();
      pendientes.pop_back();
      const auto h = hijos.find(x);
      if (h == hijos.end()) continue;
      for (std::size_t i : h->second) {
        const Capa& c = capas[i];
        it->second.push_back(c.id);
        // The set stops the walk from looping when groups contain each other.
        if (std::holds_alternative<ClaseCapa::Grupo>(c.clase) && abiertos.insert(c.id).second)
          pendientes.push_back(c.id);
      }
    }
    return it->second;
  };
  dataflow::DepGraph<Id> g;
  for (const Capa& c : capas) {
    std::vector<Id> madres = c.madres();
    // Sources that are no longer in the stack are dropped, so the graph holds just layers that
    // exist.
    std::erase_if(madres, [&](const Id& m) { return !ids.contains(m); });
    // Fixed before the loop appends to madres: the appended ids already include the contents of
    // nested groups and need no expansion.
    const std::size_t directas = madres.size();
    for (std::size_t k = 0; k < directas; ++k) {
      const Capa* m = capa(madres[k]);
      if (m && std::holds_alternative<ClaseCapa::Grupo>(m->clase)) {
        const auto& dentro = de_grupo(m->id);
        madres.insert(madres.end(), dentro.begin(), dentro.end());
      }
    }
    // A layer without dependencies still needs its node, or the graph would not know it.
    if (madres.empty()) g.insert_node(c.id);
    else g.set_deps(c.id, std::move(madres));
  }
  return g;
}

// Falls back to plain stack order when the graph yields no topological order.
std::vector<Id> Lienzo::orden_regeneracion() const {
  if (auto orden = grafo().topo_order()) return std::move(*orden);
  std::vector<Id> pila;
  pila.reserve(capas.size());
  for (const Capa& c : capas) pila.push_back(c.id);
  return pila;
}

// Marks the computed layers that depend on this one, directly or through others, and leaves the
// layer itself alone. Just fresh ones are changed and counted, so an immediate second call returns
// 0.
std::size_t Lienzo::propagar_stale(const Id& id) {
  const std::array<Id, 1> semilla{id};
  std::size_t marcadas = 0;
  for (const Id& x : grafo().dirty_cone(semilla)) {
    if (x == id) continue;
    Capa* c = capa(x);
    Frescura* f = c ? frescura_de(*c) : nullptr;
    if (f && *f == Frescura::Fresca) {
      *f = Frescura::Stale;
      ++marcadas;
    }
  }
  return marcadas;
}

// Refuses a layer without freshness and leaves its hash as it was. Layers that depend on this one
// are not marked here; that is the work of propagar_stale.
bool Lienzo::marcar_fresca(const Id& id, const Digest& hash) {
  Capa* c = capa(id);
  Frescura* f = c ? frescura_de(*c) : nullptr;
  if (!f) return false;
  *f = Frescura::Fresca;
  c->hash = hash;
  return true;
}

namespace lienzo {

// The count is not reset here, so a caller measures a lookup by the difference between two
// readings on the same thread.
std::uint64_t comparaciones_de_id() { return comparaciones; }

std::string Error::mensaje() const {
  return std::string("codificación compacta: ") + platform::encoding::message(causa);
}

std::vector<std::uint8_t> codificar(const Lienzo& l) {
  platform::encoding::Writer w;
  codificacion::escribir(w, l);
  return std::move(w.out);
}

std::expected<Lienzo, Error> decodificar(std::span<const std::uint8_t> bytes) {
  platform::encoding::Reader r(bytes);
  auto l = codificacion::leer<Lienzo>(r);
  if (!l) return std::unexpected(Error{l.error()});
  return std::move(*l);
}

// The refs come in order of first appearance without repeats, so two layers sharing a hash give
// one entry. A layer's own hash counts for raster, text and vector layers, a mask's for any layer.
std::expected<Objeto, Error> lienzo_a_objeto(const Lienzo& l) {
  Objeto o;
  o.datos = codificar(l);
  std::set<Digest> vistos;
  auto anotar = [&](const Digest& h) {
    if (vistos.insert(h).second) o.refs.push_back(h);
  };
  for (const Capa& c : l.capas) {
    const bool con_pixeles = std::holds_alternative<ClaseCapa::Raster>(c.clase) ||
                             std::holds_alternative<ClaseCapa::Texto>(c.clase) ||
                             std::holds_alternative<ClaseCapa::Vector>(c.clase);
    if (con_pixeles) anotar(c.hash);
    if (c.mascara) anotar(*c.mascara);
  }
  return o;
}

// Decodes datos alone; refs are not consulted.
std::expected<Lienzo, Error> lienzo_desde_objeto(const Objeto& o) { return decodificar(o.datos); }

}  // namespace lienzo
}  // namespace morvex_core
