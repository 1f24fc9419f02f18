#pragma once
// What the adjustment editors' tests share: the helpers that find a view's nodes and the message
// a handler sends, models with one adjustment, derived or filtered layer, and their fixture.
#include "vistas/editores.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "golden.hpp"
#include "historial.hpp"
#include "morvex_core/pixel.hpp"
#include "msg.hpp"
#include "ops/capas/parametros.hpp"
#include "quandor_widget_slider/slider.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "test_view.hpp"
#include "vistas/capas.hpp"
#include "vistas/ops_panel.hpp"
#include "vista_datos.hpp"

namespace {

using vista_datos::tema;
using vista_datos::color;
using vista_datos::texto;

using namespace morvex;
using morvex_core::Capa;
using morvex_core::OpLocal;
using morvex_core::PuntoCurva;
using morvex_core::TransformacionPixel;
using quandor_compositor::DragPhase;
using quandor_compositor::View;
namespace capas = morvex::view::capas;
namespace panel = morvex::view::ops_panel;
namespace fl = morvex_core::filtro;
namespace msg = model::msg;
using P = model::ParametroSlider;
using Caso = P::Caso;
using model::CampoFiltro;
using model::Diente;

// A copy of the message's case: handlers hand out temporaries.
template <class T>
std::optional<T> mensaje(const quandor_compositor::Message& m) {
  const model::Msg* x = m.como<model::Msg>();
  const T* t = x ? std::get_if<T>(&x->variante()) : nullptr;
  return t ? std::optional<T>(*t) : std::nullopt;
}
inline std::string etiqueta(const View& v) { return v.semantics && v.semantics->label ? *v.semantics->label : std::string(); }
inline const View* buscar(const View& v, const std::function<bool(const View&)>& p) {
  if (p(v)) return &v;
  for (const View& k : v.kids)
    if (const View* r = buscar(k, p)) return r;
  return nullptr;
}
// The slider's track: the one node of a slider row with a plain drag handler.
inline const View& pista(const View& slider) {
  const View* p = buscar(slider, [](const View& v) { return v.rare && v.rare->draggable; });
  EXPECT_NE(p, nullptr);
  return p ? *p : slider;
}

// An 8×8 raster "base" and the given layer on top of it, active; nothing composed again.
inline model::Model con_capa(const std::function<Capa(const model::Id& base)>& hacer) {
  banco::Lienzo l;
  const model::Id base = l.raster("base", {90, 90, 90, 255});
  model::Model m = std::move(l).modelo();
  Capa c = hacer(base);
  m.capa_activa = c.id;
  m.lienzo.apilar(std::move(c));
  return m;
}
enum class Clase { Ajuste, Derivada };
inline model::Model con_op(Clase k, OpLocal op) {
  return con_capa([&](const model::Id& base) {
    return k == Clase::Ajuste ? Capa::ajuste("ajuste", op)
                              : Capa::derivada("derivada", base, TransformacionPixel::Local{op}, {});
  });
}
inline model::Model con_filtro(std::vector<fl::Clase> clases) {
  fl::Filtro f;
  for (auto& c : clases) f.primitivas.push_back(fl::Primitiva{std::nullopt, {}, false, std::move(c)});
  return con_capa([&](const model::Id& base) {
    return Capa::derivada("filtrada", base, TransformacionPixel::Filtro{std::move(f)}, {});
  });
}
inline OpLocal curva(std::vector<PuntoCurva> p) { return OpLocal::Curvas{std::move(p)}; }

}  // namespace

// One class for the suite's tests in every unit (gtest tells a fixture by its class).
class Editores : public vista_datos::EnEsPe {};
