#include <array>
#include <cstddef>
#include <utility>

#include "msg.hpp"

namespace morvex::model {

namespace {

// One copy function per case, so that no function inlines every case's copy (the variant's own
// copy constructor does, and that alone took a unit past a gigabyte). Each copies its case and
// builds the message from it through the message's own constructor (msg.cpp), so this unit
// instantiates none of the variant's modifiers, whose storage constructors go down to the case's
// depth for every case.
using Copiar = Msg (*)(const MsgVariante&);

template <std::size_t I>
Msg copiar(const MsgVariante& o) {
  return Msg(std::variant_alternative_t<I, MsgVariante>(*std::get_if<I>(&o)));
}

template <std::size_t... I>
constexpr std::array<Copiar, sizeof...(I)> tabla_copiar(std::index_sequence<I...>) {
  return {&copiar<I>...};
}

constexpr auto kCopiar = tabla_copiar(std::make_index_sequence<std::variant_size_v<MsgVariante>>{});

}  // namespace

// A valueless source (a case whose copy threw mid-assignment elsewhere) gives the first case.
Msg::Msg(const Msg& o) : Msg(o.index() < kCopiar.size() ? kCopiar[o.index()](o) : Msg()) {}

Msg& Msg::operator=(const Msg& o) {
  if (this != &o) *this = Msg(o);
  return *this;
}

}  // namespace morvex::model
