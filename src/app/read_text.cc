#include "app/read_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <new>
#include <stdexcept>

namespace quorin {
namespace {

// Each read takes up to this much; the text itself is reserved from the
// file's size, so this buffer only bounds one system call.
constexpr std::size_t kReadChunk = 64 * 1024;

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

expected<std::string, SystemError> read_text_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return unexpected(SystemError::fixed(SystemError::Fixed::kNulInPath));
  }
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return unexpected(SystemError::from_errno(errno));
  const FdCloser closer(fd);

  std::string text;
  struct stat status = {};
  if (fstat(fd, &status) == 0 && status.st_size > 0) {
    try {
      text.reserve(static_cast<std::size_t>(status.st_size));
    } catch (const std::bad_alloc&) {
      return unexpected(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
    } catch (const std::length_error&) {
      return unexpected(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
    }
  }

  char chunk[kReadChunk];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected(SystemError::from_errno(errno));
    }
    if (got == 0) break;
    try {
      text.append(chunk, static_cast<std::size_t>(got));
    } catch (const std::bad_alloc&) {
      return unexpected(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
    } catch (const std::length_error&) {
      return unexpected(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
    }
  }
  if (!is_valid_utf8(text)) {
    return unexpected(SystemError::fixed(SystemError::Fixed::kInvalidUtf8));
  }
  return text;
}

bool path_exists(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat status = {};
  return stat(path.c_str(), &status) == 0;
}

}  // namespace quorin
