// SPDX-License-Identifier: Apache-2.0
// What the text of a path says before the system is asked anything about
// it. The purge's steps take the store path as written; these are the
// readings of it that more than one step relies on.
#pragma once

#include <string_view>

namespace quorin {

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
