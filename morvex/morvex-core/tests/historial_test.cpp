#include <gtest/gtest.h>

#include "atajos.hpp"
#include "comun.hpp"

#include "morvex_core/historial.hpp"

using namespace morvex_core;
using C = Carga;

namespace {
Lienzo lienzo_de_fondo() {
  Lienzo l;
  l.ancho = 4;
  l.alto = 4;
  Capa c = Capa::raster("fondo", h(1));
  c.id = id(1);
  l.capas.push_back(c);
  return l;
}

// A document as the editor drives it: a live canvas and its history.
struct Doc {
  Lienzo vivo = lienzo_de_fondo();
  Pasos pasos = Pasos::nuevo(lienzo_de_fondo(), 64);
  explicit Doc(std::size_t limite = 64) { pasos = Pasos::nuevo(lienzo_de_fondo(), limite); }
  // One user action: rename to `n`, optionally with a merge key.
  void accion(const std::string& n, std::optional<std::string> clave = {}) {
    ASSERT_TRUE(pasos.mandar(vivo, Comando::nuevo(C::Renombrar{id(1), n})));
    pasos.cerrar(clave ? std::optional<ClaveFusion>(ClaveFusion{id(1), *clave}) : std::nullopt);
  }
  std::string nombre() const { return vivo.capas[0].nombre; }
  bool instalar(std::optional<Lienzo> l) {
    if (!l) return false;
    vivo = std::move(*l);
    return true;
  }
};
}  // namespace

TEST(Historial, NewHistoryHasOnlyTheRoot) {
  Doc d;
  auto n = d.pasos.nodos();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].indice, 0u);
  EXPECT_FALSE(n[0].padre.has_value());
  EXPECT_TRUE(n[0].hijos.empty());
  EXPECT_EQ(n[0].comandos, 0u);
  EXPECT_FALSE(n[0].clave.has_value());
  EXPECT_FALSE(d.pasos.deshacer().has_value());
  EXPECT_FALSE(d.pasos.rehacer().has_value());
  EXPECT_EQ(Pasos::nuevo(lienzo_de_fondo(), 0).limite, 1u);
}

TEST(Historial, GroupingAndMergeByKey) {
  struct Caso {
    const char* nombre;
    std::vector<std::optional<std::string>> claves;  // one action each
    std::size_t pasos;
  };
  const Caso casos[] = {
      {"no keys: one step per action", {{}, {}, {}}, 4},
      {"same key in a row merges", {"p:brillo", "p:brillo", "p:brillo"}, 2},
      {"different keys do not", {"p:brillo", "p:contraste", "p:brillo"}, 4},
      {"a keyless action breaks the run", {"p:brillo", {}, "p:brillo"}, 4},
  };
  for (const auto& c : casos) {
    Doc d;
    int i = 0;
    for (const auto& k : c.claves) d.accion("n" + std::to_string(i++), k);
    EXPECT_EQ(d.pasos.pasos.size(), c.pasos) << c.nombre;
    EXPECT_EQ(d.pasos.reproducir_al_cursor()->capas[0].nombre, d.nombre()) << c.nombre;
  }
  // After an undo the same key makes a new step.
  Doc d;
  d.accion("a", "k");
  d.accion("b", "k");
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  d.accion("c", "k");
  EXPECT_EQ(d.pasos.pasos.size(), 3u);
  // Two steps merge only when the new commands start where the cursor step ends.
  Doc e;
  e.accion("a", "k");
  e.pasos.cerrar(ClaveFusion{id(1), "k"});  // no command in between: merges as an empty extension
  EXPECT_EQ(e.pasos.pasos.size(), 2u);
  // A closing without commands adds an empty step.
  Doc f;
  f.accion("a");
  f.pasos.cerrar(std::nullopt);
  EXPECT_EQ(f.pasos.nodos().back().comandos, 0u);
  EXPECT_EQ(f.pasos.pasos.size(), 3u);
}

