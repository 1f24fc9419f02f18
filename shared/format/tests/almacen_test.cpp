#include <gtest/gtest.h>

#include "comun.hpp"
#include "format/tipos.hpp"

namespace format::tipos {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::unir;

TEST(SuperBloque, Encoding) {
  SuperBloque s;
  s.magia = {'Q', 'U', 'I', 'B', 'E', 0, 0, 1};
  const auto bytes = s.serializar();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, unir({hex("51 55 49 42 45 00 00 01"), repetido(0, 8)}));
  EXPECT_EQ(SuperBloque::deserializar(*bytes), s);

  // Any magic and any valor_a are accepted; the seal travels in its optional form.
  SuperBloque lleno_;
  lleno_.magia.fill(0xFF);
  lleno_.valor_a = UINT32_MAX;
  lleno_.valor_b = lleno_.valor_c = lleno_.valor_f = lleno_.valor_g = UINT64_MAX;
  lleno_.valor_d = lleno(1);
  lleno_.valor_e = lleno(2);
  SelloEpoca sello;
  sello.epoca = sello.total = sello.longitud = UINT64_MAX;
  lleno_.sello = sello;
  const auto grande = *lleno_.serializar();
  EXPECT_EQ(grande.size(), 310u);
  EXPECT_EQ(SuperBloque::deserializar(unir({grande, hex("AA")})), lleno_);

  const std::vector<std::uint8_t> malos[] = {
      repetido(0, 15), unir({repetido(0, 8), hex("FF FF FF FF 1F"), repetido(0, 7)}),
      unir({repetido(0, 12), hex("02"), repetido(0, 3)}), unir({repetido(0, 15), hex("01")}),
  };
  for (const auto& m : malos)
    EXPECT_EQ(SuperBloque::deserializar(m).error().mensaje(), "superbloque :: deserializacion fallida");
}

EntradaApp entrada() {
  EntradaApp e;
  e.texto = "app";
  e.valor_a = lleno(0xA0);
  e.valor_b = 1, e.valor_c = 2, e.valor_d = 3, e.valor_e = 4, e.valor_f = 5, e.valor_g = 6;
  e.valor_h = lleno(0xB0);
  e.valor_i = 7;
  return e;
}

TEST(Manifiesto, EncodingAndVersion) {
  Manifiesto m{7, {entrada(), EntradaApp{}}, lleno(1), std::nullopt, lleno(3)};
  const auto bytes = *m.serializar();
  // valor_h sits between the sixth and seventh u32.
  const auto primera = unir({hex("03 61 70 70"), repetido(0xA0, 32), hex("01 02 03 04 05 06 01"),
                             repetido(0xB0, 32), hex("07 00")});
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2, bytes.begin() + 2 + static_cast<std::ptrdiff_t>(primera.size())), primera);
  // The smallest entry takes 42 bytes: version, count, entry, three absent optionals.
  EXPECT_EQ((Manifiesto{7, {EntradaApp{}}, {}, {}, {}}.serializar()->size()), 1u + 1u + 42u + 3u);
  EXPECT_EQ(Manifiesto::deserializar(bytes), m);

  m.version = 6;  // encodes, fails to read back
  EXPECT_EQ(Manifiesto::deserializar(*m.serializar()).error().mensaje(), "manifiesto :: version de format desconocida");

  Manifiesto malo{7, {entrada()}, {}, {}, {}};
  malo.entradas[0].texto = "\xC3\x28";
  EXPECT_EQ(Manifiesto::deserializar(*malo.serializar()).error().mensaje(), "manifiesto :: deserializacion fallida");
  EXPECT_EQ(Manifiesto::deserializar(hex("07 FF FF FF FF 0F")).error().mensaje(), "manifiesto :: deserializacion fallida");
}

TEST(ManifiestoFirmado, FixedSize) {
  ManifiestoFirmado m{lleno(1), lleno(2), {}};
  m.firma.fill(3);
  const auto bytes = *m.serializar();
  EXPECT_EQ(bytes, unir({repetido(1, 32), repetido(2, 32), repetido(3, 64)}));
  EXPECT_EQ(bytes, *(firma::CuadernoFirmado{lleno(1), lleno(2), m.firma}.serializar()));
  EXPECT_EQ(ManifiestoFirmado::deserializar(unir({bytes, hex("09")})), m);
  EXPECT_EQ(ManifiestoFirmado::deserializar(std::span(bytes).first(127)).error().mensaje(),
            "manifiesto_firmado :: deserializacion fallida");
}

