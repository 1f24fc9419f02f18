#pragma once
// Heights a frame measured, for the scroll arms that clamp by them without building the panel
// again. They belong to the running window's frames, not to the document: kept per thread
// beside the views, never in the model, each under a key of everything the height depends on,
// so that one measured for other inputs is never read.
#include <cstdint>
#include <memory>

namespace quandor_compositor::medicion {
class MedidorRetenido;
}

namespace morvex::view::medidas {

struct AltoMedido {
  std::uint64_t clave = 0;
  float alto = 0.0f;
  bool valido = false;
  // The tree the document accordion is measured in, kept between measures (null: none yet).
  std::shared_ptr<quandor_compositor::medicion::MedidorRetenido> medidor;
};

// The document accordion, under a digest of its layers and history.
inline AltoMedido& docs() {
  thread_local AltoMedido a;
  return a;
}
// The open tooth's panel, under its tooth, open sections and width.
inline AltoMedido& panel() {
  thread_local AltoMedido a;
  return a;
}

}  // namespace morvex::view::medidas