TEST(Historial, UndoRedoBranchAndRevisitByReplay) {
  Doc d;
  d.accion("1");
  d.accion("2");
  d.accion("3");
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  EXPECT_EQ(d.nombre(), "1");
  EXPECT_EQ(d.pasos.cursor, 1u);
  d.accion("b");  // branch from step 1
  EXPECT_EQ(d.pasos.pasos[1].hijos, (std::vector<std::size_t>{2, 4}));
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  ASSERT_TRUE(d.instalar(d.pasos.rehacer()));
  EXPECT_EQ(d.nombre(), "b");  // the newer branch (remembered)
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  ASSERT_TRUE(d.instalar(d.pasos.rehacer_por(2)));
  EXPECT_EQ(d.nombre(), "2");
  EXPECT_FALSE(d.pasos.rehacer_por(4).has_value());  // not a child of step 2
  ASSERT_TRUE(d.instalar(d.pasos.rehacer()));
  EXPECT_EQ(d.nombre(), "3");

  ASSERT_TRUE(d.instalar(d.pasos.ir_a(4)));
  EXPECT_EQ(d.nombre(), "b");
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  ASSERT_TRUE(d.instalar(d.pasos.rehacer()));
  EXPECT_EQ(d.nombre(), "b");
  ASSERT_TRUE(d.instalar(d.pasos.ir_a(0)));
  EXPECT_EQ(d.nombre(), "fondo");
  ASSERT_TRUE(d.instalar(d.pasos.rehacer()));
  EXPECT_EQ(d.nombre(), "1");
  EXPECT_FALSE(d.pasos.ir_a(99).has_value());
  EXPECT_EQ(d.pasos.ramas(), (std::vector<std::size_t>{2, 4}));
}

TEST(Historial, NavigationClosesAnOpenStepFirst) {
  Doc d;
  d.accion("1");
  ASSERT_TRUE(d.pasos.mandar(d.vivo, Comando::nuevo(C::Renombrar{id(1), "abierto"})));
  // Undo from an open step: the open commands become their own step, and undo leaves it.
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  EXPECT_EQ(d.nombre(), "1");
  ASSERT_TRUE(d.instalar(d.pasos.rehacer()));
  EXPECT_EQ(d.nombre(), "abierto");
  EXPECT_EQ(*d.pasos.reproducir_al_cursor(), d.vivo);
  // A failed command leaves the step open but logs nothing.
  EXPECT_FALSE(d.pasos.mandar(d.vivo, Comando::nuevo(C::Renombrar{id(0x55), "x"})));
  EXPECT_TRUE(d.pasos.abierto.has_value());
  const auto antes = d.pasos.registro.comandos.size();
  d.pasos.cerrar(std::nullopt);
  EXPECT_EQ(d.pasos.registro.comandos.size(), antes);
}

