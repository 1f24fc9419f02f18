/*
 * Plain payloads with no behaviour of their own; the empty structs say all they have to say by
 * their type. The pen and the free transform share a three-part shape: a press with x, y, w and h,
 * drags with only dx and dy, and a release with nothing, so a drag or release alone does not tell
 * where the gesture began.
 */
#pragma once
// The vector, shape, text and free-transform messages. One case of `Msg` each (msg.hpp puts them in
// order).
#include "quandor_entrada/entrada.hpp"

namespace morvex::model::msg {
struct VoltearCapa {
  bool horizontal = true;  // false: top to bottom
};
struct TextoClic {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PlumaPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct PlumaArrastrar {
  float dx = 0, dy = 0;
};
struct PlumaSoltar {};
struct PlumaCerrar {};
struct RellenoColor {};
struct SinRelleno {};
struct TrazoColor {};
struct SinTrazo {};
struct AnchoTrazo {
  float delta = 0;
};
struct GradienteLineal {};
struct GradienteRadial {};
struct SinGradiente {};
struct CicloExtremo {};
struct CicloUnion {};
struct CicloGuiones {};
struct CombinarVectores {
  bool exclusion = false;
};
struct ClipVectores {
  bool interseccion = false;
};
struct AlternarSnap {};
// The flags are independent: both may be set, and a default-built message names neither axis.
struct AlinearCentro {
  bool horizontal = false, vertical = false;
};
struct AgregarRectangulo {};
struct AgregarElipse {};
struct AgregarRectRedondeado {};
struct AgregarEstrella {};
struct AgregarHexagono {};
struct AgregarLinea {};
struct TextoTecla {
  quandor_entrada::KeyEvent tecla;
};
struct TextoTamano {
  float delta = 0;
};
struct TextoListo {};
struct IniciarTransform {};
struct TransformPresionar {
  float x = 0, y = 0, w = 0, h = 0;
};
struct TransformArrastrar {
  float dx = 0, dy = 0;
};
struct TransformSoltar {};
struct ConfirmarTransform {};
struct CancelarTransform {};
}  // namespace morvex::model::msg
