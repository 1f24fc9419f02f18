#include "platform/a11y.hpp"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "atspi.hpp"

namespace platform::a11y {

void Texto::poseer(std::string_view s) {
  char* p = new char[s.size() + 1];
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  p_ = p, n_ = std::uint32_t(s.size()), estado_ = kPropio;
}

std::ostream& operator<<(std::ostream& o, const Texto& t) {
  if (!t) return o << "(none)";
  return o << '"' << *t << '"';
}

void Hijos::asignar(const std::uint64_t* p, std::size_t n) {
  if (n == 0) {
    p_ = nullptr, n_ = 0, cap_ = 0;
    return;
  }
  auto* q = new std::uint64_t[n];
  std::copy(p, p + n, q);
  p_ = q, n_ = std::uint32_t(n), cap_ = std::uint32_t(n);
}

void Hijos::push_back(std::uint64_t id) {
  // A view never grows where it lies: the store's next ids belong to other nodes.
  if (cap_ == 0 || n_ == cap_) {
    const std::uint32_t cap = std::max<std::uint32_t>(4, cap_ * 2);
    auto* q = new std::uint64_t[cap];
    if (n_) std::copy(p_, p_ + n_, q);
    soltar();
    p_ = q, cap_ = cap;
  }
  const_cast<std::uint64_t*>(p_)[n_++] = id;
}

std::ostream& operator<<(std::ostream& o, const Hijos& h) {
  o << '{';
  for (std::size_t i = 0; i < h.size(); ++i) o << (i ? ", " : "") << h[i];
  return o << '}';
}

namespace {
constexpr std::size_t kBloque = 64 * 1024;
}

Almacen::~Almacen() {
  for (char* b : bloques_) delete[] b;
}

void* Almacen::reservar(std::size_t bytes, std::size_t alineacion) {
  const std::size_t salto = (alineacion - reinterpret_cast<std::uintptr_t>(libre_) % alineacion) % alineacion;
  if (!libre_ || salto + bytes > resto_) {
    // A request larger than a block gets one of its own; the current block stays the one filled.
    const std::size_t tam = std::max(kBloque, bytes + alineacion);
    char* b = new char[tam];
    bloques_.push_back(b);
    if (tam > kBloque) {
      const std::size_t s = (alineacion - reinterpret_cast<std::uintptr_t>(b) % alineacion) % alineacion;
      return b + s;
    }
    libre_ = b, resto_ = tam;
    return reservar(bytes, alineacion);
  }
  char* p = libre_ + salto;
  libre_ = p + bytes;
  resto_ -= salto + bytes;
  return p;
}

Texto Almacen::texto(std::string_view s) {
  char* p = static_cast<char*>(reservar(s.size() + 1, 1));
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return Texto::vista(p, std::uint32_t(s.size()));
}

std::uint64_t* Almacen::hijos(std::size_t n) {
  return static_cast<std::uint64_t*>(reservar(n * sizeof(std::uint64_t), alignof(std::uint64_t)));
}

std::optional<EventosPendientes> AdaptadorGrabador::update_if_active(const std::function<TreeUpdate()>& build) {
  updates_.push_back(build());
  // One batch per update; raising it counts, so tests can tell it was raised after the update.
  return EventosPendientes{[r = raised_] { ++*r; }};
}

void AdaptadorGrabador::solicitar(Evento e) const {
  if (sender_) sender_(std::move(e));
}

std::unique_ptr<Adaptador> para_ventana(Sender sender, std::uint64_t window_id) {
  if (auto direccion = atspi::direccion_bus())
    if (auto a = atspi::conectar(std::move(*direccion), std::move(sender), window_id)) return a;
  return std::make_unique<AdaptadorNulo>();
}

}  // namespace platform::a11y
