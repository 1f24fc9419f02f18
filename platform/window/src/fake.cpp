// The scripted loop. Its clock only moves when the loop would sleep: to the next scripted
// event or to the wake-up deadline, whichever comes first.
#include <algorithm>

#include "platform/window.hpp"
#include "proxy_queue.hpp"

namespace platform::window {

class FakeActive : public ActiveLoop {
 public:
  explicit FakeActive(FakeEventLoop& loop) : loop_(loop) {}
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attrs) override {
    if (loop_.windows_.size() >= loop_.fail_from_)
      return std::unexpected(std::string("the fake window system refuses more windows"));
    auto w = std::make_shared<FakeWindow>(loop_.windows_.size() + 1, attrs);
    loop_.windows_.push_back(w);
    return w;
  }
  void exit() override { exiting_ = true; }
  bool exiting() const override { return exiting_; }
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  ControlFlow control_flow() const override { return flow_; }
  Instant now() const override { return loop_.now_; }
  Proxy proxy() const override { return loop_.proxy(); }
  void set_clipboard_text(const std::string& text) override { loop_.clipboard_ = text; }
  std::optional<std::string> clipboard_text() const override { return loop_.clipboard_; }

 private:
  FakeEventLoop& loop_;
  bool exiting_ = false;
  ControlFlow flow_;
};

// The clock starts well after the steady clock's epoch, so that deadlines before it exist.
FakeEventLoop::FakeEventLoop()
    : queue_(std::make_shared<ProxyQueue>()), start_(Instant{} + std::chrono::hours(1)), now_(start_) {}

FakeEventLoop::~FakeEventLoop() { queue_->close(); }

void FakeEventLoop::add(Scripted s) {
  s.seq = seq_++;
  auto pos = std::upper_bound(script_.begin(), script_.end(), s, [](const Scripted& a, const Scripted& b) {
    return a.t < b.t || (a.t == b.t && a.seq < b.seq);
  });
  script_.insert(pos, std::move(s));
}

void FakeEventLoop::at(std::chrono::nanoseconds after, std::size_t window_index, WindowEvent event) {
  add({start_ + after, 0, Scripted::What::Event, window_index, std::move(event)});
}
void FakeEventLoop::suspend_at(std::chrono::nanoseconds after) { add({start_ + after, 0, Scripted::What::Suspend, 0, {}}); }
void FakeEventLoop::resume_at(std::chrono::nanoseconds after) { add({start_ + after, 0, Scripted::What::Resume, 0, {}}); }
void FakeEventLoop::exit_at(std::chrono::nanoseconds after) { add({start_ + after, 0, Scripted::What::Exit, 0, {}}); }

Proxy FakeEventLoop::proxy() const { return Proxy(queue_); }

std::expected<void, std::string> FakeEventLoop::run(Handler& handler) {
  FakeActive active(*this);
  handler.resumed(active);
  bool first = true;
  while (!active.exiting()) {
    if (!first) ++wakeups_;
    first = false;
    while (!script_.empty() && script_.front().t <= now_ && !active.exiting()) {
      Scripted s = std::move(script_.front());
      script_.pop_front();
      switch (s.what) {
        case Scripted::What::Event:
          if (s.window < windows_.size() && s.event) {
            if (auto* r = std::get_if<ev::Resized>(&*s.event)) windows_[s.window]->resize(r->width, r->height);
            if (auto* f = std::get_if<ev::Focused>(&*s.event)) windows_[s.window]->focus_ = f->focused;
            handler.window_event(active, windows_[s.window]->id(), *s.event);
          }
          break;
        case Scripted::What::Suspend: handler.suspended(active); break;
        case Scripted::What::Resume: handler.resumed(active); break;
        case Scripted::What::Exit: active.exit(); break;
      }
    }
    for (auto& e : queue_->take()) {
      if (active.exiting()) break;
      handler.user_event(active, std::move(e));
    }
    // Coalesced redraws, after the queued events, before the loop sleeps.
    for (std::size_t i = 0; i < windows_.size() && !active.exiting(); ++i) {
      auto w = windows_[i];
      if (!w->redraw_pending_) continue;
      w->redraw_pending_ = false;
      ++redraws_;
      handler.window_event(active, w->id(), ev::RedrawRequested{});
    }
    if (active.exiting()) break;
    handler.about_to_wait(active);
    if (active.exiting()) break;

    const bool redraw = std::any_of(windows_.begin(), windows_.end(), [](auto& w) { return w->redraw_pending_; });
    bool queued;
    {
      std::lock_guard lock(queue_->m);
      queued = !queue_->items.empty();
    }
    const ControlFlow flow = active.control_flow();
    if (redraw && !queued && flow.kind != ControlFlow::Kind::Poll && frame_period_.count() > 0) {
      const Instant next_frame = now_ + frame_period_;
      now_ = script_.empty() ? next_frame : std::min(next_frame, std::max(now_, script_.front().t));
    }
    if (redraw || queued || flow.kind == ControlFlow::Kind::Poll) continue;
    std::optional<Instant> next;
    if (!script_.empty()) next = script_.front().t;
    if (flow.kind == ControlFlow::Kind::WaitUntil) next = next ? std::min(*next, flow.until) : flow.until;
    if (next) {
      now_ = std::max(now_, *next);
      continue;
    }
    // Nothing scheduled: only another thread can wake the loop now.
    std::unique_lock lock(queue_->m);
    if (!queue_->cv.wait_for(lock, idle_wait_, [&] { return !queue_->items.empty(); })) break;
  }
  handler.exiting(active);
  queue_->close();
  return {};
}

}  // namespace platform::window
