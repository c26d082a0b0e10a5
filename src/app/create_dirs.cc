// SPDX-License-Identifier: Apache-2.0
#include "app/create_dirs.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstddef>
#include <string_view>
#include <vector>

#include "app/path_text.h"
#include "base/eintr.h"

namespace quorin {
namespace {

// The root, however many slashes spell it, is never created.
bool is_root(std::string_view path) {
  return !path.empty() && path.find_first_not_of('/') == std::string_view::npos;
}

std::size_t strip_trailing_slashes(std::string_view path, std::size_t length) {
  while (length > 0 && path[length - 1] == '/') --length;
  return length;
}

// The parent taken textually, as a prefix length: trailing slashes, then
// the last component, then the slashes before it. "/a" gives "" here, which
// stops the walk just as "/" would.
std::size_t parent_length(std::string_view path, std::size_t length) {
  length = strip_trailing_slashes(path, length);
  while (length > 0 && path[length - 1] != '/') --length;
  return strip_trailing_slashes(path, length);
}

int make_directory(const char* path, mode_t mode) {
  const int result = retry_on_eintr([&] { return mkdir(path, mode); });
  return result == 0 ? 0 : errno;
}

bool is_directory(const char* path) {
  struct stat status = {};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates the prefix of `buffer` of the given length, cutting the text there
// for the call and mending it afterwards: no copy per ancestor.
int make_prefix(std::string& buffer, std::size_t length, mode_t mode,
                bool& exists_as_directory) {
  const char kept = buffer[length];
  buffer[length] = '\0';
  const int error = make_directory(buffer.c_str(), mode);
  exists_as_directory = error == EEXIST && is_directory(buffer.c_str());
  buffer[length] = kept;
  return error;
}

// The directory that holds the prefix of the given length: "/" above an
// absolute path's first level, "." above a relative one's.
std::string holder_of(std::string_view path, std::size_t length) {
  const std::size_t holder = parent_length(path, length);
  if (holder > 0) return std::string(path.substr(0, holder));
  return path.front() == '/' ? "/" : ".";
}

}  // namespace

expected<void, SystemError> create_dirs(const std::string& path, mode_t mode,
                                        std::vector<std::string>* changed) {
  if (path.empty() || is_root(path)) return {};
  if (auto checked = check_path_text(path); !checked) return checked;
  std::string buffer = path;
  buffer.push_back('\0');  // room for the cut at the full length

  // Upward: find the nearest ancestor that exists or can be made, counting
  // the ones whose parent was missing.
  std::vector<std::size_t> missing;
  std::size_t length = path.size();
  bool made_top = false;  // whether the level the pass stopped at was made
  while (length > 0 && !is_root(std::string_view(path).substr(0, length))) {
    bool exists_as_directory = false;
    const int error = make_prefix(buffer, length, mode, exists_as_directory);
    made_top = error == 0;
    if (error == 0 || exists_as_directory) break;
    if (error != ENOENT) return unexpected(SystemError::from_errno(error));
    missing.push_back(length);
    length = parent_length(path, length);
  }

  // Downward: the counted paths, nearest the root first. Another process
  // may have made one meanwhile; a directory there is as good as ours.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    bool exists_as_directory = false;
    const int error = make_prefix(buffer, *it, mode, exists_as_directory);
    if (error != 0 && !exists_as_directory) {
      return unexpected(SystemError::from_errno(error));
    }
  }

  if (changed != nullptr) {
    // The holder of the level the upward pass made, then those of the
    // levels made on the way down, the path itself last; when the path
    // stood already, its holder alone. Each holder is shorter than the one
    // after it, so none comes twice (a "." component may still make two
    // texts name one directory, which costs a sync and nothing else).
    changed->clear();
    if (made_top && !missing.empty()) {
      changed->push_back(holder_of(path, length));
    }
    if (missing.empty()) missing.push_back(path.size());
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      changed->push_back(holder_of(path, *it));
    }
  }
  return {};
}

}  // namespace quorin
