// The events between two updates as a listener gets them, against the index and comparison
// the bridge had before it read each node once: a map of ids, a parent walk and children lists
// copied per node. Generated pairs of trees cover what both must agree on: dangling, repeated
// and self links, second parents, a missing root, repeated ids, texts that come and go, ids that
// change kind, moved focus. Also the texts and children lists an update shares with its copies.
#include <gtest/gtest.h>

#include <unordered_map>

#include "atspi_arbol.hpp"

namespace {

using namespace platform::a11y;
using namespace platform::a11y::atspi;

// ---- the bridge as it was ------------------------------------------------------

struct IndiceViejo {
  // Keeps the nodes alive: nodo() returns pointers into this tree.
  std::shared_ptr<const TreeUpdate> arbol;
  // From an id to the position of its first record.
  std::unordered_map<std::uint64_t, std::uint32_t> pos;
  // Position of each node's parent; kSinPadre for the root, for nodes no list claims and for
  // repeated records.
  std::vector<std::uint32_t> padre;
  // Place among the children the parent really got, not in its raw list; -1 without a parent.
  std::vector<std::int32_t> en_padre;

  // kSinPadre doubles as "no such id" here.
  std::uint32_t indice(std::uint64_t id) const {
    const auto it = pos.find(id);
    return it == pos.end() ? kSinPadre : it->second;
  }
  const Nodo* nodo(std::uint64_t id) const {
    const auto it = pos.find(id);
    return it == pos.end() ? nullptr : &arbol->nodes[it->second];
  }
};

// Two passes: positions of all ids first, then parents, since a list may name a node that comes
// later.
IndiceViejo indexar_viejo(std::shared_ptr<const TreeUpdate> u) {
  IndiceViejo s;
  const auto& nodes = u->nodes;
  // emplace leaves an existing entry alone, so the first record of a repeated id wins.
  for (std::uint32_t i = 0; i < nodes.size(); ++i) s.pos.emplace(nodes[i].id, i);
  s.padre.assign(nodes.size(), kSinPadre);
  s.en_padre.assign(nodes.size(), -1);
  const std::uint32_t raiz = s.indice(u->root);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    // The children lists of repeated records are ignored.
    if (s.pos.at(nodes[i].id) != i) continue;
    std::int32_t k = 0;
    for (std::uint64_t c : nodes[i].children) {
      const std::uint32_t j = s.indice(c);
      // Skips links to no node, to the root, to the node itself and to a node that already has a
      // parent, so the first parent in record order wins. Skipped links don't advance k: in {4242,
      // 1000, 1001}, with 4242 naming no node, 1000 gets place 0 and 1001 place 1.
      if (j == kSinPadre || j == raiz || j == i || s.padre[j] != kSinPadre) continue;
      s.padre[j] = i;
      s.en_padre[j] = k++;
    }
  }
  // Without a root record the tree is copied, as the update is const and shared, and gains a bare
  // window with the root's id. It goes at the end so the other positions hold; the second pass
  // finds it and the recursion stops there.
  if (raiz == kSinPadre) {
    auto copia = std::make_shared<TreeUpdate>(*u);
    Nodo r;
    r.id = u->root;
    r.rol = Rol::Window;
    copia->nodes.push_back(std::move(r));
    return indexar_viejo(std::move(copia));
  }
  s.arbol = std::move(u);
  return s;
}

// The list as a client sees it, with only the links whose parent is really i. An id repeated in
// one list appears here each time, although en_padre counted it once.
std::vector<std::uint64_t> hijos_viejo(const IndiceViejo& s, std::uint32_t i) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t c : s.arbol->nodes[i].children) {
    const std::uint32_t j = s.indice(c);
    if (j != kSinPadre && s.padre[j] == i) out.push_back(c);
  }
  return out;
}

// 0 means no parent; the comparison below relies on it.
std::uint64_t id_padre_viejo(const IndiceViejo& s, std::uint32_t i) {
  return s.padre[i] == kSinPadre ? 0 : s.arbol->nodes[s.padre[i]].id;
}

