// The recording clock: its file, its cache, fake times, takes and stakes.
#include <gtest/gtest.h>

#include <cmath>

#include "comun.hpp"
#include "fuentes.hpp"
#include "zett_config/reloj.hpp"

using namespace zett_config;
using namespace zett_config::reloj;
namespace fs = std::filesystem;

namespace {

// Checks the recording clock from its JSON form up to the operations that change the saved file. A
// take passes through arranque, which fixes its starting time and gradient, and then cierre or
// clavar, which work out the end from the seconds elapsed. Stakes link back through desde, so a
// take can depart from an earlier point. Reading a fake time depends on the process time zone,
// which zona changes for whatever runs next, so a test that needs one sets the zone first.
void zona(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

// A failed parse is recorded but the test goes on, with a default clock returned so that an error
// is not dereferenced.
RelojDeGrabacion leer_texto(const std::string& t) {
  auto r = RelojDeGrabacion::de_json(t);
  EXPECT_TRUE(r) << t << ": " << (r ? "" : r.error().message());
  return r ? *r : RelojDeGrabacion{};
}

TEST(Reloj, FileFormat) {
  RelojDeGrabacion e;
  e.grabando = true;
  e.real_inicio = 1712345678.25;
  e.velocidad = 1;
  e.arco = 90;
  e.hora_pedida = "2024-03-05";
  // Between them the two stakes cover a null and a numeric desde, and an empty and a filled
  // archivo. The text is compared exactly, so key order, indentation and the .0 on whole doubles
  // belong to the format.
  e.estacas.push_back(Estaca{0, 1.5, 2, std::nullopt, 3, ""});
  e.estacas.push_back(Estaca{1, 4, 5, 0, 6, "toma.mkv"});
  e.desde = 1;
  EXPECT_EQ(e.a_texto(),
            "{\n"
            "  \"grabando\": true,\n"
            "  \"real_inicio\": 1712345678.25,\n"
            "  \"hora_inicio\": 0.0,\n"
            "  \"gradiente_inicio\": 0.0,\n"
            "  \"velocidad\": 1.0,\n"
            "  \"arco\": 90,\n"
            "  \"hora_pedida\": \"2024-03-05\",\n"
            "  \"hora_fin\": 0.0,\n"
            "  \"gradiente_fin\": 0.0,\n"
            "  \"estacas\": [\n"
            "    {\n"
            "      \"n\": 0,\n"
            "      \"hora\": 1.5,\n"
            "      \"gradiente\": 2.0,\n"
            "      \"desde\": null,\n"
            "      \"creada\": 3.0,\n"
            "      \"archivo\": \"\"\n"
            "    },\n"
            "    {\n"
            "      \"n\": 1,\n"
            "      \"hora\": 4.0,\n"
            "      \"gradiente\": 5.0,\n"
            "      \"desde\": 0,\n"
            "      \"creada\": 6.0,\n"
            "      \"archivo\": \"toma.mkv\"\n"
            "    }\n"
            "  ],\n"
            "  \"desde\": 1,\n"
            "  \"toma_desde\": null\n"
            "}");
  EXPECT_EQ(leer_texto(e.a_texto()), e);
  EXPECT_EQ(leer_texto(RelojDeGrabacion{}.a_texto()), RelojDeGrabacion{});

  // A value that could not be read back is written as 0, so the file stays readable.
  RelojDeGrabacion raro;
  raro.velocidad = NAN;
  raro.hora_fin = INFINITY;
  raro.estacas.push_back(Estaca{0, -INFINITY, 0, std::nullopt, 0, ""});
  RelojDeGrabacion leido = leer_texto(raro.a_texto());
  EXPECT_EQ(leido.velocidad, 0.0);
  EXPECT_EQ(leido.hora_fin, 0.0);
  EXPECT_EQ(leido.estacas.at(0).hora, 0.0);
}

TEST(Reloj, Reading) {
  // The keys come in a different order, extra is unknown and ignored, and the stake omits creada,
  // archivo and desde, which take their defaults.
  RelojDeGrabacion r = leer_texto(R"( {"toma_desde": 2, "extra": {"x": 1}, "arco": 7, "real_inicio": 5,
                                       "estacas": [{"gradiente": 1, "hora": 2, "n": 3}]} )");
  EXPECT_EQ(r.toma_desde, 2u);
  EXPECT_EQ(r.arco, 7u);
  EXPECT_EQ(r.real_inicio, 5.0);
  ASSERT_EQ(r.estacas.size(), 1u);
  EXPECT_EQ(r.estacas[0].n, 3u);
  EXPECT_EQ(r.estacas[0].creada, 0.0);
  EXPECT_EQ(r.estacas[0].archivo, "");
  EXPECT_EQ(r.estacas[0].desde, std::nullopt);

  // The rejected inputs lack hora or n, repeat a key in the clock or in a stake, hold null, 1.5,
  // -1 or 3 where the field cannot take it, continue after the closing brace, or are not an
  // object.
  const char* malos[] = {
      R"({"estacas": [{"n": 0, "gradiente": 1}]})",  // no hora
      R"({"estacas": [{"hora": 0, "gradiente": 1}]})",
      R"({"grabando": true, "grabando": false})",
      R"({"estacas": [{"n": 0, "n": 1, "hora": 0, "gradiente": 0}]})",
      R"({"real_inicio": null})",
      R"({"arco": 1.5})",
      R"({"desde": -1})",
      R"({"hora_pedida": 3})",
      R"({} {})",
      R"(3)",
  };
  for (const char* t : malos) EXPECT_FALSE(RelojDeGrabacion::de_json(t)) << t;
  EXPECT_EQ(leer_texto(R"({"desde": null})").desde, std::nullopt);
}

TEST(Reloj, FileLocationSavingAndUnreadableFiles) {
  prueba::Casa casa;
  EXPECT_EQ(ruta_del_reloj(casa.raiz), casa.raiz / ".local/state/zett/reloj-de-grabacion.json");
  EXPECT_EQ(reloj_de_grabacion_en(casa.raiz), RelojDeGrabacion{});

  RelojDeGrabacion e;
  e.hora_fin = 10;
  guardar(e, casa.raiz, Propietario{1, 1});
  fs::path ruta = *ruta_del_reloj(casa.raiz);
  EXPECT_EQ(reloj_de_grabacion_en(casa.raiz), e);
  EXPECT_EQ(prueba::modo(ruta), 0600u);
  EXPECT_FALSE(fs::exists(ruta.string() + ".tmp"));

  for (const char* t : {R"({"estacas": [{"n": 0, "gradiente": 1}]})", R"({"arco": 1, "arco": 2})", "{", ""}) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next line reads it. Content that does not parse gives the default clock, not an error.
    std::ofstream(ruta) << t;
    EXPECT_EQ(reloj_de_grabacion_en(casa.raiz), RelojDeGrabacion{}) << t;
  }
  std::ofstream(ruta) << R"({"hora_fin": 3, "nuevo": true})";
  EXPECT_EQ(reloj_de_grabacion_en(casa.raiz).hora_fin, 3.0);

