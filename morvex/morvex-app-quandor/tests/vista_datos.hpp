#pragma once
// Reading a built view as data: its tooltip, text and click message, a walk over its nodes,
// and whether a click sends an expected message (payloads compared field by field).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "msg.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace vista_datos {

using quandor_compositor::View;
namespace msg = morvex::model::msg;

inline const quandor_theme::Theme& tema() {
  static const quandor_theme::Theme t = quandor_theme::Theme::default_();
  return t;
}
inline platform::scene::Color color(int slot) {
  const auto c = tema().slot(slot);
  return {c.r, c.g, c.b, c.a};
}
// The view tables read es-PE texts, and later tests of the program expect that locale back.
class EnEsPe : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
  void TearDown() override { (void)vandu_localize::set_locale("es-PE"); }
};
inline std::string tooltip(const View& v) { return v.rare && v.rare->tooltip ? *v.rare->tooltip : std::string(); }
inline std::string texto(const View& v) { return v.text_spec ? v.text_spec->text : std::string(); }
inline const morvex::model::Msg* mensaje(const View& v) { return v.on_click_msg.como<morvex::model::Msg>(); }
template <class T>
const T* caso(const View& v) {
  const morvex::model::Msg* x = mensaje(v);
  return x ? std::get_if<T>(&x->variante()) : nullptr;
}
// The first text in the tree, preorder (a button's label).
inline std::string primer_texto(const View& v) {
  if (v.text_spec) return v.text_spec->text;
  for (const View& k : v.kids)
    if (std::string t = primer_texto(k); !t.empty()) return t;
  return {};
}
inline void recorrer(const View& v, const std::function<void(const View&)>& f) {
  f(v);
  for (const View& k : v.kids) recorrer(k, f);
}

// Payload comparison for the messages the panels send; a case without fields is equal to itself.
template <class T>
bool mismo(const T&, const T&) {
  static_assert(std::is_empty_v<T>, "give this message its own comparison");
  return true;
}
inline bool mismo(const msg::AlinearCentro& a, const msg::AlinearCentro& b) {
  return a.horizontal == b.horizontal && a.vertical == b.vertical;
}
inline bool mismo(const msg::CombinarVectores& a, const msg::CombinarVectores& b) { return a.exclusion == b.exclusion; }
inline bool mismo(const msg::ClipVectores& a, const msg::ClipVectores& b) { return a.interseccion == b.interseccion; }
inline bool mismo(const msg::TextoTamano& a, const msg::TextoTamano& b) { return a.delta == b.delta; }
inline bool mismo(const msg::AnchoTrazo& a, const msg::AnchoTrazo& b) { return a.delta == b.delta; }
inline bool mismo(const msg::AgregarDerivada& a, const msg::AgregarDerivada& b) { return a.op == b.op; }
inline bool mismo(const msg::AgregarDerivadaIa& a, const msg::AgregarDerivadaIa& b) { return a.op == b.op; }
inline bool mismo(const msg::ExportarImagen& a, const msg::ExportarImagen& b) {
  return a.formato == b.formato && a.calidad == b.calidad;
}
inline bool mismo(const msg::Picker& a, const msg::Picker& b) { return a.msg.v.index() == b.msg.v.index(); }

// What a click should send: one message of type T equal to the expected one.
using Envia = std::function<bool(const morvex::model::Msg&)>;
template <class T>
Envia envia(T esperado) {
  return [e = std::move(esperado)](const morvex::model::Msg& x) {
    const T* t = std::get_if<T>(&x.variante());
    return t && mismo(*t, e);
  };
}
inline bool envia_a(const View& v, const Envia& e) {
  const morvex::model::Msg* x = mensaje(v);
  return x && e(*x);
}

// One icon button of a row as it should be: its tooltip, its active and enabled looks, and
// what it sends when enabled (a disabled button sends nothing).
struct Boton {
  std::string tooltip;
  bool activo = false, habilitado = true;
  Envia envia;
};
inline void botones_de_fila(const View& fila, const std::vector<Boton>& esperado) {
  ASSERT_EQ(fila.kids.size(), esperado.size());
  for (std::size_t i = 0; i < esperado.size(); ++i) {
    const View& b = fila.kids[i];
    const Boton& e = esperado[i];
    EXPECT_EQ(tooltip(b), e.tooltip) << i;
    EXPECT_EQ(b.background_v.has_value(), e.activo) << i;
    EXPECT_EQ(mensaje(b) != nullptr, e.habilitado) << i;
    if (e.habilitado) {
      EXPECT_TRUE(envia_a(b, e.envia)) << i;
    }
  }
}

}  // namespace vista_datos
