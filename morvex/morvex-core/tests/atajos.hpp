#pragma once
// The short ids and hashes of the command and history tests: every byte `b`.
#include <cstdint>

#include "comun.hpp"

inline morvex_core::Id id(std::uint8_t b) { return morvex_core::prueba::id_de(b); }
inline morvex_core::Digest h(std::uint8_t b) { return morvex_core::prueba::digest(b); }
