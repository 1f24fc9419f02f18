#pragma once
// The signed logs and seals the witness and monotonic-count tests observe.
#include <cstdint>

#include "comun.hpp"
#include "format/tipos.hpp"
#include "fork_proof/log.hpp"

// The first n entries a writer of that seed makes, optionally from a point on with another
// payload.
inline fork_proof::LogFirmado log_de(std::uint8_t s, int n, int desvio = -1, const fork_proof::Hash& raiz = {}) {
  fork_proof::Escritor e = fork_proof::Escritor::desde_semilla_con_raiz(semilla(s), raiz);
  for (int i = 0; i < n; ++i)
    e.anexar({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i == desvio ? 0xEE : 0)});
  return e.log();
}

// The seal signed by the key that seed derives.
inline format::tipos::SelloEpoca firmado(format::tipos::SelloEpoca s, const fork_proof::Semilla& semilla) {
  const auto par = fork_proof::par_derivado(semilla);
  s.clave = par.public_key();
  s.firma = par.sign(s.mensaje());
  return s;
}
