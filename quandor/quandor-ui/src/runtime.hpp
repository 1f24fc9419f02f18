#pragma once
#include <source_location>

#include "state.hpp"
#include "secondary.hpp"

namespace quandor_ui {

// One per process: the loop's handler.
struct RuntimeOptions {
  bool offscreen = false;  // headless: frames go into an offscreen image of the window's size
  // The monotonic clock of gestures, deadlines and animations (tests pass the fake loop's).
  quandor_compositor::Clock reloj = platform::window::Clock::now;
  // The primary window's accessibility adapter (tests record with one); the platform's when empty.
  std::function<std::unique_ptr<platform::a11y::Adaptador>(platform::a11y::Sender, std::uint64_t)> a11y = nullptr;
};

class Runtime : public platform::window::Handler {
 public:
  Runtime(App& app, Handle handle, RuntimeOptions options = {});
  ~Runtime() override;

  void resumed(platform::window::ActiveLoop& loop) override;
  void window_event(platform::window::ActiveLoop& loop, platform::window::WindowId id,
                    const platform::window::WindowEvent& event) override;
  void user_event(platform::window::ActiveLoop& loop, std::unique_ptr<platform::window::UserBox> event) override;
  void about_to_wait(platform::window::ActiveLoop& loop) override;
  void suspended(platform::window::ActiveLoop& loop) override;

  void handle_primary_window_event(platform::window::ActiveLoop& loop, const platform::window::WindowEvent& event);
  void dispatch_model(Msg message, std::source_location loc = std::source_location::current());
  void aplicar_file_drop(const std::string& path);

  // Pointer input of the primary window; the position is the last one moved to.
  void handle_left_press();
  void handle_left_release();
  void handle_right_press();
  void handle_right_release();
  void handle_middle_press();
  void handle_pointer_moved(double x, double y);
  void handle_focus_lost();
  // Repeat bookkeeping, Tab traversal, the selection copy, then App::on_key.
  void handle_key(platform::window::ActiveLoop& loop, const platform::window::KeyboardInput& in);
  // A window wheel event: applied at once when a hit cache exists, else kept for the next frame.
  void handle_wheel(const platform::window::ScrollDelta& delta);
  // Wheel steps (runtime sign) at the pointer: a Ctrl scale target, the scroll chain, the app.
  void process_wheel(float dx, float dy);
  // Pinch and rotation: the on_scale / on_rotate handler under the pointer.
  void handle_pinch(const platform::window::ev::Pinch& e);
  void handle_rotation(const platform::window::ev::Rotation& e);

  // The GPU stack made anew after a device loss (the primary window's and the secondary
  // windows' surfaces); retried after the next frame when it fails.
  void rebuild_gpu_after_device_loss();

  // Secondary windows: opened and closed by user events, drawn and given input by index.
  void open_window(platform::window::ActiveLoop& loop, const ue::OpenWindow& e);
  void close_window(std::uint64_t id);
  void render_secondary(std::size_t index);
  void dispatch_and_render_secondary(std::size_t index, Msg message);
  void secondary_window_event(std::size_t index, const platform::window::WindowEvent& event);
  void secondary_pointer_moved(std::size_t index, double x, double y);
  void secondary_wheel(std::size_t index, const platform::window::ScrollDelta& delta);
  void secondary_left_press(std::size_t index);
  void secondary_left_release(std::size_t index);
  std::vector<SecondaryState> secondaries;

  std::optional<std::uint64_t> active_touch;
  std::unique_ptr<RuntimeState> state;
  std::optional<Model> parked_model;

 private:
  // update through the watchdog; `invalidate`: the render caches are emptied as well.
  void aplicar(Msg message, bool invalidate = true);
  void finish_drag(DragState drag, bool with_velocity);
  void drag_pointer_moved(double x, double y);
  void start_click(input::ClickHit& click, std::shared_ptr<const quandor_compositor::CargaArrastre> payload,
                    std::pair<double, double> pos, std::optional<Instant> deadline, bool suppressed);

  App& app_;
  RuntimeOptions options_;

 public:
  Handle handle;
};

}  // namespace quandor_ui
