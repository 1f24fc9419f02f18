#include "platform/sys/tiempo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace platform::sys;

namespace {

void use_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

TEST(LocalToUtc, ZonesWithAndWithoutDaylightSaving) {
  struct Case {
    const char* tz;
    LocalDateTime t;
    LocalKind kind;
    std::int64_t earliest, latest;
  };
  const Case cases[] = {
      // Lima is UTC-5 all year.
      {"America/Lima", {2024, 3, 5, 0, 0, 0}, LocalKind::Unique, 1709614800, 1709614800},
      {"America/Lima", {2024, 3, 5, 14, 30, 0}, LocalKind::Unique, 1709667000, 1709667000},
      // Madrid springs forward at 02:00 on 2024-03-31 and falls back at 03:00 on 2024-10-27.
      {"Europe/Madrid", {2024, 3, 31, 2, 30, 0}, LocalKind::Missing, 0, 0},
      {"Europe/Madrid", {2024, 3, 31, 3, 0, 0}, LocalKind::Unique, 1711846800, 1711846800},
      {"Europe/Madrid", {2024, 10, 27, 2, 30, 0}, LocalKind::Ambiguous, 1729989000, 1729992600},
      {"Europe/Madrid", {2024, 7, 1, 12, 0, 0}, LocalKind::Unique, 1719828000, 1719828000},
      {"UTC", {1969, 12, 31, 23, 59, 59}, LocalKind::Unique, -1, -1},
      {"UTC", {2024, 2, 29, 0, 0, 0}, LocalKind::Unique, 1709164800, 1709164800},
      // Not a date at all.
      {"UTC", {2023, 2, 29, 0, 0, 0}, LocalKind::Missing, 0, 0},
      {"UTC", {2024, 4, 31, 0, 0, 0}, LocalKind::Missing, 0, 0},
      {"UTC", {2024, 13, 1, 0, 0, 0}, LocalKind::Missing, 0, 0},
      {"UTC", {2024, 1, 1, 24, 0, 0}, LocalKind::Missing, 0, 0},
  };
  for (const Case& c : cases) {
    use_zone(c.tz);
    LocalToUtc r = local_to_utc(c.t);
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.t.year) + "-" + std::to_string(c.t.month) + "-" +
                 std::to_string(c.t.day) + " " + std::to_string(c.t.hour) + ":" + std::to_string(c.t.minute));
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind != LocalKind::Missing) {
      EXPECT_EQ(r.earliest, c.earliest);
      EXPECT_EQ(r.latest, c.latest);
    }
  }
}

}  // namespace