// The role in the low bits, then one bit for having actions and one for having a numeric value.
// Going from one action to two keeps the class; going from none to one changes it.
std::uint32_t clase_vieja(const Nodo& n) {
  return std::uint32_t(rol_atspi(n)) | (n.acciones ? 1u << 16 : 0u) | (valor_numerico(n) ? 1u << 17 : 0u);
}

// The order of the events is part of the result, since mismos compares position by position:
// changes node by node in the new tree's order, then removed nodes, then nodes of another class,
// and the focus last.
std::vector<Cambio> diferencias_viejas(const IndiceViejo& antes, const IndiceViejo& despues) {
  std::vector<Cambio> out;
  const auto& nuevos = despues.arbol->nodes;
  std::vector<std::uint64_t> otra_clase;
  for (std::uint32_t i = 0; i < nuevos.size(); ++i) {
    const Nodo& n = nuevos[i];
    if (despues.indice(n.id) != i) continue;
    const std::uint32_t oi = antes.indice(n.id);
    // A node new to the tree has no events of its own here; its parent's list reports it.
    if (oi == kSinPadre) continue;
    const Nodo& o = antes.arbol->nodes[oi];
    // The root is left out: it is never reported as removed and added again for a change of class.
    if (clase_vieja(o) != clase_vieja(n) && n.id != despues.arbol->root) otra_clase.push_back(n.id);

    const auto ha = hijos_viejo(antes, oi), hd = hijos_viejo(despues, i);
    if (ha != hd) {
      // Only the stretch between the common start (p) and the common end (q) is reported. From
      // {10, 20, 30, 40} to {10, 50, 40}, p = 1 and q = 1: 30 goes from index 2, 20 from index 1,
      // then 50 comes in at index 1.
      std::size_t p = 0;
      while (p < ha.size() && p < hd.size() && ha[p] == hd[p]) ++p;
      // The limits subtract p so that the end never overlaps the start: for {1, 1} against {1}, p
      // = 1 leaves q = 0 and a single removal at index 1.
      std::size_t q = 0;
      while (q < ha.size() - p && q < hd.size() - p && ha[ha.size() - 1 - q] == hd[hd.size() - 1 - q]) ++q;
      // Removed from the back, so each index still holds after the removals before it.
      for (std::size_t k = ha.size() - q; k-- > p;)
        out.push_back({Cambio::Tipo::HijoQuitado, n.id, std::int32_t(k), ha[k], {}, {}, 0});
      for (std::size_t k = p; k < hd.size() - q; ++k)
        out.push_back({Cambio::Tipo::HijoAnadido, n.id, std::int32_t(k), hd[k], {}, {}, 0});
    }
    // Absent and empty texts differ, so a label going from absent to "" is an event, with an empty
    // text.
    if (o.label != n.label) out.push_back({Cambio::Tipo::Nombre, n.id, 0, 0, {}, n.label.value_or(""), 0});
    if (o.description != n.description)
      out.push_back({Cambio::Tipo::Descripcion, n.id, 0, 0, {}, n.description.value_or(""), 0});
    if (o.value != n.value)
      out.push_back({Cambio::Tipo::Valor, n.id, 0, 0, {}, n.value.value_or(""), valor_numerico(n).value_or(0)});
    if (rol_atspi(o) != rol_atspi(n)) out.push_back({Cambio::Tipo::Rol, n.id, 0, 0, {}, {}, double(rol_atspi(n))});
    // Compared by id, because positions shift between updates. A node left without a parent gives
    // no event here; its old parent's list tells of it.
    if (const std::uint64_t pd = id_padre_viejo(despues, i); pd != 0 && pd != id_padre_viejo(antes, oi))
      out.push_back({Cambio::Tipo::Padre, n.id, 0, pd, {}, {}, 0});
    // Focus is masked out of the states because it is worked out once, at the end, from the focus
    // of both trees.
    const std::uint64_t foco = std::uint64_t(1) << unsigned(Estado::Focused);
    const std::uint64_t ea = estados(o, false) & ~foco, ed = estados(n, false) & ~foco;
    // One event per bit that differs, carrying its new value, 1 or 0.
    for (unsigned b = 0; b < 64; ++b)
      if (((ea ^ ed) >> b) & 1u)
        out.push_back({Cambio::Tipo::Estado, n.id, std::int32_t((ed >> b) & 1u), 0, Estado(b), {}, 0});
  }
  for (const Nodo& o : antes.arbol->nodes)
    if (antes.nodo(o.id) == &o && !despues.nodo(o.id)) out.push_back({Cambio::Tipo::Quitado, o.id, 0, 0, {}, {}, 0});
  for (std::uint64_t id : otra_clase) {
    // A node of another class is taken away and put back under its parent at its place in the new
    // tree. One without a parent is only taken away.
    out.push_back({Cambio::Tipo::Quitado, id, 0, 0, {}, {}, 0});
    const std::uint32_t i = despues.indice(id);
    if (despues.padre[i] != kSinPadre)
      out.push_back({Cambio::Tipo::HijoAnadido, nuevos[despues.padre[i]].id, despues.en_padre[i], id, {}, {}, 0});
  }
  const std::uint64_t fa = antes.arbol->focus, fd = despues.arbol->focus, raiz = despues.arbol->root;
  const Nodo* viejo = antes.nodo(fa);
  const Nodo* nuevo = despues.nodo(fd);
  // The focus is told again even when it stays on the same id, if that node's label or role
  // changed. With focus on 1000 and its label going from "Capa 1" to "Capa 2", 1000 loses the
  // focused state, gains it, and then gets the focus event.
  const bool otro = fa != fd || !viejo || !nuevo || viejo->label != nuevo->label || rol_atspi(*viejo) != rol_atspi(*nuevo);
  if (otro) {
    // Focus on the root counts as none, so it is neither cleared nor announced.
    if (fa != antes.arbol->root && viejo && despues.nodo(fa))
      out.push_back({Cambio::Tipo::Estado, fa, 0, 0, Estado::Focused, {}, 0});
    if (fd != raiz && nuevo) {
      out.push_back({Cambio::Tipo::Estado, fd, 1, 0, Estado::Focused, {}, 0});
      out.push_back({Cambio::Tipo::Foco, fd, 0, 0, Estado::Focused, {}, 0});
    }
  }
  return out;
}

