#pragma once
// What the tests of this component share.
#include <ostream>

#include "morvex_ops/error.hpp"

namespace morvex_ops {
// gtest prints an error by its text rather than its bytes.
inline void PrintTo(const Error& e, std::ostream* os) { *os << e.mensaje(); }
}  // namespace morvex_ops
