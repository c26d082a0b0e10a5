// SPDX-License-Identifier: Apache-2.0
// Where the unit tests find the text files of the checkout: the golden
// inputs, and the toml-test corpus that sits beside the checkout unless
// QUORIN_TOML_TEST_DIR names another place. The corpus may be absent; the
// tests that read it say so and skip.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace quorin::testing_support {

inline std::filesystem::path golden_dir() {
  return std::filesystem::path(__FILE__).parent_path() / "../golden";
}

inline std::filesystem::path toml_test_corpus_dir() {
  if (const char* dir = std::getenv("QUORIN_TOML_TEST_DIR")) return dir;
  return std::filesystem::path(__FILE__).parent_path() /
         "../../../shared/toml-test";
}

}  // namespace quorin::testing_support