TEST(Configuracion, U16Limits) {
  Configuracion c{1, 65535, {}};
  c.valor_b.fill(0xCC);
  const auto bytes = *c.serializar();
  EXPECT_EQ(bytes, unir({hex("01 FF FF 03"), repetido(0xCC, 20)}));
  EXPECT_EQ(Configuracion::deserializar(bytes), c);
  EXPECT_EQ(Configuracion{}.serializar()->size(), 22u);
  EXPECT_EQ((Configuracion{UINT32_MAX, 65535, {}}.serializar()->size()), 28u);

  auto cuarto = bytes;
  cuarto[3] = 0x04;
  EXPECT_EQ(Configuracion::deserializar(cuarto).error().mensaje(), "configuracion :: deserializacion fallida");
  EXPECT_EQ(Configuracion::deserializar(std::span(bytes).first(23)).error().mensaje(),
            "configuracion :: deserializacion fallida");
  c.version = 2;
  EXPECT_EQ(Configuracion::deserializar(*c.serializar()).error().mensaje(), "configuracion :: version de format desconocida");
}

// Channel bytes written by hand, so names over the limit can be read.
std::vector<std::uint8_t> canal_bytes(std::uint8_t version, const std::string& nombre) {
  return unir({std::vector<std::uint8_t>{version, static_cast<std::uint8_t>(nombre.size())},
               prueba::texto(nombre), repetido(0x11, 32), hex("00")});
}

TEST(Canal, NameLimit) {
  std::string dos_bytes;
  for (int i = 0; i < 32; ++i) dos_bytes += "\xC3\xA9";  // 32 characters, 64 bytes
  const struct {
    const char* caso;
    std::string nombre;
    bool cabe;
  } nombres[] = {
      {"64 bytes", std::string(64, 'n'), true},
      {"65 bytes", std::string(65, 'n'), false},
      {"32 two-byte characters", dos_bytes, true},
      {"33 two-byte characters", dos_bytes + "\xC3\xA9", false},
      {"empty", "", true},
  };
  for (const auto& n : nombres) {
    Canal c{1, n.nombre, lleno(0x11), {}};
    auto s = c.serializar();
    EXPECT_EQ(s.has_value(), n.cabe) << n.caso;
    if (!s) {
      EXPECT_EQ(s.error().mensaje(), "canal :: nombre demasiado largo") << n.caso;
    }
    auto d = Canal::deserializar(canal_bytes(1, n.nombre));
    EXPECT_EQ(d.has_value(), n.cabe) << n.caso;
    if (d) {
      EXPECT_EQ(*d, c) << n.caso;
    } else {
      EXPECT_EQ(d.error().mensaje(), "canal :: nombre excede el techo") << n.caso;
    }
  }
  // The version comes before the name.
  EXPECT_EQ(Canal::deserializar(canal_bytes(2, std::string(65, 'n'))).error().mensaje(),
            "canal :: version de format desconocida");

  Canal con_raices{1, "c", lleno(1), {{300, lleno(2), {}}, {0, lleno(3), {}}}};
  EXPECT_EQ(Canal::deserializar(*con_raices.serializar()), con_raices);
  EXPECT_EQ(Canal::deserializar(hex("01 01 63")).error().mensaje(), "canal :: deserializacion fallida");
}

TEST(ClaseServicio, Lookups) {
  const struct {
    std::uint32_t valor;
    std::optional<std::string_view> nombre;
  } casos[] = {
      {0x100, "dns"}, {0x200, "tls-certs"}, {0x400, "random"}, {0x800, "tz"}, {0x1000, "syslog"},
      {0, std::nullopt}, {0x80, std::nullopt}, {0x300, std::nullopt}, {0x2000, std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(nombre_de_clase_servicio(c.valor), c.nombre) << c.valor;
    if (c.nombre) {
      EXPECT_EQ(clase_servicio_desde_nombre(*c.nombre), c.valor);
    }
  }
  for (std::string_view n : {"DNS", " dns", "dns ", "", "Syslog"})
    EXPECT_EQ(clase_servicio_desde_nombre(n), std::nullopt) << n;
}

}  // namespace
}  // namespace format::tipos