TEST(Historial, FoldingAtTheBound) {
  {
    Doc d(1);
    for (int i = 0; i < 5; ++i) {
      d.accion("a" + std::to_string(i));
      EXPECT_EQ(d.pasos.pasos.size(), 1u);
      EXPECT_EQ(d.pasos.cursor, 0u);
      EXPECT_FALSE(d.pasos.deshacer().has_value());
    }
    EXPECT_EQ(d.pasos.registro.base.capas[0].nombre, "a4");
    EXPECT_TRUE(d.pasos.registro.comandos.empty());
  }
  {
    Doc d(64);
    for (int i = 1; i <= 70; ++i) d.accion(std::to_string(i));
    EXPECT_EQ(d.pasos.pasos.size(), 64u);
    EXPECT_EQ(d.pasos.cursor, 63u);
    EXPECT_EQ(d.pasos.registro.base.capas[0].nombre, "7");
    EXPECT_EQ(d.pasos.registro.comandos.size(), 63u);
    EXPECT_EQ(d.pasos.pasos[0].desde, 0u);
    EXPECT_EQ(d.pasos.pasos[0].hasta, 0u);
    EXPECT_FALSE(d.pasos.pasos[0].padre.has_value());
    EXPECT_EQ(*d.pasos.reproducir_al_cursor(), d.vivo);
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
    EXPECT_EQ(d.nombre(), "7");
    EXPECT_FALSE(d.pasos.deshacer().has_value());
  }
  {
    // A branch at the root no longer stops folding: the branch the current step does not
    // descend from goes (its commands with it), and the bound holds.
    Doc d(3);
    d.accion("1");
    d.accion("2");
    ASSERT_TRUE(d.instalar(d.pasos.ir_a(0)));
    d.accion("x");
    EXPECT_EQ(d.pasos.pasos.size(), 2u);
    d.accion("y");
    EXPECT_EQ(d.pasos.pasos.size(), 3u);
    EXPECT_EQ(d.pasos.registro.comandos.size(), 2u);
    EXPECT_EQ(*d.pasos.reproducir_al_cursor(), d.vivo);
    ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
    EXPECT_EQ(d.nombre(), "x");
    ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
    EXPECT_EQ(d.nombre(), "fondo");
    EXPECT_FALSE(d.pasos.deshacer());
    ASSERT_TRUE(d.instalar(d.pasos.rehacer()));
    ASSERT_TRUE(d.instalar(d.pasos.rehacer()));
    EXPECT_EQ(d.nombre(), "y");
  }
  {
    // Branches anywhere, as undo then a new action make them over a long session: after every
    // action the tree holds at most the bound, every step replays, and the current one is the
    // live canvas.
    Doc d(5);
    std::uint32_t x = 12345;
    auto azar = [&] { return x = x * 1103515245u + 12345u, (x >> 16) % 4; };
    for (int i = 0; i < 300; ++i) {
      if (azar() == 0) {
        for (std::uint32_t k = azar(); k-- > 0;) (void)d.instalar(d.pasos.deshacer());
        continue;
      }
      d.accion("n" + std::to_string(i));
      ASSERT_LE(d.pasos.pasos.size(), 5u) << i;
      ASSERT_EQ(*d.pasos.reproducir_al_cursor(), d.vivo) << i;
      for (std::size_t s = 0; s < d.pasos.pasos.size(); ++s) ASSERT_TRUE(d.pasos.reproducir_paso(s)) << i << " " << s;
    }
  }
  {
    // ir_a to a step while a step is open: closing may fold, the target is still found.
    Doc d(3);
    d.accion("1");
    d.accion("2");
    ASSERT_TRUE(d.pasos.mandar(d.vivo, Comando::nuevo(C::Renombrar{id(1), "3"})));
    ASSERT_TRUE(d.instalar(d.pasos.ir_a(2)));  // step "2" before the fold
    EXPECT_EQ(d.nombre(), "2");
  }
}

TEST(Historial, ReachableHashesIncludeAbandonedBranches) {
  Doc d;
  ASSERT_TRUE(d.pasos.mandar(d.vivo, Comando::nuevo(C::ReemplazarContenido{id(1), h(2)})));
  d.pasos.cerrar(std::nullopt);
  ASSERT_TRUE(d.instalar(d.pasos.deshacer()));
  ASSERT_TRUE(d.pasos.mandar(d.vivo, Comando::nuevo(C::PonerMascara{id(1), h(3)})));
  Capa nueva = Capa::raster("n", h(4));
  nueva.mascara = h(5);
  ASSERT_TRUE(d.pasos.mandar(d.vivo, Comando::nuevo(C::InsertarCapa{nueva, 0})));
  ASSERT_TRUE(d.pasos.mandar(d.vivo, Comando::nuevo(C::AgregarCapa{Capa::raster("m", h(6))})));
  d.pasos.cerrar(std::nullopt);
  EXPECT_EQ(d.pasos.registro.hashes_alcanzables(), (std::vector<Digest>{h(1), h(2), h(3), h(4), h(5), h(6)}));
}

