#pragma once
// The id and screen rectangle of the mapped window with a title, as x_helper finds it on the
// display that `env` names; asked again for up to 5 s while it is not mapped yet (then all
// zero).
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testkit/proceso.hpp"

struct FoundWindow {
  unsigned long id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

inline FoundWindow find_window(const std::string& title, const std::vector<std::string>& env) {
  FoundWindow r;
  for (int i = 0; i < 50 && r.id == 0; ++i) {
    platform::testkit::Child find({X_HELPER, "find", title}, env);
    std::string out;
    find.line(out);
    find.finish();
    std::istringstream(out) >> r.id >> r.x >> r.y >> r.w >> r.h;
    if (r.id == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return r;
}
