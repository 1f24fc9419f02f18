/*
 * Holds the calling thread until a callback returns or a pipe reaches its end.
 */
#include "cerrojo.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace morvex::cerrojo {

void esperar(const std::function<void()>& gancho, const char* variable) {
  if (gancho) {
    gancho();
    return;
  }
  const char* ruta = std::getenv(variable);
  if (!ruta || !*ruta) return;
  // Opening a FIFO for reading already blocks here until some process opens it for writing.
  const int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char basura[256];
  while (true) {
    const ssize_t n = ::read(fd, basura, sizeof basura);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  ::close(fd);
}

}  // namespace morvex::cerrojo
