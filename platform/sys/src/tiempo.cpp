#include "platform/sys/tiempo.hpp"

#include <time.h>

#include <algorithm>
#include <array>

namespace platform::sys {

namespace {

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool offset_at(std::int64_t t, long& off) {
  time_t tt = static_cast<time_t>(t);
  tm out{};
  if (!localtime_r(&tt, &out)) return false;
  off = out.tm_gmtoff;
  return true;
}

}  // namespace

LocalToUtc local_to_utc(const LocalDateTime& t) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
      t.second < 0 || t.second > 59)
    return {};
  int dim = kDays[static_cast<std::size_t>(t.month - 1)] + (t.month == 2 && leap(t.year) ? 1 : 0);
  if (t.day > dim) return {};

  tzset();
  // The local fields read as if they were UTC; the real instant is that minus the offset in
  // force then. Offsets change rarely, so those in force a day either side cover every case.
  const std::int64_t naive = days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
                                 86400 +
                             t.hour * 3600 + t.minute * 60 + t.second;
  bool any = false;
  LocalToUtc r;
  for (std::int64_t probe : {naive - 86400, naive, naive + 86400}) {
    long off = 0;
    if (!offset_at(probe, off)) continue;
    const std::int64_t cand = naive - off;
    long real = 0;
    if (!offset_at(cand, real) || real != off) continue;
    r.earliest = any ? std::min(r.earliest, cand) : cand;
    r.latest = any ? std::max(r.latest, cand) : cand;
    any = true;
  }
  if (!any) return {};
  r.kind = r.earliest == r.latest ? LocalKind::Unique : LocalKind::Ambiguous;
  return r;
}

}  // namespace platform::sys
