// The accessibility tree of the main mounted tree, built in one pass per push.
#include "a11y.hpp"

#include <algorithm>
#include <cmath>

#include "quandor_compositor/accesible.hpp"
#include "quandor_ui/accessibility.hpp"

namespace quandor_ui::a11y {

namespace pa = platform::a11y;
using quandor_compositor::SemanticsSpec;
using quandor_compositor::Tri;

std::pair<bool, std::size_t> mounted_idx_for(std::uint64_t id) {
  if (id < kMountedBase || id >= kBaseItems) return {false, 0};
  return {true, std::size_t(id - kMountedBase)};
}

bool es_campo(bool role_present, Role role) {
  return role_present && (role == Role::TextInput || role == Role::MultilineTextInput);
}

pa::Rol role_of(Role role) {
  const auto r = unsigned(role);
  if (r >= unsigned(Role::Generic)) return pa::Rol::GenericContainer;
  return pa::Rol(r + unsigned(pa::Rol::Button));
}

void apply_semantics(pa::Nodo& node, const SemanticsSpec& sem) {
  if (sem.label) node.label = *sem.label;
  if (sem.description) node.description = *sem.description;
  if (sem.value) node.value = *sem.value;
  if (sem.checked != Tri::Unset) node.toggled = sem.checked == Tri::True;
  else if (sem.pressed != Tri::Unset) node.toggled = sem.pressed == Tri::True;
  if (sem.expanded != Tri::Unset) node.expanded = sem.expanded == Tri::True;
  if (sem.disabled == Tri::True) node.disabled = true;
  if (sem.read_only == Tri::True) node.read_only = true;
  if (sem.required == Tri::True) node.required = true;
}

std::vector<bool> reachable(const ArbolAccesible& tree) {
  const std::size_t n = tree.nodos.size();
  std::vector<bool> r(n, false);
  if (n == 0) return r;
  r[0] = true;
  for (std::size_t k = 0; k < n; ++k) {
    if (!r[k]) continue;
    for (std::uint32_t c : tree.nodos[k].hijos)
      if (c > k && c < n) r[c] = true;
  }
  return r;
}

std::pair<bool, std::optional<std::uint64_t>> injertar_externo(std::vector<pa::Nodo>& out, std::size_t carrier,
                                                               const ArbolAccesible& tree, float cx, float cy,
                                                               bool has_scroll_handler, pa::Almacen* almacen) {
  const std::size_t n = tree.nodos.size();
  const auto reach = reachable(tree);
  const auto texto = [&](const std::optional<std::string>& s) -> pa::Texto {
    if (!s) return {};
    return almacen ? almacen->texto(*s) : pa::Texto(*s);
  };
  for (std::size_t k = 0; k < n; ++k) {
    if (!reach[k]) continue;
    const auto& it = tree.nodos[k];
    pa::Nodo& rec = out.emplace_back();
    rec.id = item_id_for(carrier, k);
    rec.bounds = pa::Bounds{double(cx + it.x), double(cy + it.y), double(cx + it.x + it.w), double(cy + it.y + it.h)};
    rec.label = texto(it.etiqueta);
    rec.description = texto(it.descripcion);
    rec.value = texto(it.valor);
    rec.rol = it.rol ? role_of(*it.rol) : pa::Rol::GenericContainer;
    rec.toggled = it.marcado;
    rec.expanded = it.expandido;
    rec.disabled = it.deshabilitado;
    rec.read_only = it.solo_lectura;
    rec.required = it.requerido;
    if (it.pulsable) rec.add_action(pa::Accion::Click);
    if (it.enfocable || es_campo(it.rol.has_value(), it.rol.value_or(Role::Generic))) rec.add_action(pa::Accion::Focus);
    if (it.pulsable && it.expandido == true) rec.add_action(pa::Accion::Collapse);
    if (it.pulsable && it.expandido == false) rec.add_action(pa::Accion::Expand);
    if (has_scroll_handler) rec.add_action(pa::Accion::ScrollIntoView);
    if (!almacen) {
      for (std::uint32_t c : it.hijos)
        if (c > k && c < n) rec.children.push_back(item_id_for(carrier, c));
      continue;
    }
    std::uint32_t how_many = 0;
    for (std::uint32_t c : it.hijos) how_many += (c > k && c < n) ? 1u : 0u;
    std::uint64_t* h = almacen->hijos(how_many);
    std::uint32_t m = 0;
    for (std::uint32_t c : it.hijos)
      if (c > k && c < n) h[m++] = item_id_for(carrier, c);
    rec.children = pa::Hijos::vista(h, how_many);
  }
  if (tree.foco && *tree.foco < n && reach[*tree.foco]) return {true, item_id_for(carrier, *tree.foco)};
  return {false, std::nullopt};
}

namespace {

bool is_hidden(const MountedNode& n) { return n.semantics && n.semantics->hidden == Tri::True; }
bool flat(const MountedNode& n) { return !n.semantics || n.semantics->role == Role::Generic; }
bool pulsable(const MountedNode& n) { return n.on_click.has_value() || n.raro().on_click_at != nullptr; }

struct Borrador {
  std::vector<std::uint32_t> previous;
  std::vector<std::size_t> fin;
  std::vector<std::uint8_t> marks;
  std::vector<std::optional<quandor_layout::Rect>> cajas;
};

// What the walk asks of every node, read once: a node's rarely set fields live apart and
// reading them again per child and per ancestor costs a cache miss each time.
enum : std::uint8_t { kPressable = 1, kHidden = 2, kGraft = 4, kEmitted = 8, kFocus = 16 };

// The rare records lie wherever they were allocated: their lines are asked for a few nodes
// ahead, so that the misses overlap instead of coming one after the other.
constexpr std::size_t kLead = 8;

// The first walk, into the small arrays: previous[k], the plain clickable nodes before node k;
// fin[k], node k's end within the list; its marks; and the boxes of the nodes the second walk
// publishes (it skips hidden subtrees whole). Returns how many grafted items there are.
std::size_t read_marks(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                       Borrador& draft) {
  const std::size_t total = nodes.size();
  auto& [previous, fin, marks, cajas] = draft;
  previous.assign(total + 1, 0);
  fin.resize(total);
  marks.resize(total);
  cajas.assign(total, std::nullopt);
  std::size_t grafted = 0, skip_to = 0;
  for (std::size_t k = 0; k < total; ++k) {
    if (k + kLead < total) {
      const auto& r = nodes[k + kLead].raro();
      __builtin_prefetch(&r.on_click_at);
      __builtin_prefetch(&r.accessible_subtree);
      __builtin_prefetch(&r.focus_key);
    }
    const MountedNode& n = nodes[k];
    const auto& raro = n.raro();
    const bool click = n.on_click.has_value() || raro.on_click_at != nullptr;
    const bool graft = raro.accessible_subtree && !raro.accessible_subtree->nodos.empty();
    previous[k + 1] = previous[k] + ((click && flat(n)) ? 1u : 0u);
    fin[k] = std::min(n.subtree_end, total);
    marks[k] = std::uint8_t((click ? kPressable : 0) | (is_hidden(n) ? kHidden : 0) | (graft ? kGraft : 0) |
                             (raro.focus_key ? kFocus : 0));
    if (graft) grafted += raro.accessible_subtree->nodos.size();
    if (k < skip_to) continue;
    if (marks[k] & kHidden) skip_to = std::max(fin[k], k + 1);
    else cajas[k] = layout.get(n.layout_id);
  }
  return grafted;
}

// The window at the root; its one child is the first mounted node, unless that is hidden.
void publish_root(pa::TreeUpdate& u, const std::vector<MountedNode>& nodes, const std::string& title,
                  pa::Almacen& almacen) {
  pa::Nodo& raiz = u.nodes.emplace_back();
  raiz.id = kRoot;
  raiz.rol = pa::Rol::Window;
  raiz.label = almacen.texto(title);
  if (!nodes.empty() && !is_hidden(nodes[0])) {
    std::uint64_t* h = almacen.hijos(1);
    h[0] = node_id_for(0);
    raiz.children = pa::Hijos::vista(h, 1);
  }
}

// The label: the semantic one, else the node's text, else (with semantics) its tooltip.
const std::string* label_of(const MountedNode& n, const SemanticsSpec* sem) {
  if (sem && sem->label) return &*sem->label;
  if (n.text) return &n.text->text;
  if (sem && n.raro().tooltip) return &*n.raro().tooltip;
  return nullptr;
}

void apply_semantics_stored(pa::Nodo& rec, const SemanticsSpec& sem, pa::Almacen& almacen) {
  if (sem.description) rec.description = almacen.texto(*sem.description);
  if (sem.value) rec.value = almacen.texto(*sem.value);
  if (sem.checked != Tri::Unset) rec.toggled = sem.checked == Tri::True;
  else if (sem.pressed != Tri::Unset) rec.toggled = sem.pressed == Tri::True;
  if (sem.expanded != Tri::Unset) rec.expanded = sem.expanded == Tri::True;
  if (sem.disabled == Tri::True) rec.disabled = true;
  if (sem.read_only == Tri::True) rec.read_only = true;
  if (sem.required == Tri::True) rec.required = true;
}

// The record of published node i: its role, box, texts, actions and children (the grafted
// tree's first item last).
void fill_node(pa::Nodo& rec, const MountedNode& n, std::size_t i, const Borrador& draft, pa::Almacen& almacen) {
  const auto& [previous, fin, marks, cajas] = draft;
  const SemanticsSpec* sem = n.semantics ? &*n.semantics : nullptr;
  const bool graft = marks[i] & kGraft;
  const auto& box = cajas[i];
  const std::size_t until = fin[i];
  std::size_t hijos = 0;
  for (std::size_t j = i + 1; j < until; j = std::max(fin[j], j + 1))
    if (!(marks[j] & kHidden)) ++hijos;
  rec.id = node_id_for(i);
  rec.rol = sem ? role_of(sem->role) : pa::Rol::GenericContainer;
  if (box) rec.bounds = pa::Bounds{box->x, box->y, double(box->x) + box->w, double(box->y) + box->h};
  if (const std::string* etiqueta = label_of(n, sem)) rec.label = almacen.texto(*etiqueta);
  if (sem) apply_semantics_stored(rec, *sem, almacen);
  if (marks[i] & kFocus) rec.add_action(pa::Accion::Focus);
  // Its own handler, or (with a role) exactly one plain clickable descendant.
  const bool click = (marks[i] & kPressable) || (!flat(n) && until > i + 1 && previous[until] - previous[i + 1] == 1);
  if (click) {
    rec.add_action(pa::Accion::Click);
    if (sem && sem->expanded == Tri::True) rec.add_action(pa::Accion::Collapse);
    if (sem && sem->expanded == Tri::False) rec.add_action(pa::Accion::Expand);
  }
  const std::size_t how_many = hijos + (graft ? 1 : 0);
  if (how_many == 0) return;
  std::uint64_t* h = almacen.hijos(how_many);
  std::size_t m = 0;
  for (std::size_t j = i + 1; j < until; j = std::max(fin[j], j + 1))
    if (!(marks[j] & kHidden)) h[m++] = node_id_for(j);
  if (graft) h[m++] = item_id_for(i, 0);
  rec.children = pa::Hijos::vista(h, std::uint32_t(how_many));
}

// What the second walk finds for the focus: the first node marked focused, and the first
// grafted tree whose focus is reachable (its item id, its carrier).
struct FocusFound {
  std::optional<std::size_t> candidate;
  std::optional<std::pair<std::uint64_t, std::size_t>> graft_focus;
};

// The second walk: every node outside hidden subtrees published in list order, a carrier's
// grafted items before it.
FocusFound publish_nodes(pa::TreeUpdate& u, const std::vector<MountedNode>& nodes, std::optional<std::size_t> focus,
                         Borrador& draft, pa::Almacen& almacen) {
  const std::size_t total = nodes.size();
  FocusFound found;
  std::size_t i = 0;
  while (i < total) {
    if (i + kLead < total) {
      const MountedNode& m = nodes[i + kLead];
      if (m.semantics) __builtin_prefetch(&*m.semantics);
      if (m.text) __builtin_prefetch(&m.text->text);
    }
    const MountedNode& n = nodes[i];
    if (draft.marks[i] & kHidden) {
      i = std::max(draft.fin[i], i + 1);
      continue;
    }
    if (!focus && !found.candidate && n.semantics && n.semantics->focused == Tri::True) found.candidate = i;
    if (!(draft.marks[i] & kGraft)) {
      fill_node(u.nodes.emplace_back(), n, i, draft, almacen);
    } else {
      pa::Nodo rec;
      fill_node(rec, n, i, draft, almacen);
      const auto& box = draft.cajas[i];
      const float cx = box ? box->x : 0.0f, cy = box ? box->y : 0.0f;
      const auto& raro = n.raro();
      const auto r = injertar_externo(u.nodes, i, *raro.accessible_subtree, cx, cy, raro.on_scroll_into_view != nullptr,
                                      &almacen);
      if (r.first && !found.graft_focus) found.graft_focus = std::make_pair(*r.second, i);
      u.nodes.push_back(std::move(rec));
    }
    draft.marks[i] |= kEmitted;
    ++i;
  }
  return found;
}

// The focus asked for, else the node marked focused; a grafted focus wins when it is inside
// that node or nothing else is focused. A focus on a node that was not published (hidden)
// would name a node the tree lacks.
std::uint64_t focus_id(std::optional<std::size_t> focus, const FocusFound& found, const Borrador& draft,
                       std::size_t total) {
  std::optional<std::size_t> chosen = focus ? focus : found.candidate;
  if (chosen && (*chosen >= total || !(draft.marks[*chosen] & kEmitted))) chosen.reset();
  if (found.graft_focus && (!chosen || *chosen == found.graft_focus->second)) return found.graft_focus->first;
  return chosen ? node_id_for(*chosen) : kRoot;
}

}  // namespace

// Two walks over the list, the first into small arrays: the click targets come from a running
// count of the plain clickable nodes, the children from the same skip walk the mounted tree's
// readers use, and no node builds more than the strings and the child list it publishes.
pa::TreeUpdate build_tree(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                          std::optional<std::size_t> focus, const std::string& title, std::uint64_t tree_id) {
  pa::TreeUpdate u;
  u.root = kRoot;
  u.tree_id = tree_id;
  // The arrays outlive the call: every frame builds a tree of about the same size.
  thread_local Borrador draft;
  const std::size_t grafted = read_marks(nodes, layout, draft);
  u.nodes.reserve(nodes.size() + 1 + grafted);
  // The texts and children lists of every node, in a few blocks instead of a string and a
  // list per node.
  auto almacen = std::make_shared<pa::Almacen>();
  publish_root(u, nodes, title, *almacen);
  const FocusFound found = publish_nodes(u, nodes, focus, draft, *almacen);
  u.focus = focus_id(focus, found, draft, nodes.size());
  u.almacen = std::move(almacen);
  return u;
}

namespace {

// The handler a click on node i reaches: its own, else (for a node with a role) the one plain
// clickable descendant, when there is exactly one.
std::optional<std::size_t> destino(const std::vector<MountedNode>& nodes, std::size_t i) {
  const MountedNode& n = nodes[i];
  if (pulsable(n)) return i;
  if (flat(n)) return std::nullopt;
  std::optional<std::size_t> found;
  const std::size_t end = std::min(n.subtree_end, nodes.size());
  for (std::size_t j = i + 1; j < end; ++j) {
    if (!flat(nodes[j]) || !pulsable(nodes[j])) continue;
    if (found) return std::nullopt;
    found = j;
  }
  return found;
}

float bound(float v, float hi) {
  if (!std::isfinite(v) || v < 0) return 0;
  return v > hi ? hi : v;
}

}  // namespace

Message accion_propia(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                      std::size_t i, std::uint32_t action) {
  if (i >= nodes.size()) return {};
  const MountedNode& n = nodes[i];
  switch (action) {
    case std::uint32_t(pa::Accion::Click): break;
    case std::uint32_t(pa::Accion::Collapse):
      if (!n.semantics || n.semantics->expanded != Tri::True) return {};
      break;
    case std::uint32_t(pa::Accion::Expand):
      if (!n.semantics || n.semantics->expanded != Tri::False) return {};
      break;
    default: return {};
  }
  const auto t = destino(nodes, i);
  if (!t) return {};
  const MountedNode& target = nodes[*t];
  if (target.raro().on_click_at) {
    const auto box = layout.get(target.layout_id);
    if (!box) return {};
    return (*target.raro().on_click_at)(box->w * 0.5f, box->h * 0.5f, box->w, box->h);
  }
  return target.on_click.clone();
}

Message action_item(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                    std::uint64_t id, std::uint32_t action) {
  if (id < kBaseItems || action >= 16) return {};
  const std::uint64_t carrier = id / kItemsPerNode - (kBaseItems / kItemsPerNode);
  const std::uint64_t item = id % kItemsPerNode;
  if (carrier >= nodes.size()) return {};
  const MountedNode& n = nodes[carrier];
  if (!n.raro().accessible_subtree || item >= n.raro().accessible_subtree->nodos.size()) return {};
  if (!reachable(*n.raro().accessible_subtree)[item]) return {};
  const auto& it = n.raro().accessible_subtree->nodos[item];
  if (action == std::uint32_t(pa::Accion::ScrollIntoView))
    return n.raro().on_scroll_into_view ? (*n.raro().on_scroll_into_view)(std::size_t(item)) : Message();
  bool ok = false;
  switch (action) {
    case std::uint32_t(pa::Accion::Click): ok = it.pulsable; break;
    case std::uint32_t(pa::Accion::Focus):
      ok = it.enfocable || es_campo(it.rol.has_value(), it.rol.value_or(Role::Generic));
      break;
    case std::uint32_t(pa::Accion::Collapse): ok = it.pulsable && it.expandido == true; break;
    case std::uint32_t(pa::Accion::Expand): ok = it.pulsable && it.expandido == false; break;
    default: break;
  }
  if (!ok || !n.raro().on_click_at) return {};
  const auto box = layout.get(n.layout_id);
  const float bw = box ? box->w : 0.0f, bh = box ? box->h : 0.0f;
  return (*n.raro().on_click_at)(bound(it.x + 0.5f * it.w, bw), bound(it.y + 0.5f * it.h, bh), bw, bh);
}

}  // namespace quandor_ui::a11y

namespace quandor_ui {

platform::a11y::TreeUpdate arbol_accesible(const std::vector<quandor_compositor::MountedNode>& nodes,
                                           const quandor_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> focus, const std::string& title,
                                           std::uint64_t tree_id) {
  return a11y::build_tree(nodes, layout, focus, title, tree_id);
}

}  // namespace quandor_ui