// ---- generated trees -------------------------------------------------------------

struct Azar {
  std::uint32_t s;
  // A linear congruential generator modulo 2^32; the low 8 bits are dropped because they repeat
  // with short periods. The same seed gives the same trees on every run.
  std::uint32_t sig() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  bool una_de(std::uint32_t n) { return sig() % n == 0; }
  // From 0 to n - 1; n must not be 0.
  std::uint32_t hasta(std::uint32_t n) { return sig() % n; }
};

Texto texto_de(Azar& a) {
  static const char* const textos[] = {"", "Capa 1", "Capa 2", "Opacidad", "0.5", "+1.00", "12", "-3",
                                       "una etiqueta bastante más larga que el búfer corto de una cadena"};
  // One in three is absent, which the comparison must tell apart from the empty text in the list.
  if (a.una_de(3)) return {};
  return textos[a.hasta(std::size(textos))];
}

Nodo nodo_al_azar(Azar& a, std::uint64_t id) {
  Nodo n;
  n.id = id;
  n.rol = Rol(a.hasta(unsigned(Rol::Splitter) + 1));
  if (!a.una_de(4)) {
    const double x = a.hasta(500), y = a.hasta(400);
    n.bounds = Bounds{x, y, x + a.hasta(60), y + a.hasta(30)};
  }
  n.label = texto_de(a);
  if (a.una_de(4)) n.description = texto_de(a);
  if (a.una_de(3)) n.value = texto_de(a);
  if (a.una_de(3)) n.toggled = a.una_de(2);
  if (a.una_de(3)) n.expanded = a.una_de(2);
  n.disabled = a.una_de(6);
  n.read_only = a.una_de(6);
  n.required = a.una_de(6);
  // Any of 17 action bits, possibly none, which matters to the node's class.
  if (a.una_de(2)) n.acciones = a.sig() & 0x1FFFFu;
  return n;
}

