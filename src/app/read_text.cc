#include "app/read_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "report/utf8.h"

namespace quorin {
namespace {

// The first read takes up to this much, so that a small file, the usual
// configuration, is read whole with no status query. A text that fills it
// is reserved from the file's size; one without a size (a pipe, a /proc
// file) then doubles its room each time it fills, so the copies made on the
// way at most double the work.
constexpr std::size_t kFirstRoom = 4 * 1024;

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

  // The text is read straight into its own storage. The room is made one
  // byte larger than the file, so the read that finds the end needs no
  // growth.
  std::string text;
  try {
    text.reserve(kFirstRoom);
    bool sized = false;
    for (;;) {
      if (text.size() == text.capacity()) {
        struct stat status = {};
        const bool known = !sized && fstat(fd, &status) == 0 &&
                           static_cast<std::uint64_t>(status.st_size) >=
                               text.size();
        sized = true;
        text.reserve(known ? static_cast<std::size_t>(status.st_size) + 1
                           : text.size() * 2);
      }
      const std::size_t kept = text.size();
      ssize_t got = 0;
      int error = 0;
      text.resize_and_overwrite(
          text.capacity(),
          [fd, kept, &got, &error](char* data, std::size_t room) {
            got = read(fd, data + kept, room - kept);
            if (got < 0) error = errno;
            return got > 0 ? kept + static_cast<std::size_t>(got) : kept;
          });
      if (got < 0) {
        if (error == EINTR) continue;
        return unexpected(SystemError::from_errno(error));
      }
      if (got == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return unexpected(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
  } catch (const std::length_error&) {
    return unexpected(SystemError::fixed(SystemError::Fixed::kOutOfMemory));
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
