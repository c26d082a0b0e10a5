// SPDX-License-Identifier: Apache-2.0
// Creation of the store directory and its missing ancestors.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

// An existing directory counts as success; directories another process makes
// meanwhile are accepted.
//
// On success, `changed` (when given) receives the directories whose entries
// the path and its missing ancestors went into: the one that holds the path
// and the one that holds each ancestor that was missing, nearest the root
// first, each once. They are what must reach the disk for the new
// directories to survive a crash, and the first of them is a directory
// that already stood. Paths are textual, as the creation took them; the
// root is "/", and a relative path's first level is held by ".".
[[nodiscard]] expected<void, SystemError> create_dirs(
    const std::string& path, mode_t mode,
    std::vector<std::string>* changed = nullptr);

}  // namespace quorin
