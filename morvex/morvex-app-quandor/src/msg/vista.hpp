#pragma once
// How the canvas is viewed, the active tool and tooth, the rails and the timers. One case of `Msg`
// each (msg.hpp puts them in order).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "herramientas.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_widget_rag_sidebar/state.hpp"

namespace morvex::model::msg {
struct ZoomCursor {
  std::optional<quandor_compositor::PaintRect> rect; float x = 0, y = 0, factor = 1;
};
struct Desplazar {
  float dx = 0, dy = 0;
};
struct ResetearVista {};
struct ElegirHerramienta {
  Herramienta herramienta = Herramienta::Mover;
};
struct Animar {};
struct ToastExpire {
  std::uint64_t id = 0;
};
struct ElegirDiente {
  Diente diente = Diente::Lienzo;
};
struct AlternarSeccion {
  std::size_t seccion = 0; Diente diente = Diente::Lienzo;
};
struct PanelScroll {
  float delta = 0;
};
struct Sidebar {
  quandor_widget_rag_sidebar::RagSidebarMsg msg{quandor_widget_rag_sidebar::RagSidebarMsg::Dismiss{}};
};
struct SeccionDoc {
  std::uint8_t seccion = 0;
};
struct SidebarIzq {
  quandor_widget_rag_sidebar::RagSidebarMsg msg{quandor_widget_rag_sidebar::RagSidebarMsg::Dismiss{}};
};
struct PanelIzqScroll {
  float delta = 0;
};
}  // namespace morvex::model::msg
