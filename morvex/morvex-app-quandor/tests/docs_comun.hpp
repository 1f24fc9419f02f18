#pragma once
// What the document rail's tests share: finding a view's nodes and the message a handler sends,
// models with documents and a history, the history panel's rows and the drawer, and the fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "golden.hpp"
#include "msg.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "test_view.hpp"
#include "vistas/docs.hpp"
#include "vistas/ops_panel.hpp"
#include "vista_datos.hpp"

namespace {

using vista_datos::tema;
using vista_datos::color;
using vista_datos::tooltip;

using namespace morvex;
using quandor_compositor::View;
namespace docs = morvex::view::docs;
namespace msg = model::msg;
namespace rag = quandor_widget_rag_sidebar;
namespace qc = quandor_compositor;

template <class T>
const T* caso(const qc::Message& m) {
  const model::Msg* x = m.como<model::Msg>();
  return x ? std::get_if<T>(&x->variante()) : nullptr;
}
template <class T>
const T* caso(const View& v) {
  return caso<T>(v.on_click_msg);
}
// Every view, a memo's content (its builder's view) included.
inline void recorrer(const View& v, const std::function<void(const View&)>& f) {
  f(v);
  for (const View& k : v.kids) recorrer(k, f);
  if (v.rare && v.rare->memo && v.rare->memo->builder) recorrer((*v.rare->memo->builder)(), f);
}
template <class T>
int cuantos(const View& v) {
  int n = 0;
  recorrer(v, [&](const View& k) { n += caso<T>(k) != nullptr; });
  return n;
}

inline model::Model modelo(std::uint32_t capas = 3) {
  banco::Lienzo l(64, 40);
  for (std::uint32_t i = 0; i < capas; ++i) l.raster("c" + std::to_string(i), model::Color{200, 10, 10, 255});
  return std::move(l).modelo();
}

inline void con_documentos(model::Model& m, std::size_t n) {
  for (std::size_t i = m.docs.size(); i < n; ++i) m.docs.push_back({"doc" + std::to_string(i) + ".png", {}, {}});
}

// A history tree given as each step's children, commands and name; step 0 is the base.
struct PasoDado {
  std::vector<std::size_t> hijos;
  std::size_t comandos;
  std::optional<std::string> nombre;
  PasoDado(std::vector<std::size_t> h = {}, std::size_t c = 0, std::optional<std::string> n = std::nullopt)
      : hijos(std::move(h)), comandos(c), nombre(std::move(n)) {}
};
inline void con_historia(model::Model& m, const std::vector<PasoDado>& dados, std::size_t actual) {
  m.pasos.pasos.clear();
  std::size_t cursor = 0;
  for (const PasoDado& d : dados) {
    morvex_core::Paso p;
    p.hijos = d.hijos;
    p.desde = cursor;
    p.hasta = cursor += d.comandos;
    if (d.nombre) p.clave = morvex_core::ClaveFusion{{}, *d.nombre};
    m.pasos.pasos.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < dados.size(); ++i)
    for (std::size_t h : dados[i].hijos)
      if (h < m.pasos.pasos.size()) m.pasos.pasos[h].padre = i;
  m.pasos.cursor = actual;
}

// One history row: its indent, its button and the button's label.
struct Fila {
  float sangria;
  const View* boton;
  std::string texto;
  std::uint64_t paso;
};
inline std::vector<Fila> filas(const View& panel) {
  std::vector<Fila> f;
  for (const View& r : panel.kids) {
    EXPECT_EQ(r.style.size.height.fixed_px().value_or(-1), 26);
    const View& b = r.kids.back();
    const float s = r.kids.size() == 2 ? r.kids[0].style.size.width.fixed_px().value_or(-1) : 0;
    const auto* ir = caso<msg::IrAPaso>(b);
    EXPECT_TRUE(ir);
    f.push_back({s, &b, b.kids.empty() || !b.kids[0].text_spec ? std::string() : b.kids[0].text_spec->text,
                 ir ? ir->paso : ~0ull});
  }
  return f;
}

// Laid out at 400 × 800: where the first section header lies, and whether the drawer's scroll
// bar is there.
struct Cajon {
  float y_cabecera = -1;
  bool barra = false;
};
inline Cajon cajon(const model::Model& m) {
  const auto v = prueba::montar(prueba::ventana(docs::sidebar_izquierdo(tema(), m), 400, 800), 400, 800);
  Cajon c;
  if (const auto i = v.buscar([](const qc::MountedNode& n) { return caso<msg::SeccionDoc>(n.on_click) != nullptr; }))
    c.y_cabecera = v.caja(*i)->y;
  for (std::size_t i = 0; i < v.nodes().size(); ++i) c.barra |= v.etiqueta(i) == "Barra de desplazamiento";
  return c;
}

}  // namespace

// One class for the suite's tests in every unit (gtest tells a fixture by its class).
class DocsVista : public vista_datos::EnEsPe {};
