// SPDX-License-Identifier: Apache-2.0
// The harness behind the file-system tests: it runs the real quorin-purge
// executable in a child process with the argument vector, working directory,
// environment, file-creation mask, descriptor limit, user, root directory and
// standard descriptors that a case asks for, and captures what the tool says
// and how it ends. The child processes, temporary folders and tree builders
// come from tests/support; this file adds what is particular to the tool:
// its path, its environment, its reports and its configuration.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/fd.h"
#include "support/file_tree.h"
#include "support/temp_dir.h"

namespace quorin::trees {

using testing_support::Fd;
using testing_support::Invocation;
using testing_support::Outcome;
using testing_support::Stream;
using testing_support::TempDir;

using testing_support::nobody_gid;
using testing_support::nobody_uid;
using testing_support::running_as_root;

using testing_support::is_real_dir;
using testing_support::is_symlink;
using testing_support::list_dir;
using testing_support::list_tree;
using testing_support::lstat_of;
using testing_support::make_dir;
using testing_support::make_fifo;
using testing_support::make_socket;
using testing_support::make_symlink;
using testing_support::mode_of;
using testing_support::read_file;
using testing_support::read_link;
using testing_support::write_file;

inline constexpr const char* kPurgeBin = QUORIN_PURGE_BIN;

// LC_ALL=C so system error texts come out in English, plus whatever
// sanitizer options the harness itself was started with.
std::vector<std::string> base_environment();

// Runs the tool once (or `run.program` when a case names another file, such
// as the jail's own copy) and waits for it.
Outcome run_tool(Invocation run);

// The failure report of a chain with one cause, as the tool writes it.
std::string report(std::string_view top, std::string_view cause);

// `lancedb_path = "<store>"` with the store path escaped as a basic string;
// control characters, NUL included, become \u escapes.
std::string config_for(std::string_view store);

// The base of every tree case: a temporary directory and a config in it.
class TreeTest : public ::testing::Test {
 protected:
  std::string at(std::string_view rel) const { return tmp_ / rel; }
  // Writes the config naming `store` and returns its path.
  std::string write_config(std::string_view store,
                           std::string_view name = "purge.toml") const;
  // Runs the tool on the config at `config` with the base environment.
  Outcome purge(const std::string& config, Invocation run = {}) const;
  // The run succeeded, said so for `store`, and left it an empty directory.
  void expect_purged(const Outcome& r, const std::string& store) const;

  TempDir tmp_;
};

}  // namespace quorin::trees
