// The daemon client: blocking round trips over the local-socket transport.
#include <cassert>
#include <utility>
#include <unistd.h>

#include "pixel_drano_daemon/cliente.hpp"
#include "platform/encoding.hpp"
#include "respuestas.hpp"
#include "socket_local/socket_local.hpp"

namespace pixel_drano_daemon {

namespace {
constexpr const char* kInesperada = "respuesta del daemon pixel-drano inesperada";
}

std::filesystem::path ruta_socket(const platform::sys::Env& env) {
  constexpr const char* kNombre = "pixel-drano.sock";
  // The UTF-8 test looks at the path's native bytes, and only once dir is known to hold a value;
  // failing either test falls through to /tmp.
  if (auto dir = platform::sys::runtime_dir(env); dir && platform::encoding::valid_utf8(dir->native()))
    return *dir / kNombre;
  return std::filesystem::path("/tmp") / kNombre;
}

std::expected<Response, Error> round_trip(const std::filesystem::path& ruta, Request pedido) {
  auto stream = socket_local::UnixStream::connect(ruta);
  if (!stream)
    return std::unexpected(Error::Backend{"conexión a " + ruta.string() + ": " + stream.error().mensaje()});
  // The transport has no streams, so no request is ever framed or sent from here.
  (void)pedido;
  assert(false && "socket_local no entrega streams en esta plataforma");
  return std::unexpected(Error::Backend{kInesperada});
}

// Takes the answer by value so that the daemon's text can be moved out. An answer of a valid kind
// in the wrong place, such as Listo after a greeting, gets the fixed text.
Error inesperada(Response respuesta) {
  if (auto* f = std::get_if<Response::Fallo>(&respuesta)) return Error::Backend{std::move(f->texto)};
  return Error::Backend{kInesperada};
}

namespace respuestas {

std::expected<ModelId, Error> de_saludo(Response r) {
  if (auto* m = std::get_if<Response::Modelo>(&r)) return std::move(m->model_id);
  // r is still whole here: the move above happens only when it holds a Modelo. The same holds for
  // the other two functions.
  return std::unexpected(inesperada(std::move(r)));
}

std::expected<void, Error> de_ping(Response r) {
  if (std::holds_alternative<Response::Listo>(r)) return {};
  return std::unexpected(inesperada(std::move(r)));
}

std::expected<Imagen, Error> de_aplicar(Response r) {
  // nueva() does the checking: an answer of 2×2 with 15 bytes comes back as DimensionInvalida, not
  // as an image.
  if (auto* p = std::get_if<Response::Pixeles>(&r)) return Imagen::nueva(p->ancho, p->alto, std::move(p->pixels));
  return std::unexpected(inesperada(std::move(r)));
}

}  // namespace respuestas

ClienteBloqueante::ClienteBloqueante(std::filesystem::path ruta, ModelId id)
    : ruta_(std::move(ruta)), id_(std::move(id)) {}

std::expected<ClienteBloqueante, Error> ClienteBloqueante::conectar(std::filesystem::path ruta) {
  // ruta is only lent to the round trip, because the client built at the end takes it over.
  auto r = round_trip(ruta, Request::Saludo{});
  if (!r) return std::unexpected(std::move(r).error());
  auto id = respuestas::de_saludo(std::move(*r));
  if (!id) return std::unexpected(std::move(id).error());
  return ClienteBloqueante(std::move(ruta), std::move(*id));
}

std::expected<void, Error> ClienteBloqueante::ping() const {
  auto r = round_trip(ruta_, Request::Ping{});
  if (!r) return std::unexpected(std::move(r).error());
  return respuestas::de_ping(std::move(*r));
}

// The identity given in answer to the greeting in conectar(). It is not asked for again, so a
// later change of model in the daemon would not show here.
const ModelId& ClienteBloqueante::model_id() const { return id_; }

std::expected<Imagen, Error> ClienteBloqueante::aplicar(const OpPixel& op,
                                                        std::optional<Imagen> entrada) const {
  // The input's pixels are moved into the request, while op, which the caller keeps, is copied.
  auto r = round_trip(ruta_, Request::Aplicar{std::move(entrada), op});
  if (!r) return std::unexpected(std::move(r).error());
  return respuestas::de_aplicar(std::move(*r));
}

// Only records the path; creating the socket file is not done here. An empty path means the handle
// owns nothing.
Servidor::Servidor(std::filesystem::path ruta) : ruta_(std::move(ruta)) {}

Servidor::~Servidor() { soltar(); }

// The source is explicitly left with an empty path. Otherwise both destructors could unlink the
// same name, the second perhaps removing a newer socket.
Servidor::Servidor(Servidor&& o) noexcept : ruta_(std::exchange(o.ruta_, {})) {}

Servidor& Servidor::operator=(Servidor&& o) noexcept {
  if (this != &o) {
    // The file held so far is removed before its path is overwritten, or it would be left behind.
    // The self-assignment test keeps the handle from deleting its own file.
    soltar();
    ruta_ = std::exchange(o.ruta_, {});
  }
  return *this;
}

// Does not clear ruta_, so a caller must either replace the path afterwards, as the assignment
// does, or be ending, as the destructor is.
void Servidor::soltar() noexcept {
  // unlink, not remove: a directory that took the socket's name is left alone.
  if (!ruta_.empty()) (void)::unlink(ruta_.c_str());
}

}  // namespace pixel_drano_daemon
