// SPDX-License-Identifier: Apache-2.0
// Tests only: a configuration text held the way the tool holds it, shared
// and immutable, for the reader and its faults.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quorin::testing_support {

inline std::shared_ptr<const std::string> share(std::string_view text) {
  return std::make_shared<const std::string>(text);
}

}  // namespace quorin::testing_support
