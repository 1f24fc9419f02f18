#pragma once
// The painting tools' messages (brush, bucket, gradient, clone) and the held modifier keys. One
// case of `Msg` each (msg.hpp puts them in order).
#include <cstdint>

namespace morvex::model::msg {
struct Cuentagotas {
  float x = 0, y = 0, w = 0, h = 0;
};
struct ClonPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct ClonArrastrar {
  float dx = 0, dy = 0;
};
struct ClonSoltar {};
struct AltPulsado {
  bool pulsado = false;
};
struct Balde {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PincelPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PincelArrastrar {
  float dx = 0, dy = 0;
};
struct PincelSoltar {};
struct RadioPincel {
  std::int32_t delta = 0;
};
struct DurezaPincel {
  float delta = 0;
};
struct MayusPulsada {
  bool pulsada = false;
};
struct CicloSimetria {};
struct DegradePresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct DegradeArrastrar {
  float dx = 0, dy = 0;
};
struct DegradeSoltar {};
}  // namespace morvex::model::msg
