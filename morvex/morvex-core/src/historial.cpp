/*
 * Keeps an undo history as a base canvas plus a log of commands, and gets any past state by
 * replaying commands on a copy of the base. Registro applies and logs commands; Pasos groups
 * ranges of that log into a tree of steps, with cursor at the current one. mandar and eliminar
 * open a pending range, and cerrar turns it into a step or merges it into the last. Undo, redo and
 * jumps close what is pending, move the cursor and return the replayed canvas. Old steps are
 * folded into the base to keep to the limit.
 */
#include "morvex_core/historial.hpp"

#include <algorithm>

namespace morvex_core {

void Registro::anotar(Comando c) { comandos.push_back(std::move(c)); }

std::expected<void, ErrorComando> Registro::aplicar_y_anotar(Lienzo& vivo, Comando c) {
  // Applied before it is logged, so a command that fails does not enter the log and cannot break a
  // later replay.
  auto r = comando::aplicar(vivo, c.carga);
  if (!r) return r;
  comandos.push_back(std::move(c));
  return {};
}

// Removes the layers together but logs one deletion per layer; reaplicar gathers such a run into a
// single pass again.
std::expected<void, ErrorComando> Registro::eliminar_y_anotar(Lienzo& vivo, std::span<const Id> ids) {
  auto r = comando::eliminar_capas(vivo, ids);
  if (!r) return r;
  for (const Id& id : ids) comandos.push_back(Comando::nuevo(Carga::EliminarCapa{id}));
  return {};
}

namespace {

// Applies the commands in turn, stopping at the first that fails; a run of deletions (a
// flatten's) goes in one pass over the stack, not one pass each.
std::expected<void, ErrorComando> reaplicar(Lienzo& l, std::span<const Comando> comandos) {
  const auto borra = [&](std::size_t i) {
    return i < comandos.size() && std::holds_alternative<Carga::EliminarCapa>(comandos[i].carga);
  };
  std::vector<Id> ids;
  for (std::size_t i = 0; i < comandos.size();) {
    // borra checks the bounds, so asking about i + 1 at the end is allowed. A lone deletion takes
    // the ordinary route below.
    if (borra(i) && borra(i + 1)) {
      ids.clear();
      for (; borra(i); ++i) ids.push_back(std::get<Carga::EliminarCapa>(comandos[i].carga).id);
      if (auto r = comando::eliminar_capas(l, ids); !r) return r;
      continue;
    }
    if (auto r = comando::aplicar(l, comandos[i].carga); !r) return r;
    ++i;
  }
  return {};
}

}  // namespace

// Replays the first n commands on a copy of the base; an n beyond the log means all of it. If a
// command fails, its error is returned and the partly built canvas is dropped.
std::expected<Lienzo, ErrorComando> Registro::reproducir_hasta(std::size_t n) const {
  Lienzo l = base;
  auto r = reaplicar(l, std::span(comandos).first(std::min(n, comandos.size())));
  if (!r) return std::unexpected(r.error());
  return l;
}

std::expected<Lienzo, ErrorComando> Registro::reproducir() const { return reproducir_hasta(comandos.size()); }

// Lists the digests of the base and of every layer, mask and content that the log brings in. The
// same digest can appear more than once.
std::vector<Digest> Registro::hashes_alcanzables() const {
  std::vector<Digest> out = base.hashes();
  auto de_capa = [&](const Capa& c) {
    out.push_back(c.hash);
    if (c.mascara) out.push_back(*c.mascara);
  };
  for (const auto& c : comandos) {
    if (auto* a = std::get_if<Carga::AgregarCapa>(&c.carga)) de_capa(*a->capa);
    else if (auto* i = std::get_if<Carga::InsertarCapa>(&c.carga)) de_capa(*i->capa);
    else if (auto* m = std::get_if<Carga::PonerMascara>(&c.carga)) out.push_back(m->mascara);
    else if (auto* r = std::get_if<Carga::ReemplazarContenido>(&c.carga)) out.push_back(r->hash);
  }
  return out;
}

// Like hashes_alcanzables, but leaves out content and masks that a later command of the same step
// replaces. Steps are replayed whole, so such a buffer does not show in any step's final state:
// three replacements of one layer's content within a step leave just the last digest.
std::vector<Digest> Pasos::hashes_en_pasos() const {
  const std::size_t n = registro.comandos.size();
  // Each command's step, as the end of its range; commands of no known step keep their hashes.
  constexpr std::size_t kSinPaso = static_cast<std::size_t>(-1);
  std::vector<std::size_t> fin(n, kSinPaso);
  for (const Paso& p : pasos)
    if (p.desde < p.hasta && p.hasta <= n) std::fill(fin.begin() + std::ptrdiff_t(p.desde), fin.begin() + std::ptrdiff_t(p.hasta), p.hasta);
  // The pending range counts as one more step, ending at the end of the log.
  if (abierto && *abierto < n) std::fill(fin.begin() + std::ptrdiff_t(*abierto), fin.end(), n);
  std::vector<bool> tapado(n, false);
  // Walking back: the layers whose content or mask a later command of the same step sets again.
  std::vector<Id> contenido, mascara;
  std::size_t paso = kSinPaso;
  for (std::size_t i = n; i-- > 0;) {
    // What was seen in one step must not hide buffers of another, since undo can stop between the
    // two.
    if (fin[i] != paso || fin[i] == kSinPaso) {
      contenido.clear();
      mascara.clear();
      paso = fin[i];
    }
    if (paso == kSinPaso) continue;
    const auto& c = registro.comandos[i].carga;
    // Walking backwards, the first command met for a layer is the one that lasts, and the ones met
    // after it are covered.
    const auto marca = [&](std::vector<Id>& ids, const Id& id) {
      if (std::find(ids.begin(), ids.end(), id) != ids.end())
        tapado[i] = true;
      else
        ids.push_back(id);
    };
    if (const auto* r = std::get_if<Carga::ReemplazarContenido>(&c))
      marca(contenido, r->id);
    else if (const auto* k = std::get_if<Carga::PonerMascara>(&c))
      marca(mascara, k->id);
    else if (!std::holds_alternative<Carga::CambiarOrigen>(c) && !std::holds_alternative<Carga::Visibilidad>(c) &&
             !std::holds_alternative<Carga::Opacidad>(c) && !std::holds_alternative<Carga::Mezcla>(c) &&
             !std::holds_alternative<Carga::Renombrar>(c)) {
      // Anything else may copy a buffer to another layer (a duplicate, a group) or bring one back.
      contenido.clear();
      mascara.clear();
    }
  }
  std::vector<Digest> out = registro.base.hashes();
  auto de_capa = [&](const Capa& c) {
    out.push_back(c.hash);
    if (c.mascara) out.push_back(*c.mascara);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = registro.comandos[i].carga;
    if (auto* a = std::get_if<Carga::AgregarCapa>(&c)) de_capa(*a->capa);
    else if (auto* ins = std::get_if<Carga::InsertarCapa>(&c)) de_capa(*ins->capa);
    else if (tapado[i]) continue;
    else if (auto* m = std::get_if<Carga::PonerMascara>(&c)) out.push_back(m->mascara);
    else if (auto* r = std::get_if<Carga::ReemplazarContenido>(&c)) out.push_back(r->hash);
  }
  return out;
}

// The history starts with a root step of no commands, which stands for the base itself. A limit of
// 0 becomes 1 because the root has to stay.
Pasos Pasos::nuevo(Lienzo base, std::size_t limite) {
  Pasos p;
  p.registro.base = std::move(base);
  p.pasos.push_back(Paso{});
  p.limite = limite == 0 ? 1 : limite;
  return p;
}

std::expected<void, ErrorComando> Pasos::mandar(Lienzo& vivo, Comando c) {
  // Remembers the log position before the first command, so the step will cover everything from
  // there on.
  if (!abierto) abierto = registro.comandos.size();
  return registro.aplicar_y_anotar(vivo, std::move(c));
}

std::expected<void, ErrorComando> Pasos::eliminar(Lienzo& vivo, std::span<const Id> ids) {
  if (!abierto) abierto = registro.comandos.size();
  return registro.eliminar_y_anotar(vivo, ids);
}

namespace {

// Drops every subtree of the root but the one the cursor lies in: their steps, and their
// commands from the log, the other steps' indices and log ranges moved down to match. False
// (nothing changed) when the cursor is the root or the tree is not well formed.
bool podar_ramas_de_la_raiz(Pasos& h) {
  const std::vector<std::size_t> ruta = Pasos::camino(h.pasos, h.cursor);
  const std::size_t n = h.pasos.size();
  // ruta[1] is the child of the root whose subtree stays; it exists only if the cursor is below
  // the root.
  if (ruta.size() < 2 || ruta[0] != 0 || h.cursor >= n) return false;
  // The steps of the other subtrees: a step goes with its parent (parents come first).
  std::vector<bool> fuera(n, false);
  for (std::size_t i = 1; i < n; ++i) {
    const auto& padre = h.pasos[i].padre;
    if (!padre || *padre >= i) return false;
    // Parents come before their children, so the parent's answer is already known and passes down
    // to the whole subtree.
    fuera[i] = *padre == 0 ? i != ruta[1] : fuera[*padre];
  }
  // Each step owns its log range; the commands of the steps that go leave the log.
  const std::size_t total = h.registro.comandos.size();
  std::vector<bool> borrar(total, false);
  for (std::size_t i = 1; i < n; ++i) {
    const Paso& p = h.pasos[i];
    if (p.desde > p.hasta || p.hasta > total) return false;
    if (fuera[i]) std::fill(borrar.begin() + std::ptrdiff_t(p.desde), borrar.begin() + std::ptrdiff_t(p.hasta), true);
  }
  // If commands 2 and 3 of 6 go, this holds 0, 0, 0, 1, 2, 2, 2, and a step covering 4 to 6 moves
  // to 2 to 4.
  std::vector<std::size_t> antes(total + 1, 0);  // commands removed before each position
  for (std::size_t k = 0; k < total; ++k) antes[k + 1] = antes[k] + (borrar[k] ? 1 : 0);
  // The history is changed from here on, so every check that can return false has to stay above
  // this point.
  std::vector<Comando> quedan;
  quedan.reserve(total - antes[total]);
  for (std::size_t k = 0; k < total; ++k)
    if (!borrar[k]) quedan.push_back(std::move(h.registro.comandos[k]));
  h.registro.comandos = std::move(quedan);
  // The kept steps in their order, renumbered.
  std::vector<std::size_t> nuevo(n, 0);
  std::vector<Paso> pasos;
  for (std::size_t i = 0; i < n; ++i) {
    if (fuera[i]) continue;
    nuevo[i] = pasos.size();
    pasos.push_back(std::move(h.pasos[i]));
  }
  for (Paso& p : pasos) {
    // A kept step has a kept parent, so its new number is valid.
    if (p.padre) p.padre = nuevo[*p.padre];
    std::erase_if(p.hijos, [&](std::size_t c) { return c >= n || fuera[c]; });
    for (auto& c : p.hijos) c = nuevo[c];
    if (p.recordado) p.recordado = *p.recordado < n && !fuera[*p.recordado] ? std::optional(nuevo[*p.recordado]) : std::nullopt;
    p.desde -= antes[p.desde];
    p.hasta -= antes[p.hasta];
  }
  h.pasos = std::move(pasos);
  h.cursor = nuevo[h.cursor];
  if (h.abierto) h.abierto = *h.abierto - antes[std::min(*h.abierto, total)];
  return true;
}

}  // namespace

void Pasos::cerrar(std::optional<ClaveFusion> clave) { cerrar_y_plegar(std::move(clave)); }

// Turns the pending commands into a step, or extends the current one, and returns how many old
// steps were folded into the base. With nothing pending the new step is empty.
std::size_t Pasos::cerrar_y_plegar(std::optional<ClaveFusion> clave) {
  const std::size_t n = registro.comandos.size();
  const std::size_t desde = abierto.value_or(n);
  abierto.reset();
  std::size_t plegados = 0;

  // Merges when the key equals that of the previous close, the current step is a leaf other than
  // the root, and its range ends exactly where the pending one begins. A step covering 3 to 5
  // followed by commands 5 to 7 then covers 3 to 7. Undo, redo and jumps clear ultima_clave, so an
  // edit after them starts a new step.
  const bool fusion = ultima_clave && clave && *ultima_clave == *clave && cursor < pasos.size() && cursor != 0 &&
                      pasos[cursor].hijos.empty() && pasos[cursor].hasta == desde;
  if (fusion) {
    pasos[cursor].hasta = n;
  } else {
    Paso nuevo;
    nuevo.padre = cursor;
    nuevo.desde = desde;
    nuevo.hasta = n;
    nuevo.clave = clave;
    const std::size_t idx = pasos.size();
    pasos.push_back(std::move(nuevo));
    if (cursor < idx) {
      pasos[cursor].hijos.push_back(idx);
      pasos[cursor].recordado = idx;
    }
    cursor = idx;

    // The history keeps at most `limite` steps: the oldest action folds into the base, and where
    // the root branches, the branches the current step does not descend from go first (their
    // commands and the buffers only they reach with them), so no history outgrows the bound.
    for (bool primera = true; pasos.size() > limite && (primera || cursor != 0); primera = false) {
      if (pasos[0].hijos.size() > 1) {
        if (!podar_ramas_de_la_raiz(*this)) break;
        continue;  // the bound is asked again before anything folds
      }
      const Paso& raiz = pasos[0];
      // Folding cuts commands off the front of the log, so the root's only child must be step 1
      // and its range must begin at 0.
      if (raiz.hijos.size() != 1 || raiz.hijos[0] != 1 || pasos.size() < 2 || pasos[1].desde != 0) break;
      const std::size_t w = pasos[1].hasta;
      // The new base has to be built before its commands are erased. If the replay fails, the
      // history stays longer than the limit.
      auto base = registro.reproducir_hasta(w);
      if (!base) break;
      registro.base = std::move(*base);
      registro.comandos.erase(registro.comandos.begin(),
                              registro.comandos.begin() + static_cast<std::ptrdiff_t>(std::min(w, registro.comandos.size())));
      pasos.erase(pasos.begin());
      // Lowers an index or log position without going below zero. With w = 4, a range of 4 to 7
      // becomes 0 to 3, and step 3 becomes step 2.
      auto baja = [](std::size_t v, std::size_t d) { return v >= d ? v - d : 0; };
      for (auto& p : pasos) {
        if (p.padre) p.padre = *p.padre == 0 ? std::nullopt : std::optional<std::size_t>(*p.padre - 1);
        for (auto& h : p.hijos) h = baja(h, 1);
        if (p.recordado) p.recordado = baja(*p.recordado, 1);
        p.desde = baja(p.desde, w);
        p.hasta = baja(p.hasta, w);
      }
      pasos[0].padre.reset();
      // The former step 1 is now the root, and its commands are part of the base, so its range
      // must be empty or they would run twice.
      pasos[0].desde = pasos[0].hasta = 0;
      cursor = baja(cursor, 1);
      ++plegados;
    }
  }
  ultima_clave = std::move(clave);
  return plegados;
}

// The check matters: closing with nothing pending would add an empty step on every undo.
std::size_t Pasos::cerrar_abierto() { return abierto ? cerrar_y_plegar(std::nullopt) : 0; }

// Moves to a child of the current step and notes it as the one to redo. Callers have already
// checked that destino is a child.
std::optional<Lienzo> Pasos::entrar(std::size_t destino) {
  pasos[cursor].recordado = destino;
  cursor = destino;
  ultima_clave.reset();
  return reproducir_paso(destino);
}

// Moves the cursor to the parent and deletes nothing: the step left behind stays in the tree,
// remembered for redo. At the root there is no parent and the result is empty.
std::optional<Lienzo> Pasos::deshacer() {
  cerrar_abierto();
  if (cursor >= pasos.size() || !pasos[cursor].padre) return std::nullopt;
  const std::size_t p = *pasos[cursor].padre;
  if (p >= pasos.size()) return std::nullopt;
  pasos[p].recordado = cursor;
  cursor = p;
  ultima_clave.reset();
  return reproducir_paso(p);
}

std::optional<Lienzo> Pasos::rehacer() {
  // If something was pending, closing it makes a new leaf the current step, so there is nothing to
  // redo and the result is empty.
  cerrar_abierto();
  if (cursor >= pasos.size()) return std::nullopt;
  const Paso& c = pasos[cursor];
  std::size_t destino;
  // Redo goes back to the child last visited if it is still there, and otherwise to the newest
  // one.
  if (c.recordado && std::find(c.hijos.begin(), c.hijos.end(), *c.recordado) != c.hijos.end())
    destino = *c.recordado;
  else if (!c.hijos.empty())
    destino = c.hijos.back();
  else
    return std::nullopt;
  return entrar(destino);
}

std::optional<Lienzo> Pasos::rehacer_por(std::size_t hijo) {
  const std::size_t plegados = cerrar_abierto();
  if (hijo < plegados) return std::nullopt;
  hijo -= plegados;
  if (cursor >= pasos.size()) return std::nullopt;
  const auto& h = pasos[cursor].hijos;
  if (std::find(h.begin(), h.end(), hijo) == h.end()) return std::nullopt;
  return entrar(hijo);
}

std::optional<Lienzo> Pasos::ir_a(std::size_t indice) {
  // Closing may fold old steps and shift every index down; a step folded into the base is gone.
  const std::size_t plegados = cerrar_abierto();
  if (indice < plegados) return std::nullopt;
  indice -= plegados;
  if (indice >= pasos.size()) return std::nullopt;
  const auto ruta = camino(pasos, indice);
  // Marks the whole path, so that redoing step by step from any ancestor leads back to the chosen
  // step.
  for (std::size_t i = 0; i + 1 < ruta.size(); ++i) pasos[ruta[i]].recordado = ruta[i + 1];
  cursor = indice;
  ultima_clave.reset();
  return reproducir_paso(indice);
}

// Lists the steps from the root down to s by following parents and reversing. The length check
// ends the walk if the parents form a loop, and an index out of range gives an empty path.
std::vector<std::size_t> Pasos::camino(const std::vector<Paso>& pasos, std::size_t s) {
  std::vector<std::size_t> ruta;
  std::optional<std::size_t> actual = s;
  while (actual && *actual < pasos.size() && ruta.size() < pasos.size() + 1) {
    ruta.push_back(*actual);
    actual = pasos[*actual].padre;
  }
  std::reverse(ruta.begin(), ruta.end());
  return ruta;
}

std::optional<Lienzo> Pasos::reproducir_paso(std::size_t s) const {
  if (s >= pasos.size()) return std::nullopt;
  Lienzo l = registro.base;
  // Runs just the ranges of the steps on the path, skipping sibling branches that lie between them
  // in the log. With steps 1 (commands 0 to 2) and 2 (2 to 5) both under the root, replaying step
  // 2 runs commands 2 to 5 alone.
  for (std::size_t i : camino(pasos, s)) {
    const Paso& p = pasos[i];
    if (p.hasta < p.desde || p.hasta > registro.comandos.size()) return std::nullopt;
    if (!reaplicar(l, std::span(registro.comandos).subspan(p.desde, p.hasta - p.desde))) return std::nullopt;
  }
  return l;
}

std::optional<Lienzo> Pasos::reproducir_al_cursor() const { return reproducir_paso(cursor); }

std::vector<std::size_t> Pasos::ramas() const {
  if (cursor >= pasos.size()) return {};
  return pasos[cursor].hijos;
}

std::vector<NodoPaso> Pasos::nodos() const {
  std::vector<NodoPaso> out;
  out.reserve(pasos.size());
  for (std::size_t i = 0; i < pasos.size(); ++i) {
    const Paso& p = pasos[i];
    NodoPaso n;
    n.indice = i;
    n.padre = p.padre;
    n.hijos = p.hijos;
    // A range whose end lies before its start counts as zero, since the unsigned subtraction would
    // wrap round.
    n.comandos = p.hasta >= p.desde ? p.hasta - p.desde : 0;
    if (p.clave) n.clave = p.clave->texto;
    out.push_back(std::move(n));
  }
  return out;
}

// Starts over from a new base with a single root step, keeping the configured limit.
void Pasos::reiniciar(Lienzo base) {
  registro = Registro{std::move(base), {}};
  pasos.assign(1, Paso{});
  cursor = 0;
  abierto.reset();
  ultima_clave.reset();
  if (limite == 0) limite = 1;
}

}  // namespace morvex_core