  // Saving where no directory can be made fails silently.
  std::ofstream(casa.raiz / "archivo") << "x";
  guardar(e, casa.raiz / "archivo", std::nullopt);
}

TEST(Reloj, CacheKeepsAReadForHalfASecond) {
  prueba::Casa casa;
  Cacheado<RelojDeGrabacion> cache;
  RelojDeGrabacion a;
  a.arco = 1;
  guardar(a, casa.raiz, std::nullopt);
  // The empty cache reads the file at 1 s and keeps the answer. At 1'499'999'999 that read is
  // 499'999'999 ns old, so the newer arco 2 stays unseen; at 1'500'000'000 it is exactly half a
  // second old and the file is read again.
  EXPECT_EQ(reloj_cacheado(cache, 1'000'000'000, casa.raiz).arco, 1u);
  RelojDeGrabacion b;
  b.arco = 2;
  guardar(b, casa.raiz, std::nullopt);
  EXPECT_EQ(reloj_cacheado(cache, 1'499'999'999, casa.raiz).arco, 1u);
  EXPECT_EQ(reloj_cacheado(cache, 1'500'000'000, casa.raiz).arco, 2u);
}

TEST(Reloj, FakeTimes) {
  struct Caso {
    const char* tz;
    const char* texto;
    std::optional<double> hora;
  };
  // Lima is five hours behind UTC, so its midnight on 2024-03-05 is 05:00 UTC, 1709614800, and
  // 14:30 adds 52200 seconds. In Madrid the hour from 02:00 repeats on 2024-10-27, so the last two
  // results lie 7200 seconds apart although the texts differ by one hour.
  const Caso casos[] = {
      {"America/Lima", " 2024-03-05 ", 1709614800},
      {"America/Lima", "2024-03-05 14:30", 1709667000},
      {"America/Lima", "2024-03-05 14:30:15", 1709667015},
      {"America/Lima", "2024-3-5 4:05", 1709629500},
      {"America/Lima", "2024-03-05T14:30", std::nullopt},
      {"America/Lima", "2024-03-05 14", std::nullopt},
      {"America/Lima", "2024-03-05 14:30:", std::nullopt},
      {"America/Lima", "2024-03-05 25:00", std::nullopt},
      {"America/Lima", "2024-02-30", std::nullopt},
      {"America/Lima", "ayer", std::nullopt},
      {"America/Lima", "", std::nullopt},
      {"America/Lima", "   ", std::nullopt},
      {"Europe/Madrid", "2024-03-31 02:30", std::nullopt},  // skipped by the clock
      {"Europe/Madrid", "2024-10-27 02:30", 1729989000},    // twice: the earlier one
      {"Europe/Madrid", "2024-10-27 03:30", 1729996200},
  };
  for (const Caso& c : casos) {
    zona(c.tz);
    EXPECT_EQ(leer_hora_falsa(c.texto), c.hora) << c.tz << " " << c.texto;
  }
}

TEST(Reloj, TimesOutsideATake) {
  ZettConfig c;
  c.accent_gradient_speed = 2000;
  // The setting is a percentage capped at 1000: 2000 gives speed 10, so 100 seconds make a
  // gradient of 1000, while 50 gives speed 0.5 and a gradient of 50.
  EXPECT_EQ(velocidad_del_escritorio(c), 10.0);
  EXPECT_EQ(gradiente_en(RelojDeGrabacion{}, c, 100), 1000.0);
  c.accent_gradient_speed = 50;
  EXPECT_EQ(gradiente_en(RelojDeGrabacion{}, c, 100), 50.0);
  // With no file at the default location the clock is the wall clock.
  EXPECT_NEAR(reloj_ahora(), reloj_real(), 1.0);
  EXPECT_EQ(arco_del_gradiente(c), c.accent_gradient_span);
}

TEST(Reloj, TakesWithoutARequestPinAStakeOnlyAtFirst) {
  ZettConfig c;
  RelojDeGrabacion e = arranque({}, c, 1000);
  EXPECT_TRUE(e.grabando);
  EXPECT_EQ(e.hora_inicio, 1000.0);
  EXPECT_EQ(e.gradiente_inicio, 1000.0);  // 1000 s at the desktop's speed 1
  ASSERT_EQ(e.estacas.size(), 1u);
  EXPECT_EQ(e.estacas[0], (Estaca{0, 1000, 1000, std::nullopt, 1000, ""}));
  EXPECT_EQ(e.toma_desde, 0u);
  EXPECT_EQ(e.velocidad, 1.0);
  EXPECT_EQ(e.arco, 180u);

  // Each round ends a take with a new stake whose desde is the stake that take began from, and the
  // new stake becomes the next start. No take begins after the third round, so e is left ended.
  for (std::uint32_t i = 1; i <= 3; ++i) {
    e = clavar(e, 1000 + 10 * i, "toma" + std::to_string(i));
    EXPECT_FALSE(e.grabando);
    EXPECT_EQ(e.estacas.back().n, i);
    EXPECT_EQ(e.estacas.back().desde, i - 1);
    EXPECT_EQ(e.toma_desde, i);
    if (i < 3) e = arranque(e, c, 1000 + 10 * i + 5);
  }
  // Later takes show the real time but continue the gradient from where the last one ended.
  EXPECT_EQ(e.estacas[2].hora, 1020.0);
  // The takes run from 1000 to 1010, 1015 to 1020 and 1025 to 1030. The pauses between them add
  // nothing to the gradient, so it goes 1000, 1010, 1015, 1020 while hora follows the real time.
  EXPECT_EQ(e.estacas[2].gradiente, 1015.0);
  EXPECT_EQ(e.hora_fin, 1030.0);

  RelojDeGrabacion sin = arranque(e, c, 2000);
  EXPECT_EQ(sin.estacas.size(), e.estacas.size());
  EXPECT_EQ(sin.hora_inicio, 2000.0);
  EXPECT_EQ(sin.gradiente_inicio, e.gradiente_fin);

  std::vector<std::uint32_t> todas{0, 1, 2, 3};
  // With no stake left the whole clock returns to its defaults, and numbering starts again at 0.
  // Four stakes give three files because stake 0 has an empty archivo.
  auto [limpio, archivos] = quitar_estacas(e, todas);
  EXPECT_EQ(limpio, RelojDeGrabacion{});
  EXPECT_EQ(archivos, (std::vector<std::string>{"toma1", "toma2", "toma3"}));
  EXPECT_EQ(limpio.proxima(), 0u);
}

TEST(Reloj, TakesWithAFakeTime) {
  zona("America/Lima");
  ZettConfig c;
  c.recording_fake_time = " 2024-03-05 14:30 ";
  c.recording_gradient_speed = 5000;
  c.recording_gradient_span = 30;
  // The request is stored trimmed. The starting gradient of 1000 still comes from the desktop
  // speed of 1, while the take itself runs at the recording speed, 5000 capped to 10.
  RelojDeGrabacion e = arranque({}, c, 1000);
  EXPECT_EQ(e.hora_pedida, "2024-03-05 14:30");
  EXPECT_EQ(e.hora_inicio, 1709667000.0);
  EXPECT_EQ(e.velocidad, 10.0);
  EXPECT_EQ(e.arco, 30u);
  ASSERT_EQ(e.estacas.size(), 1u);
  // Sixty real seconds add 60 to the fake time but 600 to the gradient, because velocidad scales
  // only the gradient.
  e = cierre(e, 1060);
  EXPECT_EQ(e.hora_fin, 1709667060.0);
  EXPECT_EQ(e.gradiente_fin, 1000.0 + 600.0);

  // The same request again resumes where it ended and pins nothing new.
  RelojDeGrabacion otra = arranque(e, c, 5000);
  // The 3940 seconds between the end at 1060 and this start are not counted, since the request
  // equals the stored hora_pedida.
  EXPECT_EQ(otra.hora_inicio, 1709667060.0);
  EXPECT_EQ(otra.gradiente_inicio, 1600.0);
  EXPECT_EQ(otra.estacas.size(), 1u);

  // A chosen stake wins over everything else.
  RelojDeGrabacion elegida = e;
  elegida.estacas.push_back(Estaca{7, 42, 43, std::nullopt, 0, ""});
  // A choice serves one take: arranque moves the 7 from desde to toma_desde and clears desde.
  elegida.desde = 7;
  elegida = arranque(elegida, c, 6000);
  EXPECT_EQ(elegida.hora_inicio, 42.0);
  EXPECT_EQ(elegida.gradiente_inicio, 43.0);
  EXPECT_EQ(elegida.toma_desde, 7u);
  EXPECT_EQ(elegida.desde, std::nullopt);
  EXPECT_EQ(elegida.estacas.size(), 2u);

  // A request that does not read falls back to the real time.
  c.recording_fake_time = "pronto";
  RelojDeGrabacion falla = arranque({}, c, 77);
  EXPECT_EQ(falla.hora_inicio, 77.0);
  EXPECT_EQ(falla.estacas.size(), 1u);
}

TEST(Reloj, EndingWithoutATakeChangesNothing) {
  RelojDeGrabacion e;
  e.hora_fin = 5;
  e.estacas.push_back(Estaca{});
  // Since grabando is false, an extra call to end must not overwrite hora_fin or add a stake.
  EXPECT_EQ(cierre(e, 100), e);
}

TEST(Reloj, RemovingTheStartStakeWalksBackTheChain) {
  RelojDeGrabacion e;
  e.estacas = {Estaca{0, 0, 0, std::nullopt, 0, ""}, Estaca{1, 0, 0, 0, 0, "a"}, Estaca{2, 0, 0, 1, 0, "b"},
               Estaca{3, 0, 0, 2, 0, ""}};
  // The chain runs 3, 2, 1, 0 through desde. Removing 3 and 2 moves the start to 1, the nearest
  // ancestor left. The returned files skip empty names and list a before b, although the removal
  // names 2 before 1.
  e.toma_desde = 3;
  struct Caso {
    std::vector<std::uint32_t> quitar;
    std::optional<std::uint32_t> partida;
    std::vector<std::string> archivos;
  };
  const Caso casos[] = {
      {{3}, 2, {}},
      {{3, 2}, 1, {"b"}},
      {{3, 2, 1}, 0, {"a", "b"}},
      {{1}, 3, {"a"}},  // the start survives: nothing moves
  };
  for (const Caso& c : casos) {
    auto [r, archivos] = quitar_estacas(e, c.quitar);
    EXPECT_EQ(r.toma_desde, c.partida);
    EXPECT_EQ(r.partida(), c.partida);
    EXPECT_EQ(archivos, c.archivos);
  }
  // A cycle of removed stakes ends after as many moves as there are stakes.
  RelojDeGrabacion ciclo;
  // Stakes 0 and 1 name each other as parent and both are removed, so following desde alone would
  // never reach a surviving stake or a null.
  ciclo.estacas = {Estaca{0, 0, 0, 1, 0, ""}, Estaca{1, 0, 0, 0, 0, ""}, Estaca{2, 0, 0, std::nullopt, 0, ""}};
  ciclo.desde = 0;
  std::vector<std::uint32_t> dos{0, 1};
  auto [r, archivos] = quitar_estacas(ciclo, dos);
  EXPECT_EQ(r.desde, std::nullopt);
  EXPECT_EQ(r.toma_desde, std::nullopt);
  EXPECT_EQ(r.estacas.size(), 1u);
}

TEST(Reloj, StakeQueries) {
  RelojDeGrabacion e;
  e.estacas = {Estaca{4, 1, 1, std::nullopt, 0, ""}, Estaca{UINT32_MAX, 2, 2, std::nullopt, 0, ""}};
  EXPECT_EQ(e.estaca(4)->hora, 1.0);
  EXPECT_EQ(e.estaca(5), nullptr);
  EXPECT_EQ(e.proxima(), 0u);  // wraps
  // A chosen stake that does not exist is passed over: with desde at 9 the start falls back to
  // toma_desde, 4.
  e.desde = 9;
  e.toma_desde = 4;
  EXPECT_EQ(e.partida(), 4u);
  e.desde = 4;
  EXPECT_EQ(e.partida(), 4u);
}

TEST(Reloj, ReadModifySave) {
  prueba::Casa casa;
  ZettConfig c;
  // The calls share nothing but the file under the root, so each must save what the next one
  // loads. No stake exists yet, so this start pins stake 0 and clavar_estaca_en adds stake 1.
  empezar_grabacion_en(casa.raiz, std::nullopt, c);
  EXPECT_TRUE(reloj_de_grabacion_en(casa.raiz).grabando);
  clavar_estaca_en(casa.raiz, std::nullopt, "final.mkv");
  RelojDeGrabacion e = reloj_de_grabacion_en(casa.raiz);
  EXPECT_FALSE(e.grabando);
  ASSERT_EQ(e.estacas.size(), 2u);
  EXPECT_EQ(e.estacas[1].archivo, "final.mkv");
  terminar_grabacion_en(casa.raiz, std::nullopt);
  EXPECT_EQ(reloj_de_grabacion_en(casa.raiz), e);

  // The operations on the default location.
  guardar(e, std::nullopt, std::nullopt);
  elegir_estaca(0);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).desde, 0u);
  // Stake 9 does not exist, and choosing it clears the earlier choice of 0 instead of keeping it.
  elegir_estaca(9);
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).desde, std::nullopt);
  std::vector<std::uint32_t> una{1};
  EXPECT_EQ(borrar_tomas(una), std::vector<std::string>{"final.mkv"});
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt).estacas.size(), 1u);
  borrar_estacas();
  EXPECT_EQ(reloj_de_grabacion_en(std::nullopt), RelojDeGrabacion{});
}

}  // namespace
