/*
 * Turns an SDL keycode, with the shift and caps state and the typed text, into a LogicalKey, and
 * SDL's modifier bits into Modifiers. logical_key tries the fixed names first, then the two
 * function-key ranges, then characters, and falls back to Unidentified with the raw keycode.
 * altgr_held and modifiers_of read the same bit mask and must get the same ralt_level3 to agree
 * about right Alt. No state is kept between calls.
 */
#include "sdl_keys.hpp"

#include <SDL2/SDL_keycode.h>

namespace platform::window::sdl {
namespace {

// Returns a string literal, or null when the key has no fixed name. Left and right variants share
// one name, as do the main and keypad Enter, so the side is lost here.
const char* named(std::int32_t k) {
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return "Enter";
    case SDLK_ESCAPE: return "Escape";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_TAB: case SDLK_KP_TAB: return "Tab";
    case SDLK_SPACE: return "Space";
    case SDLK_DELETE: return "Delete";
    case SDLK_INSERT: return "Insert";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PageUp";
    case SDLK_PAGEDOWN: return "PageDown";
    case SDLK_UP: return "ArrowUp";
    case SDLK_DOWN: return "ArrowDown";
    case SDLK_LEFT: return "ArrowLeft";
    case SDLK_RIGHT: return "ArrowRight";
    case SDLK_LSHIFT: case SDLK_RSHIFT: return "Shift";
    case SDLK_LCTRL: case SDLK_RCTRL: return "Control";
    case SDLK_LALT: case SDLK_RALT: return "Alt";
    case SDLK_LGUI: case SDLK_RGUI: return "Super";
    case SDLK_MODE: return "AltGraph";
    case SDLK_CAPSLOCK: return "CapsLock";
    case SDLK_NUMLOCKCLEAR: return "NumLock";
    case SDLK_SCROLLLOCK: return "ScrollLock";
    case SDLK_PRINTSCREEN: return "PrintScreen";
    case SDLK_PAUSE: return "Pause";
    case SDLK_APPLICATION: case SDLK_MENU: return "ContextMenu";
    case SDLK_HELP: return "Help";
    case SDLK_VOLUMEUP: return "AudioVolumeUp";
    case SDLK_VOLUMEDOWN: return "AudioVolumeDown";
    case SDLK_MUTE: case SDLK_AUDIOMUTE: return "AudioVolumeMute";
    case SDLK_AUDIONEXT: return "MediaTrackNext";
    case SDLK_AUDIOPREV: return "MediaTrackPrevious";
    case SDLK_AUDIOSTOP: return "MediaStop";
    case SDLK_AUDIOPLAY: return "MediaPlayPause";
    case SDLK_CLEAR: return "Clear";
    case SDLK_SELECT: return "Select";
    case SDLK_EXECUTE: return "Execute";
    case SDLK_UNDO: return "Undo";
    case SDLK_CUT: return "Cut";
    case SDLK_COPY: return "Copy";
    case SDLK_PASTE: return "Paste";
    case SDLK_FIND: return "Find";
    case SDLK_POWER: return "Power";
    case SDLK_SLEEP: return "Standby";
    default: break;
  }
  return nullptr;
}

// Encodes one code point; the caller's limit of 0x10FFFF keeps it within four bytes. For 0xF1 (ñ)
// the two-byte branch gives 0xC0 | 3 = 0xC3, then 0x80 | 0x31 = 0xB1.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// The two strings are parallel: the character at an index in one shifts to the same index in the
// other, so edit both together. Anything not listed comes back unchanged.
char shifted_us(char c) {
  static constexpr const char* from = "`1234567890-=[]\\;',./";
  static constexpr const char* to = "~!@#$%^&*()_+{}|:\"<>?";
  for (int i = 0; from[i]; ++i)
    if (from[i] == c) return to[i];
  return c;
}

// 0 means "not a keypad character"; no entry maps to it, so the caller can test the result as a
// flag.
char keypad_char(std::int32_t k) {
  switch (k) {
    case SDLK_KP_0: return '0'; case SDLK_KP_1: return '1'; case SDLK_KP_2: return '2';
    case SDLK_KP_3: return '3'; case SDLK_KP_4: return '4'; case SDLK_KP_5: return '5';
    case SDLK_KP_6: return '6'; case SDLK_KP_7: return '7'; case SDLK_KP_8: return '8';
    case SDLK_KP_9: return '9'; case SDLK_KP_PERIOD: return '.'; case SDLK_KP_PLUS: return '+';
    case SDLK_KP_MINUS: return '-'; case SDLK_KP_MULTIPLY: return '*'; case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_EQUALS: return '=';
    default: return 0;
  }
}

}  // namespace

