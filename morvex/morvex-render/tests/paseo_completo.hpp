#pragma once
// The compositor's full walk for the tests that hold its shortcuts to it.
#include "interno.hpp"

namespace prueba {

// Every layer walked whole while alive: the reference the shortcuts must equal.
struct PaseoCompleto {
  PaseoCompleto() { morvex_render::interno::paseo_completo = true; }
  ~PaseoCompleto() { morvex_render::interno::paseo_completo = false; }
  PaseoCompleto(const PaseoCompleto&) = delete;
  PaseoCompleto& operator=(const PaseoCompleto&) = delete;
};

}  // namespace prueba
