// Toasts: pushed with a 4 s timer, removed by id, shown while unexpired.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "banco.hpp"
#include "toasts.hpp"

namespace {

using namespace morvex;
using namespace std::chrono_literals;
namespace msg = model::msg;
using quandor_widget_toast::Toast;
using quandor_widget_toast::ToastKind;

std::vector<std::uint64_t> ids(const std::vector<Toast>& v) {
  std::vector<std::uint64_t> r;
  for (const auto& t : v) r.push_back(t.id);
  return r;
}

TEST(Toasts, DosJuntosCadaUnoSeVaConSuTemporizador) {
  banco::Banco b;
  b.m = toasts::push_exito(std::move(b.m), b.handle, "uno");
  b.m = toasts::push_error(std::move(b.m), b.handle, "dos");
  ASSERT_EQ(ids(b.m.toasts), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(b.m.siguiente_toast, 2u);
  EXPECT_EQ(b.m.toasts[0].kind, ToastKind::Success);
  EXPECT_EQ(b.m.toasts[1].kind, ToastKind::Error);
  EXPECT_EQ(b.m.toasts[1].body, "dos");
  EXPECT_TRUE(b.m.toasts[1].title.empty());
  EXPECT_EQ(ids(toasts::visibles(b.m)), (std::vector<std::uint64_t>{0, 1}));

  // Each timer delivers its own id once.
  ASSERT_TRUE(b.buzon.esperar(2, 60s));
  std::vector<std::uint64_t> llegados;
  while (auto x = b.buzon.sacar()) {
    const auto* e = std::get_if<msg::ToastExpire>(&x->variante());
    ASSERT_NE(e, nullptr);
    llegados.push_back(e->id);
    const auto antes = b.m.toasts.size();
    b.enviar(std::move(*x));
    EXPECT_EQ(b.m.toasts.size(), antes - 1);
  }
  std::sort(llegados.begin(), llegados.end());
  EXPECT_EQ(llegados, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_TRUE(b.m.toasts.empty());
}

TEST(Toasts, VisiblesSoloAntesDeExpirar) {
  banco::Banco b;
  b.m = toasts::push_exito(std::move(b.m), quandor_ui::Handle::inert(), "a");
  b.m = toasts::push_exito(std::move(b.m), quandor_ui::Handle::inert(), "b");
  const auto vence = b.m.toasts[0].expires_at;
  b.m.toasts[1].expires_at = vence + 1ms;
  EXPECT_EQ(ids(toasts::visibles(b.m, vence - 1ns)), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(ids(toasts::visibles(b.m, vence)), (std::vector<std::uint64_t>{1}));  // equal to now: hidden
  // A handle with no loop keeps them in the list, hidden after 4 s.
  EXPECT_TRUE(toasts::visibles(b.m, std::chrono::steady_clock::now() + 4s + 1ms).empty());
  EXPECT_EQ(b.m.toasts.size(), 2u);
}

TEST(Toasts, CerrarYDespuesElTemporizadorNoCambiaNada) {
  banco::Banco b;
  for (int i = 0; i < 3; ++i) b.m.toasts.push_back(Toast::success(10 + i, "t", 4s));
  b.enviar(msg::ToastExpire{11});  // the close button
  EXPECT_EQ(ids(b.m.toasts), (std::vector<std::uint64_t>{10, 12}));
  b.enviar(msg::ToastExpire{11});  // its timer, later
  EXPECT_EQ(ids(b.m.toasts), (std::vector<std::uint64_t>{10, 12}));
}

}  // namespace
