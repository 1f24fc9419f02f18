#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "comun.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_core/objeto.hpp"
#include "oskren_checkpoint/checkpoint.hpp"
#include "oskren_emit/emit.hpp"
#include "platform/hash.hpp"

namespace oskren_emit {
namespace {

using namespace std::chrono_literals;
using oskren_core::Clase;
using oskren_core::Payload;
using platform::testkit::be8;
using platform::testkit::hex;
using platform::testkit::texto;
using platform::testkit::unir;
namespace proto = oskren_core::proto;

const std::string k64 = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

Id id_esperado() {
  Id id;
  for (int i = 0; i < 32; ++i) id[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i % 16) * 0x11);
  return id;
}

// Restores one environment variable when the test ends.
class Variable {
 public:
  explicit Variable(const char* nombre) : nombre_(nombre) {
    if (const char* v = std::getenv(nombre)) antes_ = v;
  }
  ~Variable() {
    if (antes_) setenv(nombre_, antes_->c_str(), 1);
    else unsetenv(nombre_);
  }

 private:
  const char* nombre_;
  std::optional<std::string> antes_;
};

TEST(Causa, LeerCausa) {
  const struct {
    const char* nombre;
    std::optional<std::string> valor;
    bool sale;
  } casos[] = {
      {"64 digits", k64, true},
      {"spaces around", "  " + k64 + "  ", true},
      {"trailing newline", k64 + "\n", true},
      {"tabs and CR", "\t" + k64 + "\r\n", true},
      {"no-break space (White_Space)", "\xC2\xA0" + k64 + "\xE2\x80\x83", true},
      {"63 digits", k64.substr(1), false},
      {"65 digits", k64 + "0", false},
      {"a non-hex character", k64.substr(1) + "g", false},
      {"space inside", k64.substr(0, 32) + " " + k64.substr(33), false},
      {"not UTF-8", k64 + "\xFF", false},
      {"empty", "", false},
      {"absent", std::nullopt, false},
  };
  for (const auto& c : casos) {
    auto r = leer_causa(c.valor ? std::optional<std::string_view>(*c.valor) : std::nullopt);
    EXPECT_EQ(r.has_value(), c.sale) << c.nombre;
    if (r) {
      EXPECT_EQ(*r, id_esperado()) << c.nombre;
    }
  }
}

// The cell is read once per process: a child sets the variable, reads, changes it, reads again.
TEST(CausaDeathTest, ReadOnceInAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("OSKREN_CAUSE", (" " + k64 + "\n").c_str(), 1);
        const auto a = causa_heredada();
        setenv("OSKREN_CAUSE", std::string(64, '1').c_str(), 1);
        const auto b = causa_heredada();
        std::exit(a == id_esperado() && b == a ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("OSKREN_CAUSE", k64.substr(1).c_str(), 1);
        const auto a = causa_heredada();
        setenv("OSKREN_CAUSE", k64.c_str(), 1);
        std::exit(!a && !causa_heredada() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Concurrent first uses fill the cell once; every thread sees the same cause.
[[noreturn]] void causa_desde_varios_hilos() {
  setenv("OSKREN_CAUSE", k64.c_str(), 1);
  std::vector<std::optional<Id>> vistas(8);
  std::vector<std::thread> hilos;
  for (auto& v : vistas) hilos.emplace_back([&v] { v = causa_heredada(); });
  for (auto& h : hilos) h.join();
  for (const auto& v : vistas)
    if (v != id_esperado()) std::exit(1);
  std::exit(0);
}

TEST(CausaDeathTest, ConcurrentFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(causa_desde_varios_hilos(), testing::ExitedWithCode(0), "");
}

// An event without a cause takes the inherited one (version 2, a new id); one with its own
// keeps it.
TEST(CausaDeathTest, InheritedCauseAppliedOnlyWithoutOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("OSKREN_CAUSE", k64.c_str(), 1);
        const Evento e = Evento::checkpoint("a", "b", "c", "h", std::nullopt, 1);
        const Evento heredado = con_causa_heredada(e);
        Id propia;
        propia.fill(7);
        const Evento con_propia = Evento::con_causa(e, propia);
        const bool ok = heredado.version == 2 && heredado.causa == id_esperado() &&
                        heredado.id == oskren_core::id_v2(e, id_esperado()) &&
                        heredado.id != e.id && con_causa_heredada(con_propia) == con_propia;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Reloj, MicrosecondsSinceEpoch) {
  EXPECT_EQ(usec_desde_epoca(0s), 0u);
  EXPECT_EQ(usec_desde_epoca(-1ns), 0u);
  EXPECT_EQ(usec_desde_epoca(-86400s), 0u);
  EXPECT_EQ(usec_desde_epoca(1s + 999999999ns), 1999999u);
  EXPECT_EQ(usec_desde_epoca(1700000000s + 1500ns), 1700000000000001u);
  EXPECT_GT(ahora_usec(), 1700000000000000u);
}

TEST(SocketPath, RuntimeDirOrTemp) {
  Variable xdg("XDG_RUNTIME_DIR"), tmp("TMPDIR");
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(socket_path(), std::filesystem::path("/run/user/1000/oskren.sock"));
  setenv("XDG_RUNTIME_DIR", "relativo", 1);  // whatever its value
  EXPECT_EQ(socket_path(), std::filesystem::path("relativo/oskren.sock"));
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(socket_path(), std::filesystem::path("/var/tmp/oskren.sock"));
}

TEST(Hex, AHexDeHex) {
  EXPECT_EQ(a_hex(id_esperado()), "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
  EXPECT_EQ(de_hex(k64), id_esperado());
  EXPECT_EQ(de_hex(a_hex(id_esperado())), id_esperado());
  EXPECT_FALSE(de_hex(k64.substr(0, 63) + "g"));
  EXPECT_FALSE(de_hex(k64.substr(1)));
  EXPECT_FALSE(de_hex(k64 + "0"));
  EXPECT_FALSE(de_hex(" " + k64.substr(1)));
}

TEST(Emisor, ConnectingFailsWithTheTransportText) {
  auto e = Emisor::conectar();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().tipo, socket_local::TipoError::NoSoportado);
  EXPECT_EQ(e.error().mensaje(),
            "socket-local: conectarse a un daemon local necesita un socket de dominio Unix, que "
            "esta plataforma no tiene");
}

TEST(Emisor, AnswerRule) {
  using R = std::expected<proto::Respuesta, Error>;
  const Evento ev;
  const Error io{Error::Tipo::Io, "socket-local: x"};
  const struct {
    R respuesta;
    std::string_view solicitud;
    std::optional<Error> error;
  } casos[] = {
      {proto::Respuesta{proto::Respuesta::Hecho{}}, "Emitir", std::nullopt},
      {proto::Respuesta{proto::Respuesta::Error{"lleno"}}, "Emitir",
       Error{Error::Tipo::Daemon, "daemon: lleno"}},
      {proto::Respuesta{proto::Respuesta::Error{""}}, "Registrar", Error{Error::Tipo::Daemon, "daemon: "}},
      {proto::Respuesta{proto::Respuesta::Eventos{}}, "Emitir",
       Error{Error::Tipo::Inesperada, "respuesta inesperada a Emitir"}},
      {proto::Respuesta{proto::Respuesta::Empuje{ev, 1}}, "Registrar",
       Error{Error::Tipo::Inesperada, "respuesta inesperada a Registrar"}},
      {proto::Respuesta{proto::Respuesta::Hueco{}}, "Registrar",
       Error{Error::Tipo::Inesperada, "respuesta inesperada a Registrar"}},
      {std::unexpected(io), "Emitir", io},
  };
  for (const auto& c : casos) {
    auto r = interpretar(c.respuesta, c.solicitud);
    EXPECT_EQ(r.has_value(), !c.error);
    if (!r && c.error) {
      EXPECT_EQ(r.error(), *c.error);
    }
  }
}

// Best effort with no transport: returns, writes nothing, creates nothing at the socket path.
TEST(Emisor, SilentEmissionHasNoEffect) {
  Variable xdg("XDG_RUNTIME_DIR");
  const auto dir = std::filesystem::path(TEST_BINARY_DIR) / "emitir_silencioso";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  emitir_silencioso(Evento::checkpoint("morvex", "lienzo", "x", k64, std::nullopt, 1));
  Evento con_causa;
  con_causa.causa = id_esperado();
  emitir_silencioso(con_causa);
  registrar_silencioso();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// The editor's checkpoint for the empty 512×320 canvas.
morvex_core::Digest hash_lienzo_vacio() {
  auto o = morvex_core::lienzo::lienzo_a_objeto(morvex_core::Lienzo{512, 320, {}});
  EXPECT_TRUE(o);
  auto bytes = o->serializar();
  EXPECT_TRUE(bytes);
  return morvex_core::cable::hash(*bytes);
}

std::vector<std::uint8_t> entrada_v1(std::uint64_t t, const std::string& hash) {
  return unir({hex("04"), be8(t), be8(6), texto("morvex"), be8(8), texto("exportar"), be8(6),
               texto("lienzo"), hex("03"), texto(hash), hex("00 00")});
}

TEST(EditorCheckpoint, EmptyCanvas) {
  const auto hash = hash_lienzo_vacio();
  const std::string h = "52e51ccfefd4cdee58850fab8f9861b5e9205d8c2ce1132718d2ef1650ef3347";
  ASSERT_EQ(platform::hash::to_hex(hash), h);
  const std::uint64_t t = 1700000000ull * 1000000ull;
  const oskren_checkpoint::Checkpoint c{"morvex", "lienzo", "exportar", hash, std::nullopt, t, {}};
  const Evento e = c.a_evento();
  EXPECT_EQ(e.clase, Clase::Checkpoint);
  EXPECT_EQ(e.version, 1);
  EXPECT_FALSE(e.causa);
  EXPECT_EQ(e.payload, (Payload{Payload::Estado{h, std::nullopt}}));
  EXPECT_EQ(e.id, platform::hash::blake3(entrada_v1(t, h)));
}

// Runs in the death test's child: the cause cell starts empty there.
[[noreturn]] void checkpoint_con_causa_heredada() {
  setenv("OSKREN_CAUSE", k64.c_str(), 1);
  const oskren_checkpoint::Checkpoint c{"morvex", "lienzo", "exportar", hash_lienzo_vacio(),
                                        std::nullopt, 5, {}};
  const Evento e = con_causa_heredada(c.a_evento());
  const auto h = platform::hash::to_hex(hash_lienzo_vacio());
  const Id causa = id_esperado();
  const auto cola = unir({be8(32), std::vector<std::uint8_t>(causa.begin(), causa.end())});
  const bool ok = e.version == 2 && e.causa == causa &&
                  e.id == platform::hash::blake3(unir({hex("02"), entrada_v1(5, h), cola}));
  std::exit(ok ? 0 : 1);
}

TEST(EditorCheckpointDeathTest, EmptyCanvasWithInheritedCause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkpoint_con_causa_heredada(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace oskren_emit
