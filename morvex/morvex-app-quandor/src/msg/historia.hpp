#pragma once
// The history's messages. One case of `Msg` each (msg.hpp puts them in order).
#include <cstdint>

namespace morvex::model::msg {
struct Recomponer {};
struct Deshacer {};
struct Rehacer {};
struct IrAPaso {
  std::uint64_t paso = 0;
};
}  // namespace morvex::model::msg
