#include "msg.hpp"

#include <array>
#include <utility>

namespace morvex::model {

// The message keeps the variant's guarantees: a vector of messages still moves them when it grows.
static_assert(std::is_nothrow_default_constructible_v<MsgVariante>);
static_assert(std::is_nothrow_move_constructible_v<MsgVariante>);
static_assert(std::is_nothrow_move_assignable_v<MsgVariante>);

namespace {

using Construir = void (*)(MsgVariante&, void*);
using PorDefecto = void (*)(MsgVariante&);

template <std::size_t I>
void construir(MsgVariante& v, void* caso) {
  v.emplace<I>(std::move(*static_cast<std::variant_alternative_t<I, MsgVariante>*>(caso)));
}

template <std::size_t I>
void por_defecto(MsgVariante& v) {
  v.emplace<I>();
}

template <std::size_t... I>
constexpr std::array<Construir, sizeof...(I)> tabla_construir(std::index_sequence<I...>) {
  return {&construir<I>...};
}

template <std::size_t... I>
constexpr std::array<PorDefecto, sizeof...(I)> tabla_por_defecto(std::index_sequence<I...>) {
  return {&por_defecto<I>...};
}

constexpr auto kCasos = std::make_index_sequence<std::variant_size_v<MsgVariante>>{};
constexpr auto kConstruir = tabla_construir(kCasos);
constexpr auto kPorDefecto = tabla_por_defecto(kCasos);

}  // namespace

// Copying and moving have their own translation units (msg_copia.cpp over the per-case tables of
// msg_casos_*.cpp, msg_mover.cpp): together with this one they pass a gigabyte.
Msg::Msg() noexcept = default;
Msg::~Msg() = default;

Msg::Msg(std::size_t indice, void* caso) { kConstruir[indice](*this, caso); }

Msg Msg::Sidebar(quandor_widget_rag_sidebar::RagSidebarMsg m) { return msg::Sidebar{std::move(m)}; }
Msg Msg::MenuOpen(std::optional<std::size_t> menu) { return msg::MenuOpen{menu}; }

Msg Msg::por_defecto(std::size_t indice) {
  Msg m;
  if (indice < kPorDefecto.size()) kPorDefecto[indice](m);
  return m;
}

}  // namespace morvex::model
