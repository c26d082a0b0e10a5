// SPDX-License-Identifier: Apache-2.0
#include "app/startup.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "base/eintr.h"

namespace quorin {
namespace {

bool is_closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

void open_closed_standard_descriptors() {
  // One query answers for all three when all are open, the usual case: poll
  // marks a descriptor that is not open with POLLNVAL. It marks a descriptor
  // opened with O_PATH the same way, so each one marked, or all should poll
  // itself fail, is asked on its own.
  pollfd standard[] = {{STDIN_FILENO, 0, 0},
                       {STDOUT_FILENO, 0, 0},
                       {STDERR_FILENO, 0, 0}};
  const int flagged = retry_on_eintr([&] { return poll(standard, 3, 0); });
  if (flagged == 0) return;
  // Taken in order, so the lowest free descriptor is always the one being
  // filled: open lands on it directly.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const bool marked = flagged == -1 || (standard[fd].revents & POLLNVAL);
    if (!marked || !is_closed(fd)) continue;
    const int opened = retry_on_eintr([] { return open("/dev/null", O_RDWR); });
    if (opened == -1) std::abort();
    if (opened != fd) {
      if (dup2(opened, fd) == -1) std::abort();
      close(opened);
    }
  }
}

}  // namespace

void prepare_process() {
  open_closed_standard_descriptors();
  if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) std::abort();
}

}  // namespace quorin
