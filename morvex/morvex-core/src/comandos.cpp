/*
 * Applies edit commands to a canvas in place and reports a missing or unsuitable target as an
 * error value. `aplicar` picks the action from the command's type. `eliminar_capas` deletes many
 * layers in two passes over the stack instead of two per id, so its rules for handing children to
 * a new parent must stay in step with the EliminarCapa branch. Both deletion paths add to one
 * counter per thread.
 */
#include "morvex_core/comandos.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "morvex_core/recorridos.hpp"
#include "platform/sys.hpp"

namespace morvex_core {

Comando Comando::nuevo(Carga carga) { return Comando{platform::sys::uuid_v4(), Causa::Usuario{}, std::move(carga)}; }

std::string ErrorComando::mensaje() const {
  // The last branch is a catch-all, so a new error case that has an `id` would compile and
  // silently get the adjustment-layer text.
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, CapaNoExiste>)
          return "la capa " + platform::sys::uuid_text(e.id) + " no existe";
        else if constexpr (std::is_same_v<T, AgruparSinCapas>)
          return "agrupar no encontró ninguna de las capas pedidas";
        else
          return "la capa " + platform::sys::uuid_text(e.id) + " no es de ajuste";
      },
      static_cast<const ErrorComando::variant&>(*this));
}

namespace comando {

namespace {

using Resultado = std::expected<void, ErrorComando>;

Resultado falta(const Id& id) { return std::unexpected(ErrorComando::CapaNoExiste{id}); }

// Only ever grows, so a measurement is the difference between two readings taken on the same
// thread.
thread_local std::uint64_t recorridas = 0;

// Runs `f` on the layer named `id`, or fails with CapaNoExiste.
template <typename F>
Resultado en_capa(Lienzo& l, const Id& id, F f) {
  // The pointer refers to a layer of the canvas, so `f` must not add or remove layers while it
  // uses it.
  Capa* c = l.capa(id);
  if (!c) return falta(id);
  return f(*c);
}

// For edits that can't fail once the layer is found; `f` returns nothing and success is filled in
// here.
template <typename F>
Resultado poner(Lienzo& l, const Id& id, F f) {
  return en_capa(l, id, [&](Capa& c) -> Resultado {
    f(c);
    return {};
  });
}

}  // namespace

Resultado aplicar(Lienzo& l, const Carga& carga) {
  using C = Carga;
  return std::visit(
      [&](const auto& k) -> Resultado {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<T, C::AgregarCapa>) {
          l.apilar(*k.capa);
          return {};
        } else if constexpr (std::is_same_v<T, C::EliminarCapa>) {
          // Checked first: a failed delete must not re-parent anything.
          const Capa* c = l.capa(k.id);
          if (!c) return falta(k.id);
          // Children move up one level: with A inside B inside C, deleting B leaves A in C. If B
          // had no parent, A has none either.
          const std::optional<Id> abuelo = c->padre;
          recorridas += 2 * l.capas.size();  // the parents moved, then the layers erased
          for (auto& h : l.capas)
            if (h.padre == k.id) h.padre = abuelo;
          std::erase_if(l.capas, [&](const Capa& x) { return x.id == k.id; });
          return {};
        } else if constexpr (std::is_same_v<T, C::MoverCapa>) {
          // Checked here because the move calls below report nothing that this branch uses.
          if (!l.capa(k.id)) return falta(k.id);
          if (k.arriba) l.mover_arriba(k.id);
          else l.mover_abajo(k.id);
          return {};
        } else if constexpr (std::is_same_v<T, C::Renombrar>) {
          return poner(l, k.id, [&](Capa& c) { c.nombre = k.nombre; });
        } else if constexpr (std::is_same_v<T, C::Visibilidad>) {
          return poner(l, k.id, [&](Capa& c) { c.visible = k.visible; });
        } else if constexpr (std::is_same_v<T, C::Opacidad>) {
          // Out-of-range values are brought to the nearest end instead of refused: 1.5 is stored
          // as 1, -0.2 as 0.
          return poner(l, k.id, [&](Capa& c) { c.opacidad = std::clamp(k.opacidad, 0.0f, 1.0f); });
        } else if constexpr (std::is_same_v<T, C::Mezcla>) {
          return poner(l, k.id, [&](Capa& c) { c.modo = k.modo; });
        } else if constexpr (std::is_same_v<T, C::Clipping>) {
          return poner(l, k.id, [&](Capa& c) { c.clipping = k.clipping; });
        } else if constexpr (std::is_same_v<T, C::PonerMascara>) {
          return poner(l, k.id, [&](Capa& c) { c.mascara = k.mascara; });
        } else if constexpr (std::is_same_v<T, C::QuitarMascara>) {
          return poner(l, k.id, [&](Capa& c) { c.mascara.reset(); });
        } else if constexpr (std::is_same_v<T, C::Agrupar>) {
          if (!l.agrupar_con_id(k.ids, k.nombre, k.id)) return std::unexpected(ErrorComando::AgruparSinCapas{});
          return {};
        } else if constexpr (std::is_same_v<T, C::Duplicar>) {
          if (!l.duplicar_con_id(k.id, k.nuevo_id)) return falta(k.id);
          return {};
        } else if constexpr (std::is_same_v<T, C::Ajustar>) {
          return en_capa(l, k.id, [&](Capa& c) -> Resultado {
            // Changes the operation only of a layer that is already an adjustment. Turning a layer
            // into another class is the work of CambiarClase, which replaces the whole class
            // unconditionally.
            auto* aj = std::get_if<ClaseCapa::Ajuste>(&c.clase);
            if (!aj) return std::unexpected(ErrorComando::NoEsAjuste{k.id});
            aj->op = *k.op;
            return {};
          });
        } else if constexpr (std::is_same_v<T, C::ReemplazarContenido>) {
          return poner(l, k.id, [&](Capa& c) { c.hash = k.hash; });
        } else if constexpr (std::is_same_v<T, C::CambiarClase>) {
          return poner(l, k.id, [&](Capa& c) { c.clase = *k.clase; });
        } else if constexpr (std::is_same_v<T, C::InsertarCapa>) {
          // An index past the end appends: with 3 layers, an `indice` of 10 becomes 3.
          const std::size_t i = std::min(k.indice, l.capas.size());
          l.capas.insert(l.capas.begin() + static_cast<std::ptrdiff_t>(i), *k.capa);
          return {};
        } else if constexpr (std::is_same_v<T, C::CambiarOrigen>) {
          return poner(l, k.id, [&](Capa& c) { c.origen = *k.origen; });
        } else {
          // A new command without a branch of its own fails to compile here instead of being taken
          // for a resize.
          static_assert(std::is_same_v<T, C::RedimensionarLienzo>);
          // Sets the canvas size alone; no layer is touched.
          l.ancho = k.ancho;
          l.alto = k.alto;
          return {};
        }
      },
      static_cast<const Carga::variant&>(carga));
}

