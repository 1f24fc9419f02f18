// Accents, theme names, palette slots, the drift step, the gradient rotation and the power source.
#include <gtest/gtest.h>

#include <cmath>

#include "comun.hpp"
#include "fuentes.hpp"
#include "zett_config/apariencia.hpp"

using namespace zett_config;
namespace fs = std::filesystem;

namespace {

TEST(Apariencia, HexColours) {
  struct Caso {
    const char* texto;
    std::optional<Rgb> color;
  };
  // Outer blanks and repeated leading # signs are dropped, then three or six hex digits must
  // remain. Three digits are doubled, so abc becomes AA BB CC; four or five digits and inner
  // blanks are refused.
  const Caso casos[] = {
      {"##a1B2c3", Rgb{0xA1, 0xB2, 0xC3}}, {"  a1b2c3 ", Rgb{0xA1, 0xB2, 0xC3}}, {"#abc", Rgb{0xAA, 0xBB, 0xCC}},
      {"#abcd", std::nullopt},             {"#xyz", std::nullopt},              {"", std::nullopt},
      {"#", std::nullopt},                 {"#a1b2c", std::nullopt},            {"#a1 b2c3", std::nullopt},
  };
  for (const Caso& c : casos) EXPECT_EQ(parse_hex_rgb(c.texto), c.color) << c.texto;
}

TEST(Apariencia, Accents) {
  // Names are trimmed but must match in case. "default" and "gradient" are valid accents with no
  // fixed colour, so they give none here.
  EXPECT_EQ(accent_rgb(" belmoria "), (Rgb{0x6E, 0x8C, 0xDC}));
  EXPECT_EQ(accent_rgb("Belmoria"), std::nullopt);
  EXPECT_EQ(accent_rgb("default"), std::nullopt);
  EXPECT_EQ(accent_rgb(" gradient"), std::nullopt);
  // A hex accent comes back in one form: a # and six capital digits.
  EXPECT_EQ(accent_hex("abc"), "#AABBCC");
  EXPECT_EQ(accent_hex("selvadon"), "#8FB58C");
  EXPECT_EQ(accent_hex("gradient"), std::nullopt);

  auto r = validate_accent("verde");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "accent inválido: verde (usar default|belmoria|tovrenka|mibrol|fesko|selvadon|gradient o un hex #RRGGBB)");
  // The message quotes the trimmed name. rfind from position 0 returning 0 means that the text
  // starts with this prefix.
  EXPECT_EQ(validate_accent(" x ").error().rfind("accent inválido: x (usar ", 0), 0u);
  for (const char* ok : {" #FFF ", "default", "gradient", "fesko", "#123456"}) EXPECT_TRUE(validate_accent(ok)) << ok;

  EXPECT_TRUE(accent_is_gradient("  gradient\n"));
  EXPECT_FALSE(accent_is_gradient("Gradient"));
  ZettConfig c;
  EXPECT_TRUE(sigue_al_gradiente(c));
  // Palette keys are matched by case, so "Accent" has no effect, while "accent" below fixes the
  // colour and stops following the gradient.
  c.palette["Accent"] = "#fff";
  EXPECT_TRUE(sigue_al_gradiente(c));
  c.palette["accent"] = "#fff";
  EXPECT_FALSE(sigue_al_gradiente(c));
}

TEST(Apariencia, ThemeNamesAndSlots) {
  // Case is ignored here, but the hyphen is required: the display name "Brenzo Light" is not
  // accepted as input, and outer blanks are not trimmed.
  EXPECT_EQ(canonical_theme_name("BRENZO-LIGHT"), "Brenzo Light");
  EXPECT_EQ(canonical_theme_name("Ovek"), "Ovek");
  EXPECT_EQ(canonical_theme_name(" dark"), std::nullopt);
  EXPECT_EQ(canonical_theme_name(""), std::nullopt);
  EXPECT_EQ(canonical_theme_name("Brenzo Light"), std::nullopt);
  // Slot names work the other way round from theme names: trimmed, but strict about case.
  EXPECT_TRUE(is_palette_slot(" accent "));
  EXPECT_TRUE(is_palette_slot("bg_row_hover"));
  EXPECT_FALSE(is_palette_slot("Accent"));
  EXPECT_FALSE(is_palette_slot("bg"));
}

