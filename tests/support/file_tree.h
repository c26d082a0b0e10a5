// SPDX-License-Identifier: Apache-2.0
// Tests only: building and inspecting the small trees that file-system tests
// work on. Builders fail the current test on error; inspection never does.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::testing_support {

// Building.
void make_dir(const std::string& path, mode_t mode = 0755);
void write_file(const std::string& path, std::string_view content,
                mode_t mode = 0644);
void make_symlink(const std::string& target, const std::string& link);
void make_fifo(const std::string& path);
void make_socket(const std::string& path);

// Inspection.
std::optional<struct stat> lstat_of(const std::string& path);
bool is_real_dir(const std::string& path);  // a directory, not a link to one
bool is_symlink(const std::string& path);
std::string read_link(const std::string& path);
std::string read_file(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);
// Every path below `path`, relative to it, sorted; links are not followed.
std::vector<std::string> list_tree(const std::string& path);
mode_t mode_of(const std::string& path);  // permission bits only

}  // namespace quorin::testing_support
