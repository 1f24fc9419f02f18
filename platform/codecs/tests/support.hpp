#pragma once
// Fixture reading, private temporary directories and the independent decoder (Pillow).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/codecs.hpp"

extern char** environ;

namespace test_support {

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// `v` as `n` little-endian bytes.
inline void le(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::vector<std::uint8_t> fixture(const std::string& name) {
  return read_bytes(std::filesystem::path(TEST_DATA_DIR) / name);
}

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "codecs-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Decodes with Pillow (its own PNG reader; libwebp for WebP, libjpeg for JPEG) through
// Debian's python. nullopt when that python or Pillow is not there.
inline std::optional<platform::codecs::RgbaImage> pillow_decode(const std::vector<std::uint8_t>& file) {
  if (access("/usr/bin/python3", X_OK) != 0) return std::nullopt;
  TempDir dir;
  if (dir.path().empty()) return std::nullopt;
  const auto in = dir.path() / "in", out = dir.path() / "out";
  write_bytes(in, file);
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('RGBA')\n"
      "open(sys.argv[2], 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\n";
  std::string a_in = in.string(), a_out = out.string();
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(script),
                  a_in.data(), a_out.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, argv, environ) != 0) return std::nullopt;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  const auto raw = read_bytes(out);
  const auto nl = std::find(raw.begin(), raw.end(), '\n');
  if (nl == raw.end()) return std::nullopt;
  platform::codecs::RgbaImage img;
  if (std::sscanf(std::string(raw.begin(), nl).c_str(), "%u %u", &img.width, &img.height) != 2)
    return std::nullopt;
  img.pixels.assign(nl + 1, raw.end());
  return img;
}

inline int max_channel_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int d = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

}  // namespace test_support