TEST(Apariencia, WallClockDriftStep) {
  struct Caso {
    std::uint64_t segundos;
    std::uint32_t horas;
    std::uint32_t paso;
  };
  // A period has 720 steps, and the step is (seconds mod period) * 720 / period. For 3599 s in one
  // hour, 3599 * 720 / 3600 gives 719, and at 3600 it wraps to 0. Zero hours count as one. For 100
  // s in four hours, 72000 / 14400 is 5. The last row uses the largest inputs, where the remainder
  // times 720 must still fit in 64 bits.
  const Caso casos[] = {{3599, 1, 719},
                        {3600, 1, 0},
                        {1800, 0, 360},
                        {100, 4, 5},
                        {UINT64_MAX, UINT32_MAX, static_cast<std::uint32_t>((UINT64_MAX % (4294967295ull * 3600)) * 720 / (4294967295ull * 3600))}};
  for (const Caso& c : casos) EXPECT_EQ(paso_de_deriva(c.segundos, c.horas), c.paso) << c.segundos << "/" << c.horas;
}

// Fixed answers for the wall clock, mains power and the recording clock, so results do not depend
// on the machine running the tests. The lambdas hold copies and can be used after this call
// returns.
Fuentes falsas(double pared, bool corriente = true, reloj::RelojDeGrabacion r = {}) {
  return Fuentes{[pared] { return pared; }, [corriente] { return corriente; }, [r] { return r; }};
}

TEST(Apariencia, CurrentDriftStep) {
  ZettConfig c;
  // A fixed colour makes the step come from the wall clock instead of the gradient.
  c.accent = "#fff";
  c.theme_drift_hours = 1;
  EXPECT_EQ(paso_de_deriva_con(c, falsas(3599.9)), 719u);
  EXPECT_EQ(paso_de_deriva_con(c, falsas(-1.0)), std::nullopt);  // before the epoch
  // On battery there is no step, even with drift turned on.
  EXPECT_EQ(paso_de_deriva_con(c, falsas(3599, false)), std::nullopt);
  c.theme_drift = false;
  EXPECT_EQ(paso_de_deriva_con(c, falsas(3599)), std::nullopt);

  // Following the gradient: at gradient time 0 the rotation is 4.5 degrees.
  ZettConfig g;
  // Gradient steps are 100000 plus the rotation in half degrees: 4.5 * 2 = 9 gives 100009. The
  // offset keeps this value apart from the wall-clock steps 0 to 719.
  EXPECT_EQ(paso_de_deriva_con(g, falsas(0)), 100009u);
  // A palette accent stops the gradient: the step comes from the wall clock again.
  g.palette["accent"] = "#fff";
  g.theme_drift_hours = 1;
  EXPECT_EQ(paso_de_deriva_con(g, falsas(3599)), 719u);

  // During a take the gradient runs from the take's start at its own speed.
  ZettConfig t;
  reloj::RelojDeGrabacion r;
  r.grabando = true;
  r.real_inicio = 1000;
  r.gradiente_inicio = 0;
  r.velocidad = 2;
  // The clock stands at the take's start, so gradient time is 0 and the step is the same as above.
  EXPECT_EQ(paso_de_deriva_con(t, falsas(1000, true, r)), 100009u);
  // Ten seconds into the take at speed 2: (1010 - 1000) * 2 + 0 = 20.
  EXPECT_EQ(tiempo_del_gradiente_con(t, falsas(1010, true, r)), 20.0);
}

