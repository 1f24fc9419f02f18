#pragma once
// An X server of the test's own, and screenshots of it.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::testkit {

class Xvfb {
 public:
  // With `exportar`, DISPLAY names this server in the test's own environment too; `extra`
  // goes to the server's command line (such as "-extension", "MIT-SHM" to take one away).
  explicit Xvfb(bool exportar = false, std::vector<std::string> extra = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool running() const { return !display_.empty(); }
  const std::string& display() const { return display_; }
  std::string env() const { return "DISPLAY=" + display_; }

 private:
  void start(const std::vector<std::string>& extra);
  pid_t pid_ = -1;
  std::string display_;
};

bool have_import();
// The top-left w × h of the screen as RGB bytes; QUANDOR_KEEP_SHOT names a file to keep the PNG in.
std::vector<std::uint8_t> screenshot(const std::string& display, unsigned w, unsigned h);
// The largest difference of a channel between an RGB screenshot and the RGBA picture it should
// show, over their first `pixels` pixels; 999 when the shot is short.
int worst_difference(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& rgba, std::size_t pixels);
// Screenshots until `ready` holds of one: the server shows a presented frame a little after the
// present returns, later on a busy machine. At most a minute of them; the last one either way.
std::vector<std::uint8_t> screenshot_until(const std::string& display, unsigned w, unsigned h,
                                           const std::function<bool(const std::vector<std::uint8_t>&)>& ready);

}  // namespace platform::testkit
