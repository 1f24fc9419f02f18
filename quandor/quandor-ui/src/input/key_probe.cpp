// The key probe: one line per keyboard event of the primary window while QUANDOR_DEBUG_KEY is
// on, with the window system's view of the key as it arrived.
#include <cstdio>
#include <cstdlib>

#include "state.hpp"
#include "platform/sys.hpp"
#include "quandor_hal/aviso.hpp"

namespace quandor_ui::helpers {

namespace pw = platform::window;

namespace {
// Set to anything but "0", the empty value included.
bool active_probe() {
  static const bool on = [] {
    const char* v = std::getenv("QUANDOR_DEBUG_KEY");
    return v && std::string_view(v) != "0";
  }();
  return on;
}

// A quoted string with the usual escapes; other control characters as \u{..}.
std::string quote_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char b[12];
          std::snprintf(b, sizeof b, "\\u{%x}", c);
          out += b;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}
}  // namespace

std::string key_probe_line(std::int64_t t_ms, const pw::KeyboardInput& in, const quandor_entrada::Modifiers& mods) {
  std::string logical;
  switch (in.logical.kind) {
    case pw::LogicalKey::Kind::Character: logical = "Character(" + quote_text(in.logical.value) + ")"; break;
    case pw::LogicalKey::Kind::Named: logical = "Named(" + in.logical.value + ")"; break;
    case pw::LogicalKey::Kind::Dead: logical = "Dead(" + std::to_string(in.logical.code) + ")"; break;
    case pw::LogicalKey::Kind::Unidentified: logical = "Unidentified(" + std::to_string(in.logical.code) + ")"; break;
  }
  const std::string text = in.text ? "Some(" + quote_text(*in.text) + ")" : "None";
  return "quandor-key: t=" + std::to_string(t_ms < 0 ? 0 : t_ms) +
         " state=" + (in.state == pw::ElementState::Pressed ? "Pressed" : "Released") +
         " repeat=" + (in.repeat ? "true" : "false") + " logical=" + logical + " text=" + text +
         " text_all_mods=None mods=Some(" + quandor_entrada::debug(mods) + ")";
}

void depurar_tecla(const pw::KeyboardInput& in, const quandor_entrada::Modifiers& mods) {
  if (!active_probe()) return;
  quandor_hal::aviso::write_line(key_probe_line(platform::sys::wall_millis(), in, mods));
}

}  // namespace quandor_ui::helpers