// A window of `n` nodes: a real tree under the root plus, now and then, the links a broken
// update may hold.
TreeUpdate arbol_al_azar(Azar& a, std::size_t n) {
  TreeUpdate u;
  u.root = 1;
  u.tree_id = 3;
  std::vector<std::uint64_t> ids{1};
  // Mostly consecutive ids from 1001 on, with one in 25 above 2^40, so an index can't count on
  // small or dense ids.
  for (std::size_t k = 1; k < n; ++k)
    ids.push_back(a.una_de(25) ? (std::uint64_t(1) << 40) + a.hasta(1u << 20) : 1000 + k);
  for (std::uint64_t id : ids) u.nodes.push_back(nodo_al_azar(a, id));
  u.nodes[0].rol = Rol::Window;
  // Each node hangs from one that comes before it, so the tree has no cycles and the root reaches
  // every node before links are spoilt.
  for (std::size_t k = 1; k < n; ++k) u.nodes[a.hasta(std::uint32_t(k))].children.push_back(ids[k]);
  // One spoilt link per 20 nodes: none below 20, six for 120.
  for (std::size_t r = 0; r < n / 20; ++r) {
    auto& hs = u.nodes[a.hasta(std::uint32_t(n))].children;
    switch (a.hasta(5)) {
      case 0: hs.push_back(4242); break;                                // names no node
      case 1: hs.push_back(ids[a.hasta(std::uint32_t(n))]); break;        // a second parent, or twice
      case 2: hs.push_back(1); break;                                   // the root as a child
      // This may move the nodes and leave hs dangling; nothing uses hs afterwards, and the next
      // round takes it afresh.
      case 3: u.nodes.push_back(nodo_al_azar(a, ids[a.hasta(std::uint32_t(n))])); break;  // a repeated id
      // Repeats the first child or, on a leaf, names 7, an id that is not generated.
      case 4: hs.push_back(hs.empty() ? 7 : hs[0]); break;
    }
  }
  u.focus = a.una_de(5) ? 1 : ids[a.hasta(std::uint32_t(n))];
  // The children of the root's record lose that parent too. The id may still be found if a
  // repeated record of it was added above.
  if (a.una_de(15)) u.nodes.erase(u.nodes.begin());  // no root record
  return u;
}

// The next frame: a few of what frames change.
TreeUpdate cambiado(Azar& a, TreeUpdate u) {
  // The reference lasts only until nodes grows or shrinks.
  const auto cualquiera = [&]() -> Nodo& { return u.nodes[a.hasta(std::uint32_t(u.nodes.size()))]; };
  const std::size_t veces = 1 + a.hasta(6);
  for (std::size_t v = 0; v < veces; ++v) {
    switch (a.hasta(10)) {
      case 0: cualquiera().label = texto_de(a); break;
      case 1: cualquiera().value = texto_de(a); break;
      case 2: {
        Nodo& n = cualquiera();
        n.disabled = !n.disabled;
        n.toggled = a.una_de(2);
        break;
      }
      case 3: cualquiera().rol = Rol(a.hasta(unsigned(Rol::Splitter) + 1)); break;
      case 4: cualquiera().acciones ^= 1u << a.hasta(17); break;
      case 5: {  // a new child
        const std::uint64_t id = 900000 + a.hasta(1000);
        u.nodes.push_back(nodo_al_azar(a, id));
        // Picked after the push_back, which could have invalidated it. It may be the new node
        // itself, which gives a self link.
        Nodo& p = cualquiera();
        std::vector<std::uint64_t> hs(p.children.begin(), p.children.end());
        hs.insert(hs.begin() + a.hasta(std::uint32_t(hs.size() + 1)), id);
        p.children = hs;
        break;
      }
      case 6: {  // a child gone, its record too
        Nodo& p = cualquiera();
        if (p.children.empty()) break;
        std::vector<std::uint64_t> hs(p.children.begin(), p.children.end());
        const std::uint64_t id = hs[a.hasta(std::uint32_t(hs.size()))];
        std::erase(hs, id);
        p.children = hs;
        // Each record of that id is dropped on the toss of a coin, so sometimes it stays in the
        // tree with one parent fewer.
        std::erase_if(u.nodes, [&](const Nodo& n) { return n.id == id && a.una_de(2); });
        break;
      }
      case 7: {  // children reordered
        Nodo& p = cualquiera();
        std::vector<std::uint64_t> hs(p.children.begin(), p.children.end());
        if (hs.size() > 1) std::swap(hs[0], hs[hs.size() - 1]);
        p.children = hs;
        break;
      }
      case 8: u.focus = u.nodes[a.hasta(std::uint32_t(u.nodes.size()))].id; break;
      case 9: {  // the list shifts: ids name other nodes
        // Whole records move: {r, a, b, c} becomes {r, b, c, a}. Positions change while links
        // stay, and among competing parents or repeated ids another record may now come first.
        if (u.nodes.size() > 3) std::rotate(u.nodes.begin() + 1, u.nodes.begin() + 2, u.nodes.end());
        break;
      }
    }
  }
  return u;
}