TEST(Historial, ResetKeepsTheBound) {
  Doc d(5);
  d.accion("1");
  d.pasos.reiniciar(lienzo_de_fondo());
  EXPECT_EQ(d.pasos.pasos.size(), 1u);
  EXPECT_EQ(d.pasos.cursor, 0u);
  EXPECT_EQ(d.pasos.limite, 5u);
  EXPECT_TRUE(d.pasos.registro.comandos.empty());
  EXPECT_EQ(Pasos::camino(d.pasos.pasos, 0), (std::vector<std::size_t>{0}));
}

// Deletions sent together are logged as one command each in one step; the replay that undo and
// redo make (which takes runs of deletions together) gives the canvases the log applied one
// command at a time gives, and a refused batch logs nothing.
TEST(Historial, ManyDeletionsAreOneStepThatReplaysAsTheyWereApplied) {
  Lienzo inicio = lienzo_de_fondo();
  Capa g = Capa::grupo("g");
  g.id = id(2);
  inicio.capas.push_back(g);
  for (std::uint8_t b = 3; b < 9; ++b) {
    Capa c = Capa::raster("c", h(b));
    c.id = id(b);
    c.padre = b % 2 ? std::optional<Id>(id(2)) : std::nullopt;
    inicio.capas.push_back(c);
  }
  Lienzo vivo = inicio;
  Pasos pasos = Pasos::nuevo(inicio, 64);
  ASSERT_TRUE(pasos.mandar(vivo, Comando::nuevo(C::Renombrar{id(3), "antes"})));
  pasos.cerrar(std::nullopt);
  const std::vector<Id> ids{id(2), id(4), id(5), id(8)};
  ASSERT_TRUE(pasos.eliminar(vivo, ids));
  ASSERT_TRUE(pasos.mandar(vivo, Comando::nuevo(C::Renombrar{id(3), "despues"})));
  pasos.cerrar(std::nullopt);
  ASSERT_EQ(pasos.pasos.size(), 3u);
  EXPECT_EQ(pasos.pasos[2].hasta - pasos.pasos[2].desde, ids.size() + 1);
  for (std::size_t k = 0; k < ids.size(); ++k)
    EXPECT_EQ(pasos.registro.comandos[1 + k].carga, Carga(C::EliminarCapa{ids[k]}));

  Lienzo uno_a_uno = pasos.registro.base;
  for (const Comando& c : pasos.registro.comandos) ASSERT_TRUE(comando::aplicar(uno_a_uno, c.carga));
  EXPECT_EQ(uno_a_uno, vivo);
  const auto rep = pasos.registro.reproducir();
  ASSERT_TRUE(rep);
  EXPECT_EQ(*rep, vivo);
  auto atras = pasos.deshacer();
  ASSERT_TRUE(atras);
  EXPECT_EQ(atras->capas.size(), inicio.capas.size());
  auto otra_vez = pasos.rehacer();
  ASSERT_TRUE(otra_vez);
  EXPECT_EQ(*otra_vez, vivo);

  const auto comandos = pasos.registro.comandos.size();
  Lienzo antes = *otra_vez;
  const std::vector<Id> malos{id(3), id(0x70)};
  const auto r = pasos.eliminar(*otra_vez, malos);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorComando(ErrorComando::CapaNoExiste{id(0x70)}));
  EXPECT_EQ(*otra_vez, antes);
  EXPECT_EQ(pasos.registro.comandos.size(), comandos);
}