TEST(Apariencia, GradientRotation) {
  EXPECT_EQ(giro_del_gradiente(0), 4.5f);
  // The exact rotation at gradient time 0: about 9.928 - 5.258 = 4.670 degrees, which
  // giro_del_gradiente puts on the half-degree grid as 4.5.
  double esperado = 10.918000996828203 * std::sin(2.0) + 6.9478188161634025 * std::sin(4.0);
  EXPECT_NEAR(esperado, 4.6696, 1e-4);
  ZettConfig quieto;
  quieto.accent_gradient_speed = 0;  // gradient time 0 whatever the clock says
  EXPECT_FLOAT_EQ(giro_continuo_con(quieto), static_cast<float>(esperado));
  EXPECT_EQ(giro_del_gradiente_con(quieto), 4.5f);
  // Includes negative and huge times. The rotation must stay within the bound, and doubling it
  // must give a whole number, which proves the half-degree grid.
  for (double g : {0.0, 1.0, 545.5, 1e6, -3000.0, 1e300}) {
    float r = giro_del_gradiente(g);
    EXPECT_LE(std::fabs(r), 35.75f) << g;
    EXPECT_EQ(r * 2, std::round(r * 2)) << g;
  }
  // A rotation that is not a number saturates to step 100000 rather than misbehaving.
  reloj::RelojDeGrabacion raro;
  raro.grabando = true;
  // The NaN speed carries through to the gradient time and the rotation.
  raro.velocidad = NAN;
  EXPECT_EQ(paso_de_deriva_con(ZettConfig{}, falsas(5, true, raro)), 100000u);
}

TEST(Apariencia, StepChangeDetection) {
  // -1 stands for no step seen yet, so the first real step is stored without being reported as a
  // change.
  std::atomic<std::int32_t> ultimo{-1};
  ZettConfig c;
  c.accent = "#fff";
  c.theme_drift_hours = 1;
  EXPECT_FALSE(deriva_paso_nuevo_con(c, falsas(0), ultimo));  // the first step is no change
  EXPECT_FALSE(deriva_paso_nuevo_con(c, falsas(4), ultimo));
  // With a one-hour period a step lasts 3600 / 720 = 5 s, so second 4 is still step 0 and second 5
  // is step 1.
  EXPECT_TRUE(deriva_paso_nuevo_con(c, falsas(5), ultimo));
  EXPECT_FALSE(deriva_paso_nuevo_con(c, falsas(6, false), ultimo));  // no step: the last one stays
  EXPECT_EQ(ultimo.load(), 1);
  // Second 10 is step 2. It is compared with the 1 kept through the battery reading, so it counts
  // as new.
  EXPECT_TRUE(deriva_paso_nuevo_con(c, falsas(10), ultimo));
}

// One made-up power supply; a null tipo likewise means that no "type" file is written.
struct Fuente {
  const char* nombre;
  const char* tipo;
  const char* online;  // or null: no such file
};

// Lays out one directory per supply with its small text files, as Linux does under its
// power_supply class. The caller removes the tree.
fs::path clase(const std::vector<Fuente>& fuentes) {
  fs::path d = prueba::directorio_temporal();
  for (const Fuente& f : fuentes) {
    fs::create_directories(d / f.nombre);
    if (f.tipo) std::ofstream(d / f.nombre / "type") << f.tipo;
    if (f.online) std::ofstream(d / f.nombre / "online") << f.online;
  }
  return d;
}

TEST(Apariencia, PowerSource) {
  // A directory that does not exist counts as mains power.
  EXPECT_TRUE(en_corriente_en("/nonexistent/power_supply"));
  struct Caso {
    std::vector<Fuente> fuentes;
    bool red;
  };
  // Without a battery the answer is mains, even if AC reads 0. With one, a Mains supply must be
  // online: the USB supply at 1 does not count. File contents are trimmed, and an entry with no
  // type is passed over.
  const Caso casos[] = {
      {{}, true},
      {{{"BAT0", "Battery\n", nullptr}, {"AC", "Mains\n", "0\n"}}, false},
      {{{"BAT0", "Battery\n", nullptr}, {"AC", "Mains\n", "1\n"}}, true},
      {{{"BAT0", "Battery", nullptr}}, false},
      {{{"AC", "Mains", "0"}}, true},
      {{{"USB", "USB", "1"}, {"BAT1", "Battery", nullptr}, {"raro", nullptr, nullptr}}, false},
      {{{"BAT0", " Battery ", nullptr}, {"AC", "Mains", " 1 "}}, true},
  };
  for (const Caso& c : casos) {
    fs::path d = clase(c.fuentes);
    EXPECT_EQ(en_corriente_en(d), c.red);
    fs::remove_all(d);
  }
}

}  // namespace
