#include "msg.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace morvex::model {

// The message keeps the variant's guarantees: a vector of messages still moves them when it grows.
static_assert(std::is_nothrow_default_constructible_v<MsgVariante>);
static_assert(std::is_nothrow_move_constructible_v<MsgVariante>);
static_assert(std::is_nothrow_move_assignable_v<MsgVariante>);

namespace {

// A type's name from the compiler's spelling of this function ("… [with T = morvex::model::msg::X]"),
// its namespaces left out.
template <class T>
std::string_view nombre_de_tipo() {
  std::string_view f = __PRETTY_FUNCTION__;
  const auto igual = f.rfind("T = ");
  if (igual == std::string_view::npos) return {};
  f.remove_prefix(igual + 4);
  if (const auto fin = f.find_first_of(";]"); fin != std::string_view::npos) f = f.substr(0, fin);
  if (const auto dos = f.rfind("::"); dos != std::string_view::npos) f.remove_prefix(dos + 2);
  return f;
}

template <std::size_t... I>
std::array<std::string, sizeof...(I)> nombres(std::index_sequence<I...>) {
  return {std::string(nombre_de_tipo<std::variant_alternative_t<I, MsgVariante>>())...};
}

using Construir = void (*)(MsgVariante&, void*);
using Mover = void (*)(MsgVariante&, MsgVariante&) noexcept;
using PorDefecto = void (*)(MsgVariante&);

// Building a case from a value, moving a message's case and default-making one all go through
// the one `emplace<I>` of a moved case: each distinct `emplace` instantiates the variant's
// storage constructors down to the case's depth, and this unit already pays for one of them.
template <std::size_t I>
void construir(MsgVariante& v, void* caso) {
  v.emplace<I>(std::move(*static_cast<std::variant_alternative_t<I, MsgVariante>*>(caso)));
}

template <std::size_t I>
void mover(MsgVariante& v, MsgVariante& o) noexcept {
  v.emplace<I>(std::move(*std::get_if<I>(&o)));
}

template <std::size_t I>
void por_defecto(MsgVariante& v) {
  std::variant_alternative_t<I, MsgVariante> caso{};
  construir<I>(v, &caso);
}

template <std::size_t... I>
constexpr std::array<Construir, sizeof...(I)> tabla_construir(std::index_sequence<I...>) {
  return {&construir<I>...};
}

template <std::size_t... I>
constexpr std::array<Mover, sizeof...(I)> tabla_mover(std::index_sequence<I...>) {
  return {&mover<I>...};
}

template <std::size_t... I>
constexpr std::array<PorDefecto, sizeof...(I)> tabla_por_defecto(std::index_sequence<I...>) {
  return {&por_defecto<I>...};
}

constexpr auto kCasos = std::make_index_sequence<std::variant_size_v<MsgVariante>>{};
constexpr auto kConstruir = tabla_construir(kCasos);
constexpr auto kMover = tabla_mover(kCasos);
constexpr auto kPorDefecto = tabla_por_defecto(kCasos);

}  // namespace

// Copying has a unit of its own (msg_copia.cpp). Moving goes case by case through the table, not
// through the variant's own move assignment, which instantiates every case's `emplace` again.
Msg::Msg() noexcept = default;
Msg::~Msg() = default;

// A valueless source (a case whose copy threw mid-assignment elsewhere) gives the first case.
Msg::Msg(Msg&& o) noexcept : MsgVariante() {
  if (o.index() < kMover.size()) kMover[o.index()](*this, o);
}

Msg& Msg::operator=(Msg&& o) noexcept {
  if (this == &o) return *this;
  if (o.index() < kMover.size())
    kMover[o.index()](*this, o);
  else
    emplace<0>();
  return *this;
}

Msg::Msg(std::size_t indice, void* caso) { kConstruir[indice](*this, caso); }

Msg Msg::Sidebar(quandor_widget_rag_sidebar::RagSidebarMsg m) { return msg::Sidebar{std::move(m)}; }
Msg Msg::MenuOpen(std::optional<std::size_t> menu) { return msg::MenuOpen{menu}; }

Msg Msg::por_defecto(std::size_t indice) {
  Msg m;
  if (indice < kPorDefecto.size()) kPorDefecto[indice](m);
  return m;
}

const char* nombre_caso(std::size_t indice) noexcept {
  static const auto tabla = nombres(std::make_index_sequence<std::variant_size_v<MsgVariante>>{});
  return indice < tabla.size() ? tabla[indice].c_str() : "";
}

}  // namespace morvex::model
