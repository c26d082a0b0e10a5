// SPDX-License-Identifier: Apache-2.0
// Where the unit tests find the text files of the checkout: the golden
// inputs, and the toml-test corpus that sits beside the checkout unless
// QUORIN_TOML_TEST_DIR names another place. The corpus may be absent; the
// tests that read it say so and skip.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorin::testing_support {

inline std::filesystem::path golden_dir() {
  return std::filesystem::path(__FILE__).parent_path() / "../golden";
}

inline std::filesystem::path toml_test_corpus_dir() {
  if (const char* dir = std::getenv("QUORIN_TOML_TEST_DIR")) return dir;
  return std::filesystem::path(__FILE__).parent_path() /
         "../../../shared/toml-test";
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Calls visit(name, text) on every golden input; returns how many there
// were.
template <class Visit>
int for_each_golden_input(Visit visit) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(golden_dir())) {
    if (entry.path().extension() != ".toml") continue;
    visit(entry.path().filename().string(), read_file(entry.path()));
    ++files;
  }
  return files;
}

// Calls visit(name, text) on every TOML file the corpus lists; returns
// false when there is no corpus.
template <class Visit>
bool for_each_corpus_file(Visit visit) {
  const std::filesystem::path dir = toml_test_corpus_dir();
  std::ifstream list(dir / "files-toml-1.1.0");
  if (!list) return false;
  for (std::string name; std::getline(list, name);) {
    if (name.ends_with(".toml")) visit(name, read_file(dir / name));
  }
  return true;
}

}  // namespace quorin::testing_support