// The same tree with its texts and children lists in a store, as the builder makes them.
TreeUpdate en_almacen(const TreeUpdate& u) {
  auto almacen = std::make_shared<Almacen>();
  TreeUpdate v;
  v.root = u.root, v.tree_id = u.tree_id, v.focus = u.focus;
  for (const Nodo& n : u.nodes) {
    Nodo m = n;
    const auto guardar = [&](Texto& t) {
      // An absent text stays absent instead of becoming an empty one.
      if (t) t = almacen->texto(*t);
    };
    guardar(m.label), guardar(m.description), guardar(m.value);
    std::uint64_t* h = almacen->hijos(n.children.size());
    std::copy(n.children.begin(), n.children.end(), h);
    // A view doesn't own the array, so v has to hold the store for as long as its nodes are read.
    m.children = Hijos::vista(h, std::uint32_t(n.children.size()));
    v.nodes.push_back(std::move(m));
  }
  v.almacen = std::move(almacen);
  return v;
}

void mismos(const std::vector<Cambio>& a, const std::vector<Cambio>& b) {
  // Also keeps the loop inside both lists. A failed ASSERT leaves only this function, which is why
  // the test looks at HasFailure itself.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a[k].tipo, b[k].tipo);
    EXPECT_EQ(a[k].fuente, b[k].fuente);
    EXPECT_EQ(a[k].indice, b[k].indice);
    EXPECT_EQ(a[k].otro, b[k].otro);
    EXPECT_EQ(a[k].estado, b[k].estado);
    EXPECT_EQ(a[k].texto, b[k].texto);
    EXPECT_EQ(a[k].numero, b[k].numero);
  }
}

TEST(AtspiCambios, TheEventsBetweenTwoUpdatesAreTheOnesTheFullComparisonGives) {
  std::size_t eventos = 0;
  for (std::uint32_t semilla = 1; semilla <= 300; ++semilla) {
    SCOPED_TRACE(semilla);
    Azar a{semilla};
    // From 2 to 121 nodes, and up to 3001 for every tenth seed.
    const std::size_t n = 2 + a.hasta(semilla % 10 == 0 ? 3000 : 120);
    auto antes = std::make_shared<const TreeUpdate>(arbol_al_azar(a, n));
    // One side owns its texts and lists and the other views them in a store, so each comparison
    // mixes both forms.
    auto despues = std::make_shared<const TreeUpdate>(en_almacen(cambiado(a, *antes)));
    const auto va = indexar_viejo(antes), vd = indexar_viejo(despues);
    const auto na = indexar(antes), nd = indexar(despues);
    // The index: the same record per id, parent and place among the parent's children.
    for (const auto* par : {&va, &vd}) {
      const auto& nuevo = par == &va ? *na : *nd;
      // Holds for a missing root as well: both indexes must have added the same record.
      ASSERT_EQ(par->arbol->nodes.size(), nuevo.arbol->nodes.size());
      for (const Nodo& x : par->arbol->nodes) ASSERT_EQ(par->indice(x.id), nuevo.indice(x.id)) << x.id;
      // Generated ids stop at 4000 or start at 900000, so 4242 names no node even where a list
      // holds it.
      EXPECT_EQ(nuevo.indice(4242), kSinPadre);
      EXPECT_EQ(par->padre, nuevo.padre);
      EXPECT_EQ(par->en_padre, nuevo.en_padre);
    }
    const auto esperados = diferencias_viejas(va, vd);
    mismos(diferencias(*na, *nd), esperados);
    // Backwards too: what was added is now removed, and the tree in the store is the older one.
    mismos(diferencias(*nd, *na), diferencias_viejas(vd, va));
    // The tree against itself, and against its copy in a store: nothing to tell.
    EXPECT_TRUE(diferencias(*na, *indexar(std::make_shared<const TreeUpdate>(en_almacen(*antes)))).empty());
    eventos += esperados.size();
    // Stops at the first seed that fails, which the trace names.
    if (HasFailure()) return;
  }
  // Two comparisons that found nothing would also agree; this asks for more than one event per
  // seed on average.
  EXPECT_GT(eventos, 300u);  // the pairs did change
}

