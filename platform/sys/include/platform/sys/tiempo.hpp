#pragma once
// Local civil time of the process's time zone (TZ, else /etc/localtime) to UTC.
#include <cstdint>

namespace platform::sys {

struct LocalDateTime {
  std::int32_t year = 1970;
  std::int32_t month = 1;  // 1..12
  std::int32_t day = 1;    // 1..31
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::int32_t second = 0;
};

enum class LocalKind {
  Unique,
  Ambiguous,  // the clock was set back over this time: `earliest` and `latest` differ
  Missing,    // the clock jumped over this time (or the fields are not a valid date and time)
};

struct LocalToUtc {
  LocalKind kind = LocalKind::Missing;
  std::int64_t earliest = 0;  // seconds since the Unix epoch
  std::int64_t latest = 0;
};

LocalToUtc local_to_utc(const LocalDateTime& t);

}  // namespace platform::sys
