/*
 * Checks the label's four combinations of empty and filled texts, both forms of replacing the
 * actions, and expiry times, including lifetimes at the ends of the clock's range.
 */
#include <gtest/gtest.h>

#include "quandor_widget_toast/toast.hpp"

using namespace quandor_widget_toast;

TEST(Toast, EtiquetaAccesible) {
  struct {
    const char *title, *body, *want;
  } cases[] = {{"Guardado", "archivo.png", "Guardado. archivo.png"},
               {"Guardado", "", "Guardado"},
               {"", "archivo.png", "archivo.png"},
               {"", "", ""}};
  for (auto c : cases) {
    Toast t;
    t.title = c.title;
    t.body = c.body;
    EXPECT_EQ(etiqueta_accesible(t), c.want);
  }
}

TEST(Toast, ConAccionesReplacesTheList) {
  Toast t;
  t.id = 7;
  t.kind = ToastKind::Error;
  // The call returns a separate toast by value, so assigning it back to the moved-from t is well
  // defined.
  t = std::move(t).con_acciones({{"Deshacer", "edit.undo"}, {"Ver", "view"}});
  ASSERT_EQ(t.actions.size(), 2u);
  // t is an lvalue here, so this picks the copying overload.
  const Toast u = t.con_acciones({{"Abrir", "file.open"}});
  EXPECT_EQ(u.actions, (Toast::Actions{{"Abrir", "file.open"}}));
  EXPECT_EQ(t.actions.size(), 2u);  // the copy form leaves the original alone
  EXPECT_EQ(u.id, 7u);
  EXPECT_EQ(u.kind, ToastKind::Error);
  EXPECT_TRUE(Toast{}.con_acciones({}).actions.empty());
  EXPECT_EQ(static_cast<int>(ToastKind::Warning), 2);
}

TEST(Toast, ErrorAndSuccessExpireOnTheMonotonicClock) {
  using namespace std::chrono;
  struct Case {
    Toast t;
    ToastKind kind;
  };
  // The constructors read the clock somewhere between the two readings, so the deadline is
  // bracketed without assuming how long they take.
  const auto before = steady_clock::now();
  Case cases[] = {{Toast::error(3, "falló", seconds(4)), ToastKind::Error},
                  {Toast::success(4, "listo", seconds(4)), ToastKind::Success}};
  const auto after = steady_clock::now();
  for (const Case& c : cases) {
    EXPECT_EQ(c.t.kind, c.kind);
    EXPECT_TRUE(c.t.title.empty());
    EXPECT_TRUE(c.t.actions.empty());
    EXPECT_GE(c.t.expires_at, before + seconds(4));
    EXPECT_LE(c.t.expires_at, after + seconds(4));
  }
  EXPECT_EQ(cases[0].t.id, 3u);
  EXPECT_EQ(cases[1].t.body, "listo");
  // A time to live past the clock's range saturates instead of wrapping into the past.
  EXPECT_EQ(Toast::error(1, "x", steady_clock::duration::max()).expires_at, steady_clock::time_point::max());
  EXPECT_LT(Toast::error(1, "x", -seconds(1)).expires_at, before);
  // Adding the most negative lifetime to a non-negative clock reading doesn't overflow; the
  // deadline just lies far in the past.
  EXPECT_LT(Toast::error(1, "x", steady_clock::duration::min()).expires_at, before);
}
