#include "quandor_ui/milestones.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/encoding.hpp"
#include "platform/sys.hpp"
#include "quandor_hal/aviso.hpp"

namespace quandor_ui::eventloop {

void timing_hito(std::string_view label) {
  if (!std::getenv("QUANDOR_TIMING")) return;
  const std::int64_t ms = std::max<std::int64_t>(platform::sys::wall_millis(), 0);
  quandor_hal::aviso::escribir("[quandor-timing] {} epoch_ms={}", label, ms);
}

void timing_primer_present() {
  static std::once_flag UNA_VEZ;
  std::call_once(UNA_VEZ, [] { timing_hito("primer-present"); });
}

bool switch_on(const char* value) {
  if (!value) return true;
  const std::string_view v(value);
  if (!platform::encoding::valid_utf8(v)) return true;
  return !(v == "0" || v == "no" || v == "off");
}

void notificar_present(platform::window::Window& window) {
  static const bool ACTIVO = switch_on(std::getenv("QUANDOR_FRAME_CALLBACK"));
  if (ACTIVO) window.pre_present_notify();
}

bool modo_vsync_activo() {
  static const bool ACTIVO = switch_on(std::getenv("QUANDOR_VSYNC_FRAMES"));
  return ACTIVO;
}

void aviso_error(std::string_view message) { quandor_hal::aviso::write_line(message); }

}  // namespace quandor_ui::eventloop
