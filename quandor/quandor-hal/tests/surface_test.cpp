// Surface error texts and the simulated device loss.
#include "quandor_hal/surface.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quandor_hal;
namespace trip = quandor_hal::simulate_device_loss_trip;

TEST(Surface, ErrorTexts) {
  using K = SurfaceError::Kind;
  EXPECT_EQ((SurfaceError{K::Occluded, {}}).display(), "ventana tapada (no es falla: saltear el cuadro)");
  EXPECT_EQ((SurfaceError{K::DeviceLost, {}}).display(), "device lost (full GPU-stack rebuild required)");
  EXPECT_EQ((SurfaceError{K::Timeout, {}}).display(), "surface timeout");
  EXPECT_EQ((SurfaceError{K::Other, "VK_ERROR_VALIDATION_FAILED_EXT"}).display(),
            "surface error: VK_ERROR_VALIDATION_FAILED_EXT");
  EXPECT_EQ((SurfaceError{K::Other, "x"}).debug(), "Other(x)");
  EXPECT_EQ((SurfaceError{K::Lost, {}}).debug(), "Lost");
}

TEST(Surface, SimulatedLossPeriods) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {{"3", 3},       {" +3 ", 3},   {"+12", 12}, {"0", std::nullopt}, {"tres", std::nullopt},
                        {"3x", std::nullopt}, {"-3", std::nullopt}, {"++3", std::nullopt}, {"", std::nullopt},
                        {"18446744073709551616", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(trip::parse_period(c.value), c.want) << c.value;
}

TEST(Surface, EveryThirdAcquireOfTheProcessFails) {
  // The period is read once per process: seen in a fresh run of this binary (the threadsafe
  // style execs it anew), where no other test has read it or set the variable.
  const std::string estilo = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("QUANDOR_SIMULATE_DEVICE_LOSS", " +3 ", 1);
        std::vector<int> failed;
        for (int i = 1; i <= 9; ++i)
          if (trip::tripped()) failed.push_back(i);
        setenv("QUANDOR_SIMULATE_DEVICE_LOSS", "1", 1);  // read once: no change now
        const bool despues = trip::tripped();
        std::_Exit(failed == std::vector<int>{3, 6, 9} && !despues ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, estilo);
}
