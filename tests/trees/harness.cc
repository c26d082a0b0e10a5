// SPDX-License-Identifier: Apache-2.0
#include "harness.h"

#include <cstdlib>

namespace quorin::trees {

std::vector<std::string> base_environment() {
  std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // An unset variable gives null and is left out; one set to nothing still goes in, as "NAME=".
    if (const char* value = std::getenv(name))
      env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

Outcome run_tool(Invocation run) {
  if (run.program.empty()) run.program = kPurgeBin;
  return testing_support::run_program(run);
}

std::string report(std::string_view top, std::string_view cause) {
  std::string text = "Error: ";
  text += top;
  text += "\n\nCaused by:\n    ";
  text += cause;
  text += "\n";
  return text;
}

std::string config_for(std::string_view store) {
  std::string text = "lancedb_path = \"";
  for (char c : store) {
    // Where char is signed, a UTF-8 byte such as 0xc3 would be negative, pass the test below 0x20
    // and index kHex out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\u00";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
      continue;
    }
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  text += "\"\n";
  return text;
}

std::string TreeTest::write_config(std::string_view store,
                                   std::string_view name) const {
  std::string path = at(name);
  write_file(path, config_for(store));
  return path;
}

Outcome TreeTest::purge(const std::string& config, Invocation run) const {
  if (run.env.empty()) run.env = base_environment();
  // The config path is used only when the case sets neither argv nor args; otherwise the case's
  // own arguments stand and `config` is ignored.
  if (!run.argv && run.args.empty()) run.args = {config};
  return run_tool(run);
}

// These checks don't stop at the first mismatch, so one run shows wrong output and leftover
// entries together.
void TreeTest::expect_purged(const Outcome& r, const std::string& store) const {
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "Base purgee: " + store + "\n") << r;
  EXPECT_EQ(r.err, "") << r;
  EXPECT_TRUE(is_real_dir(store)) << store;
  EXPECT_EQ(list_dir(store), std::vector<std::string>{}) << store;
}

}  // namespace quorin::trees