TEST(AtspiCambios, TextsAndChildrenOfAStoreAreSharedByCopiesAndOwnedOnceChanged) {
  auto almacen = std::make_shared<Almacen>();
  TreeUpdate u;
  {
    Nodo n;
    n.id = 1;
    n.label = almacen->texto("morvex");
    n.description = almacen->texto("");
    std::uint64_t* h = almacen->hijos(2);
    h[0] = 1000, h[1] = 1001;
    n.children = Hijos::vista(h, 2);
    u.nodes.push_back(std::move(n));
    Nodo m;  // its list follows the first one's in the store
    m.id = 1000;
    std::uint64_t* hm = almacen->hijos(1);
    hm[0] = 2000;
    m.children = Hijos::vista(hm, 1);
    u.nodes.push_back(std::move(m));
  }
  u.almacen = almacen;
  // From here the store lives only through the updates that hold it.
  almacen.reset();

  TreeUpdate c = u;  // shares the store
  // Equal pointers: copying an update does not copy its texts.
  EXPECT_EQ(c.nodes[0].label.c_str(), u.nodes[0].label.c_str());
  c.nodes[0].label = "otra";
  // The list must move to storage of its own before growing. Written in place, 1002 would land on
  // the next list in the store, the 2000 checked below.
  c.nodes[0].children.push_back(1002);
  EXPECT_NE(c.nodes[0].children.data(), u.nodes[0].children.data());
  EXPECT_EQ(u.nodes[1].children, (std::vector<std::uint64_t>{2000}));
  EXPECT_EQ(u.nodes[0].label, "morvex");
  EXPECT_EQ(u.nodes[0].children, (std::vector<std::uint64_t>{1000, 1001}));
  EXPECT_EQ(c.nodes[0].children, (std::vector<std::uint64_t>{1000, 1001, 1002}));
  // Drops one of the two holders of the store; the description read below is still a view into it.
  u = TreeUpdate{};  // the copy keeps the store and its own texts
  EXPECT_STREQ(c.nodes[0].label.c_str(), "otra");
  EXPECT_EQ(c.nodes[0].description, "");
  EXPECT_STREQ(c.nodes[0].description.c_str(), "");

  // Absent and empty differ; a view and an owned text of the same characters are equal.
  EXPECT_NE(Texto(), Texto(""));
  EXPECT_EQ(Texto(), std::nullopt);
  Almacen otro;
  EXPECT_EQ(otro.texto("Capa 1"), Texto("Capa 1"));
  // Index 6 is just past the six characters of "Capa 1": texts in a store end in a zero, as
  // c_str() needs.
  EXPECT_EQ(otro.texto("Capa 1").c_str()[6], '\0');
  Texto copia = c.nodes[0].label;
  // Assigning a text to itself must keep it; the reference makes the self-assignment less direct.
  const Texto& misma = copia;
  copia = misma;
  EXPECT_EQ(copia, "otra");
  Hijos h = {1, 2, 3};
  // Lists that own their ids are independent after a copy: growing g leaves h as it was.
  Hijos g = h;
  g.push_back(4);
  EXPECT_EQ(h, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(g.size(), 4u);
}

}  // namespace
