// SPDX-License-Identifier: Apache-2.0
#include "support/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/fd.h"

namespace quorin::testing_support {
namespace {

// Test trees are shallow, and a path past PATH_MAX ends the descent.
// NOLINTNEXTLINE(misc-no-recursion)
void collect_tree(const std::string& base, const std::string& rel,
                  std::vector<std::string>* out) {
  // `rel` is empty only at the top, so the output stays relative to `base`: with base "/t" and rel
  // "a", the folder read is "/t/a" and an entry "b" is recorded as "a/b".
  std::string dir = rel.empty() ? base : base + "/" + rel;
  for (const std::string& name : list_dir(dir)) {
    std::string child = rel.empty() ? name : rel + "/" + name;
    out->push_back(child);
    // The check uses lstat, so a link to a directory is listed but not entered; a link back to a
    // parent cannot make the walk loop.
    if (is_real_dir(base + "/" + child)) collect_tree(base, child, out);
  }
}

}  // namespace

void make_dir(const std::string& path, mode_t mode) {
  // mkdir masks the mode with the umask, so chmod sets it again exactly: 0777 under umask 022
  // would otherwise end up 0755. A path that already exists fails the test.
  if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0)
    ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
}

void write_file(const std::string& path, std::string_view content,
                mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return;
  }
  size_t done = 0;
  // A write may take fewer bytes than offered, so the loop resumes at `done`; empty content skips
  // it and leaves an empty file.
  while (done < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "write " << path << ": " << std::strerror(errno);
      return;
    }
    done += static_cast<size_t>(n);
  }
  // The mode given to open is cut by the umask and ignored for a file that already exists; this
  // call makes it exact in both cases.
  if (::fchmod(fd.get(), mode) != 0)
    ADD_FAILURE() << "fchmod " << path << ": " << std::strerror(errno);
}

void make_symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0)
    ADD_FAILURE() << "symlink " << link << ": " << std::strerror(errno);
}

void make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0)
    ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
}

void make_socket(const std::string& path) {
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero that the memset above provides, so a length
  // equal to the array's size is refused too.
  if (path.size() >= sizeof addr.sun_path) {
    ADD_FAILURE() << "socket path too long: " << path;
    return;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // bind creates the file-system entry, which stays after `fd` closes at the end of the function.
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr),
                             sizeof addr) != 0)
    ADD_FAILURE() << "socket " << path << ": " << std::strerror(errno);
}

std::optional<struct stat> lstat_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool is_real_dir(const std::string& path) {
  auto st = lstat_of(path);
  return st && S_ISDIR(st->st_mode);
}

bool is_symlink(const std::string& path) {
  auto st = lstat_of(path);
  return st && S_ISLNK(st->st_mode);
}

std::string read_link(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink adds no terminator, so the length comes from its result; a failure gives an empty
  // string.
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string read_file(const std::string& path) {
  std::string text;
  // A link as the last component is refused and reads as empty text, just as a missing file does.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Reached at end of file or on a read error; an error keeps the bytes read so far.
    break;
  }
  return text;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  // A directory that cannot be opened looks the same as an empty one.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting lets callers compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> list_tree(const std::string& path) {
  std::vector<std::string> out;
  collect_tree(path, "", &out);
  // The walk yields "a", "a/b", "a.txt", but '.' sorts before '/', so the full sort gives "a",
  // "a.txt", "a/b".
  std::sort(out.begin(), out.end());
  return out;
}

mode_t mode_of(const std::string& path) {
  auto st = lstat_of(path);
  // The mask keeps the set-id and sticky bits as well; 0 means either mode 0000 or a failed lstat.
  return st ? static_cast<mode_t>(st->st_mode & 07777) : 0;
}

}  // namespace quorin::testing_support
