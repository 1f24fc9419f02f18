#include "msg_tablas.hpp"

namespace morvex::model {

namespace {

struct Tablas {
  std::array<tablas::Copiar, tablas::kCasos> copiar{};
  std::array<tablas::Mover, tablas::kCasos> mover{};
};

const Tablas& tablas_de_casos() noexcept {
  static const Tablas t = [] {
    Tablas t;
    const tablas::Trozo trozos[] = {tablas::trozo_0(), tablas::trozo_1(), tablas::trozo_2(), tablas::trozo_3(),
                                    tablas::trozo_4()};
    static_assert(std::size(trozos) == tablas::kTrozos);
    for (std::size_t k = 0; k < tablas::kTrozos; ++k)
      for (std::size_t j = 0; j < tablas::kPorTrozo; ++j)
        if (const std::size_t i = k * tablas::kPorTrozo + j; i < tablas::kCasos) {
          t.copiar[i] = trozos[k].copiar[j];
          t.mover[i] = trozos[k].mover[j];
        }
    return t;
  }();
  return t;
}

}  // namespace

// A valueless source (a case whose copy threw mid-assignment elsewhere) gives the first case.
Msg::Msg(const Msg& o) : MsgVariante() {
  if (o.index() < tablas::kCasos) tablas_de_casos().copiar[o.index()](*this, o);
}

Msg::Msg(Msg&& o) noexcept : MsgVariante() {
  if (o.index() < tablas::kCasos) tablas_de_casos().mover[o.index()](*this, o);
}

Msg& Msg::operator=(const Msg& o) {
  if (this != &o) *this = Msg(o);
  return *this;
}

}  // namespace morvex::model
