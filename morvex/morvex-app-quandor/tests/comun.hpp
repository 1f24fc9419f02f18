#pragma once
// What several editor tests share beside the bench.
#include "compose.hpp"

namespace morvex::banco {

// While it lives, every composition runs on the CPU compositor alone.
struct SoloCpu {
  SoloCpu() { compose::solo_cpu(true); }
  ~SoloCpu() { compose::solo_cpu(false); }
};

}  // namespace morvex::banco
