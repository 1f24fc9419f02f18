#pragma once
// Copying and moving a message go through tables of one function per case, filled in several
// translation units (msg_casos_*.cpp): the variant's own copy constructor inlines every case's
// copy into one function, and that alone took a unit past a gigabyte.
#include <array>
#include <cstddef>
#include <utility>

#include "msg.hpp"

namespace morvex::model::tablas {

using Copiar = void (*)(MsgVariante&, const MsgVariante&);
using Mover = void (*)(MsgVariante&, MsgVariante&) noexcept;

inline constexpr std::size_t kCasos = std::variant_size_v<MsgVariante>;
inline constexpr std::size_t kTrozos = 5;
inline constexpr std::size_t kPorTrozo = (kCasos + kTrozos - 1) / kTrozos;

struct Trozo {
  std::array<Copiar, kPorTrozo> copiar{};
  std::array<Mover, kPorTrozo> mover{};
};

// Cases [k * kPorTrozo, (k + 1) * kPorTrozo), one unit each.
Trozo trozo_0();
Trozo trozo_1();
Trozo trozo_2();
Trozo trozo_3();
Trozo trozo_4();

template <std::size_t I>
void copiar(MsgVariante& v, const MsgVariante& o) {
  v.emplace<I>(*std::get_if<I>(&o));
}

template <std::size_t I>
void mover(MsgVariante& v, MsgVariante& o) noexcept {
  v.emplace<I>(std::move(*std::get_if<I>(&o)));
}

template <std::size_t I>
void poner(Trozo& t, std::size_t j) {
  if constexpr (I < kCasos) {
    t.copiar[j] = &copiar<I>;
    t.mover[j] = &mover<I>;
  }
}

template <std::size_t K, std::size_t... J>
Trozo hacer_trozo(std::index_sequence<J...>) {
  Trozo t;
  (poner<K * kPorTrozo + J>(t, J), ...);
  return t;
}

template <std::size_t K>
Trozo hacer_trozo() {
  return hacer_trozo<K>(std::make_index_sequence<kPorTrozo>{});
}

}  // namespace morvex::model::tablas
