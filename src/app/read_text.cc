// SPDX-License-Identifier: Apache-2.0
#include "app/read_text.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "app/path_text.h"
#include "base/eintr.h"
#include "base/huge_pages.h"
#include "base/utf8.h"

namespace quorin {
namespace {

// Room for a text whose size is not known beforehand (a pipe, a /proc
// file): it doubles each time it fills, so the copies made on the way at
// most double the work.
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

// One read into `text` past what it holds, up to `end` (at most its
// capacity): the bytes read, 0 at the end, or -1 with the error number in
// `error`.
ssize_t read_more(int fd, std::string& text, std::size_t end, int& error) {
  const std::size_t kept = text.size();
  ssize_t got = 0;
  text.resize_and_overwrite(
      end, [fd, kept, &got, &error](char* data, std::size_t room) {
        got = retry_on_eintr(
            [&] { return read(fd, data + kept, room - kept); });
        if (got < 0) error = errno;
        return got > 0 ? kept + static_cast<std::size_t>(got) : kept;
      });
  return got;
}

// Room for exactly `room` bytes, the text kept: std::string::reserve may
// round a growth up to twice the old room, which near the limit would pass
// it.
void grow(std::string& text, std::size_t room) {
  std::string larger;
  larger.reserve(room);
  larger.append(text);
  text.swap(larger);
}

}  // namespace

expected<FileText, SystemError> read_text_file(const std::string& path,
                                               std::size_t limit) {
  if (auto checked = check_path_text(path); !checked) {
    return unexpected(std::move(checked).error());
  }
  const int fd =
      retry_on_eintr([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd == -1) return unexpected(SystemError::from_errno(errno));
  const FdCloser closer(fd);

  // A regular file says its size: one that passes the limit is refused
  // before a byte is read, and any other is read straight into room one
  // byte larger than itself, so the read that finds the end needs no
  // growth. A file that grows meanwhile is still held to the limit below.
  std::size_t room = kFirstRoom;
  struct stat status = {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > limit) return FileText{std::string(), true};
    room = static_cast<std::size_t>(size) + 1;
  }
  FileText file;
  std::string& text = file.text;
  try {
    text.reserve(std::min(room, limit));
    // Reading a long text is mostly faulting in the pages it lands in; its
    // last part stays on small pages, so nothing is resident that the text
    // does not fill.
    advise_huge_pages(text.data(), text.capacity());
    for (;;) {
      if (text.size() == text.capacity() && text.size() < limit) {
        grow(text, std::min(text.size() * 2, limit));
      }
      int error = 0;
      ssize_t got;
      if (const std::size_t end = std::min(text.capacity(), limit);
          text.size() < end) {
        got = read_more(fd, text, end, error);
      } else {
        // The text is at the limit: one byte more, read aside, says
        // whether the file goes past it.
        char probe = 0;
        got = retry_on_eintr([&] { return read(fd, &probe, 1); });
        if (got < 0) error = errno;
        if (got > 0) return FileText{std::string(), true};
      }
      if (got < 0) return unexpected(SystemError::from_errno(error));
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
  return file;
}

}  // namespace quorin