namespace {

// Ids are random, so their leading bytes are already well spread and serve as the hash directly.
// The copy avoids reading the byte array through a misaligned pointer.
struct HashId {
  std::size_t operator()(const Id& id) const noexcept {
    std::size_t v;
    std::memcpy(&v, id.data(), sizeof v);
    return v;
  }
};

}  // namespace

// Ends as if EliminarCapa had run for each id in order, with one difference: all ids are checked
// before the canvas changes, so a failure leaves it untouched instead of half done.
Resultado eliminar_capas(Lienzo& l, std::span<const Id> ids) {
  if (ids.empty()) return {};
  // Deleting an id takes every layer bearing it, so the first layer with an id the stack still
  // has is the first one it had.
  std::unordered_map<Id, std::size_t, HashId> primera;
  // Counted once however many ids there are: 10 single-layer ids out of 100 layers add 200 here,
  // against 1910 when deleted one at a time.
  recorridas += 2 * l.capas.size();  // the ids indexed, then the layers kept
  for (std::size_t i = 0; i < l.capas.size(); ++i) primera.try_emplace(l.capas[i].id, i);
  // Each delete moves the children of its id to that layer's parent of the moment: the parent a
  // deleted id hands on, followed to one that no delete moved (compressed as it is followed).
  std::unordered_map<Id, std::optional<Id>, HashId> pasa_a;
  std::vector<Id> camino;
  // Gives the parent a layer would have after the deletions handled so far. With A in B and B in a
  // top-level C, deleting B and then C leaves the links B to C and C to none, so A's parent B
  // resolves to none.
  const auto actual = [&](std::optional<Id> p) {
    camino.clear();
    for (auto it = p ? pasa_a.find(*p) : pasa_a.end(); it != pasa_a.end(); it = p ? pasa_a.find(*p) : pasa_a.end()) {
      camino.push_back(*p);
      p = it->second;
    }
    // Points every id passed on the way straight at the end, so long chains of deleted groups
    // aren't walked again in full.
    for (const Id& c : camino) pasa_a[c] = p;
    return p;
  };
  std::unordered_set<Id, HashId> borradas;
  for (const Id& id : ids) {
    const auto it = primera.find(id);
    // A repeated id fails just as a second single deletion would, its layer being gone by then.
    if (it == primera.end() || borradas.contains(id)) return falta(id);
    borradas.insert(id);
    const std::optional<Id> abuelo = actual(l.capas[it->second].padre);
    // A layer that is its own parent leaves its children where they are.
    if (!(abuelo && *abuelo == id)) pasa_a.emplace(id, abuelo);
  }
  // From here on the layers are moved out of the old stack, so every check has to come before
  // this. The survivors keep their order.
  std::vector<Capa> quedan;
  quedan.reserve(l.capas.size());
  for (Capa& c : l.capas) {
    if (borradas.contains(c.id)) continue;
    c.padre = actual(c.padre);
    quedan.push_back(std::move(c));
  }
  l.capas = std::move(quedan);
  return {};
}

std::uint64_t capas_recorridas_al_borrar() { return recorridas; }

}  // namespace comando
}  // namespace morvex_core
