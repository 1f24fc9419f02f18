#pragma once
// The selection tools' and commands' messages. One case of `Msg` each (msg.hpp puts them in order).
#include <cstdint>

namespace morvex::model::msg {
struct MarcoPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct MarcoArrastrar {
  float dx = 0, dy = 0;
};
struct MarcoSoltar {};
struct Deseleccionar {};
struct LimpiarSeleccion {};
struct RellenarSeleccion {};
struct MoverSeleccion {
  std::int32_t dx = 0, dy = 0;
};
struct InvertirSeleccion {};
struct DesvanecerSeleccion {
  std::uint32_t radio = 0;
};
struct AlternarVaritaContigua {};
struct LazoPoligonalVertice {
  float x = 0, y = 0, w = 0, h = 0;
};
struct LazoPoligonalCerrar {};
struct LazoPoligonalCancelar {};
struct SeleccionarTodo {};
struct ExpandirSeleccion {
  std::int32_t pixeles = 0;
};
struct VaritaClic {
  float x = 0, y = 0, w = 0, h = 0;
};
struct LazoPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct LazoArrastrar {
  float dx = 0, dy = 0;
};
struct LazoSoltar {};
}  // namespace morvex::model::msg
