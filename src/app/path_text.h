// SPDX-License-Identifier: Apache-2.0
// What the text of a path says before the system is asked anything about
// it. The purge's steps take the store path as written; these are the
// readings of it that more than one step relies on.
#pragma once

#include <string_view>

#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

// A path with a NUL in it names nothing the system could be asked about:
// every call would read it cut short at the NUL, and act on another path.
[[nodiscard]] inline expected<void, SystemError> check_path_text(
    std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return unexpected(SystemError::fixed(SystemError::Fixed::kNulInPath));
  }
  return {};
}

// The path without the trailing slashes and "." components that make the
// system resolve whatever its last real component names: "a/b/./" -> "a/b".
// A final link named through them is followed even by O_NOFOLLOW, so a
// step that must not follow one names the path this way.
[[nodiscard]] inline std::string_view final_component_of(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    return path;
  }
}

}  // namespace quorin
