#pragma once
// `Morvex`, the editor as an application of the UI runtime.
#include <string>
#include <vector>

#include "quandor_ui/app.hpp"

namespace morvex {

namespace reposo {
class Vigilante;
}

class Morvex final : public quandor_ui::App {
 public:
  // The process arguments, the program name first (start-up reads the first file from them).
  explicit Morvex(std::vector<std::string> args) : args_(std::move(args)) {}
  // Told of every message handled, so that it trims memory once the window falls idle; none
  // by default.
  void vigilar_reposo(reposo::Vigilante* v) { reposo_ = v; }

  quandor_ui::Model init() override;
  quandor_ui::Model init(const quandor_ui::Handle& handle) override;
  quandor_ui::Model update(quandor_ui::Model model, quandor_ui::Msg message, const quandor_ui::Handle& handle) override;
  quandor_ui::View view(const quandor_ui::Model& model) override;
  std::optional<quandor_ui::View> view_overlay(const quandor_ui::Model& model) override;
  quandor_ui::Msg on_key(const quandor_ui::Model& model, const quandor_entrada::KeyEvent& ev) override;
  quandor_ui::Msg on_ime(const quandor_ui::Model& model, const quandor_entrada::ImeEvent& ev) override;
  quandor_ui::Msg on_wheel(const quandor_ui::Model& model, float dx, float dy, float x, float y,
                           quandor_entrada::Modifiers mods) override;
  std::string title() override;
  quandor_ui::Msg on_file_drop(const std::string& path) override;
  const char* message_name(const quandor_ui::Msg& message) const override;

 private:
  std::vector<std::string> args_;
  reposo::Vigilante* reposo_ = nullptr;
};

// The window's branch of the program: runs the runtime until the window closes and answers
// the process status. Without a display it says so in one line and answers 3.
int correr_ventana(std::vector<std::string> args);

}  // namespace morvex
