// SPDX-License-Identifier: Apache-2.0
// Creation of the store directory and its missing ancestors.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

// An existing directory counts as success; directories another process makes
// meanwhile are accepted.
[[nodiscard]] expected<void, SystemError> create_dirs(const std::string& path,
                                                      mode_t mode);

}  // namespace quorin