TEST(Historial, StepHashesLeaveOutWhatALaterCommandOfTheSameStepSetsAgain) {
  // Each action is a command and whether a closing follows it (with the key, a stroke's sample:
  // closings with one key make one step).
  struct Accion {
    Carga carga;
    std::optional<std::string> cierre;  // "" closes without a key
  };
  Capa segunda = Capa::raster("b", h(8));
  segunda.id = id(2);
  const Accion agrega{C::AgregarCapa{segunda}, ""};
  struct Caso {
    const char* nombre;
    std::vector<Accion> acciones;
    std::vector<Digest> esperado;  // sorted
  };
  const Caso casos[] = {
      {"a stroke's samples in one step: the last",
       {{C::ReemplazarContenido{id(1), h(2)}, "k"}, {C::ReemplazarContenido{id(1), h(3)}, "k"},
        {C::ReemplazarContenido{id(1), h(4)}, "k"}},
       {h(1), h(4)}},
      {"two strokes, two steps: both",
       {{C::ReemplazarContenido{id(1), h(2)}, "k"}, {C::ReemplazarContenido{id(1), h(3)}, "otra"}},
       {h(1), h(2), h(3)}},
      {"a duplicate between two samples keeps the first",
       {{C::ReemplazarContenido{id(1), h(2)}, {}}, {C::Duplicar{id(1), id(3)}, {}},
        {C::ReemplazarContenido{id(1), h(3)}, ""}},
       {h(1), h(2), h(3)}},
      {"a visibility and an origin between do not",
       {{C::ReemplazarContenido{id(1), h(2)}, {}}, {C::Visibilidad{id(1), false}, {}},
        {C::CambiarOrigen{id(1), OrigenCapa{OrigenCapa::Propia{}}}, {}}, {C::ReemplazarContenido{id(1), h(3)}, ""}},
       {h(1), h(3)}},
      {"a mask stroke: the last mask",
       {{C::PonerMascara{id(1), h(5)}, "k"}, {C::PonerMascara{id(1), h(6)}, "k"}, {C::PonerMascara{id(1), h(7)}, "k"}},
       {h(1), h(7)}},
      {"a mask removed between two masks keeps both",
       {{C::ReemplazarContenido{id(1), h(2)}, {}}, {C::PonerMascara{id(1), h(5)}, {}},
        {C::ReemplazarContenido{id(1), h(3)}, {}}, {C::QuitarMascara{id(1)}, {}}, {C::PonerMascara{id(1), h(6)}, ""}},
       {h(1), h(3), h(5), h(6)}},
      {"two layers' samples interleaved: each layer's last",
       {agrega, {C::ReemplazarContenido{id(1), h(2)}, {}}, {C::ReemplazarContenido{id(2), h(9)}, {}},
        {C::ReemplazarContenido{id(1), h(3)}, {}}, {C::ReemplazarContenido{id(2), h(10)}, ""}},
       {h(1), h(3), h(8), h(10)}},
      {"an open step: its last sample",
       {{C::ReemplazarContenido{id(1), h(2)}, {}}, {C::ReemplazarContenido{id(1), h(3)}, {}}},
       {h(1), h(3)}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Doc d;
    for (const auto& a : c.acciones) {
      ASSERT_TRUE(d.pasos.mandar(d.vivo, Comando::nuevo(a.carga)));
      if (a.cierre)
        d.pasos.cerrar(a.cierre->empty() ? std::nullopt : std::optional<ClaveFusion>(ClaveFusion{id(1), *a.cierre}));
    }
    auto hs = d.pasos.hashes_en_pasos();
    std::sort(hs.begin(), hs.end());
    hs.erase(std::unique(hs.begin(), hs.end()), hs.end());
    EXPECT_EQ(hs, c.esperado);
    // What matters: every state undo, redo or a jump can show, and the live one, is covered.
    const auto cubre = [&](const Lienzo& l) {
      for (const Digest& x : l.hashes()) EXPECT_TRUE(std::binary_search(hs.begin(), hs.end(), x));
    };
    cubre(d.vivo);
    for (std::size_t s = 0; s < d.pasos.pasos.size(); ++s) {
      const auto l = d.pasos.reproducir_paso(s);
      ASSERT_TRUE(l.has_value());
      cubre(*l);
    }
  }
}
