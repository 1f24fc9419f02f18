#pragma once
// The quick-open overlay's state and update: a query field, a ranked list of indices into the
// caller's candidate paths, and the highlighted position. The caller owns the candidates and
// the root and passes both to every call; they must not change while a state lives.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quandor_entrada/entrada.hpp"
#include "quandor_widget_text_editor_core/clipboard.hpp"
#include "quandor_widget_text_input/state.hpp"

namespace quandor_module_file_picker {

using quandor_entrada::KeyEvent;

using quandor_widget_text_editor_core::MemClipboard;
using quandor_widget_text_input::TextInputEvent;
using quandor_widget_text_input::TextInputState;

inline constexpr std::size_t kMaxFiltered = 200;

struct PickerMsg {
  struct Noop {};
  struct Cancel {};
  struct Key {
    KeyEvent event;
  };
  struct Input {
    TextInputEvent event;
  };
  struct Move {
    std::int32_t step = 0;
  };
  struct Accept {};
  // The case index is the alternative's index.
  std::variant<Noop, Cancel, Key, Input, Move, Accept> v;

  // A deep copy; a message without a case (a variant left valueless) copies as Noop.
  PickerMsg clone() const;
  std::uint8_t tag() const;  // the case index; 255 for one without a case
};

struct PickerOutcome {
  struct Stay {};
  struct Cancelled {};
  struct Chosen {
    std::filesystem::path path;
  };
  std::variant<Stay, Cancelled, Chosen> v;
};

struct PickerState {
  TextInputState query;
  std::vector<std::size_t> filtered;
  MemClipboard clipboard;
  std::size_t selected = 0;

  // An empty query ranked over the candidates.
  static PickerState new_(std::span<const std::filesystem::path> candidates,
                          const std::filesystem::path& root);
  static PickerState new_empty() { return {}; }
  static PickerState default_() { return {}; }

  // Lower-cased relative paths and file names of the candidates, kept for the state's life
  // so a keystroke only searches. Rebuilt when the candidate count or the root differs.
  struct Cache {
    std::string root;
    std::size_t count = 0;
    bool built = false;
    std::string bytes;  // every lower-cased text, back to back
    struct Entry {
      std::uint32_t rel_at, rel_len, name_at, name_len;
      std::uint32_t display_len;  // L: bytes of the displayed (not lower-cased) relative path
    };
    std::vector<Entry> entries;
    std::vector<std::pair<std::uint64_t, std::size_t>> kept;  // reused between keystrokes
  } cache;
};

// Ctrl+P (either case), pressed, without Shift; Alt, Meta and auto-repeat are not looked at.
bool open_shortcut(const KeyEvent& ev);
// The picker's keys while it is open; none for a release.
std::optional<PickerMsg> on_key(const PickerState& state, const KeyEvent& ev);
PickerOutcome apply(PickerState& state, PickerMsg msg,
                    std::span<const std::filesystem::path> candidates,
                    const std::filesystem::path& root);
// Re-ranks for the current query and highlights the first entry.
void refilter(PickerState& state, std::span<const std::filesystem::path> candidates,
              const std::filesystem::path& root);
// The path with the root stripped by whole components, as display text (U+FFFD for bytes that
// are not UTF-8); the whole path when it does not lie under the root.
std::string relative_to(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace quandor_module_file_picker
