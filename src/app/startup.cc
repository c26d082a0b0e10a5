#include "app/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace quorin {

void prepare_process() {
  // Taken in order, so the lowest free descriptor is always the one being
  // filled: open lands on it directly.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened;
    do {
      opened = open("/dev/null", O_RDWR);
    } while (opened == -1 && errno == EINTR);
    if (opened == -1) std::abort();
    if (opened != fd) {
      if (dup2(opened, fd) == -1) std::abort();
      close(opened);
    }
  }
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) std::abort();
}

}  // namespace quorin