LogicalKey logical_key(std::int32_t k, bool shift, bool caps, const std::optional<std::string>& text) {
  // Names win over typed text, so Enter that typed "\r" and Space that typed " " are still Named.
  if (const char* n = named(k)) return {LogicalKey::Kind::Named, n, 0};
  // Two ranges, because SDL's codes for F12 and F13 are not adjacent (0x40000045 and 0x40000068).
  if (k >= SDLK_F1 && k <= SDLK_F12) return {LogicalKey::Kind::Named, "F" + std::to_string(k - SDLK_F1 + 1), 0};
  if (k >= SDLK_F13 && k <= SDLK_F24) return {LogicalKey::Kind::Named, "F" + std::to_string(k - SDLK_F13 + 13), 0};
  // Leaves out the control ranges below 0x20 and from 0x7F to 0x9F. Keypad keycodes carry SDL's
  // scancode bit and fail this test, so they come in through kp instead.
  const bool printable = (k > 0x20 && k < 0x7F) || (k >= 0xA0 && k <= 0x10FFFF && !(k & SDLK_SCANCODE_MASK));
  const char kp = keypad_char(k);
  if (printable || kp) {
    // The typed text is the layout's and the modifiers' own answer; a key that types a control
    // character or nothing (Ctrl+C) keeps its own character with shift applied.
    if (text && !text->empty() && static_cast<unsigned char>((*text)[0]) >= 0x20) return {LogicalKey::Kind::Character, *text, 0};
    if (kp) return {LogicalKey::Kind::Character, std::string(1, kp), 0};
    if (k < 0x80) {
      char c = char(k);
      if (c >= 'a' && c <= 'z') {
        // Shift and caps lock cancel each other on letters; on digits and punctuation only shift
        // counts.
        if (shift != caps) c = char(c - 'a' + 'A');
      } else if (shift) {
        c = shifted_us(c);
      }
      return {LogicalKey::Kind::Character, std::string(1, c), 0};
    }
    // Past ASCII no shift is applied: without typed text, Shift+ñ stays ñ.
    return {LogicalKey::Kind::Character, utf8(char32_t(k)), 0};
  }
  return {LogicalKey::Kind::Unidentified, "", static_cast<std::uint32_t>(k)};
}

bool altgr_held(std::uint16_t mod, bool ralt_level3) {
  return (mod & KMOD_MODE) != 0 || (ralt_level3 && (mod & KMOD_RALT) != 0);
}

Modifiers modifiers_of(std::uint16_t mod, bool ralt_level3, bool altgr_text) {
  // Filled by position: shift, ctrl, alt, meta. Right Alt counts as alt only where the layout does
  // not use it for level 3.
  Modifiers m{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0,
              (mod & KMOD_LALT) != 0 || (!ralt_level3 && (mod & KMOD_RALT) != 0), (mod & KMOD_GUI) != 0};
  // Shift and meta survive. Mask 0x4240 (left Ctrl, right Alt, mode) with typed text ends with no
  // modifier set.
  if (altgr_text) m.ctrl = m.alt = false;
  return m;
}

}  // namespace platform::window::sdl
