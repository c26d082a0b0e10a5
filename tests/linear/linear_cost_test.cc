// SPDX-License-Identifier: Apache-2.0
// The reader's cost grows with its input and no faster, counted rather than
// timed: each family of documents built to be slow is read at two sizes
// eight times apart under callgrind, which counts the instructions of the
// read alone (parse, record mapping and the rendering of a fault), and the
// larger read may cost at most half as much again a byte as the smaller. A
// cost that grows with the square of the input comes out at eight times as
// much a byte; a linear one at no more than the same, its fixed part spread
// thinner.
//
// This binary is also the program callgrind runs: given `--read FAMILY
// SIZE` it makes that document, prints its size in bytes, reads it once as
// the tool does, and exits 0 when the reader accepted or refused it as the
// family expects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "config/purge_config.h"
#include "slow_documents.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using quorin::bench::kMb;
using quorin::bench::SlowFamily;
using quorin::testing_support::Invocation;
using quorin::testing_support::Outcome;
using quorin::testing_support::run_program;
using quorin::testing_support::TempDir;

// Callgrind counts from the moment this is entered until it returns; the
// name is what it is told to look for, so it must stay out of line.
[[gnu::noinline]] bool read_like_the_tool(
    const std::shared_ptr<const std::string>& text) {
  auto config = quorin::parse_purge_config(text);
  if (config) return true;
  // Rendered as the user would read it: a fault's frame is part of the cost.
  const volatile std::size_t shown = config.error().render_to_string().size();
  static_cast<void>(shown);
  return false;
}

constexpr std::string_view kMeasured = "*read_like_the_tool*";

// The two sizes of a family: bytes, or tables for the one sized in tables.
// An unoptimised build runs eight times the instructions and callgrind
// fifty times slower again, so it reads a quarter as much.
struct Sizes {
  std::size_t small;
  std::size_t large;
};
Sizes sizes_of(const SlowFamily& family) {
#if defined(__OPTIMIZE__)
  constexpr std::size_t kScale = 1;
#else
  constexpr std::size_t kScale = 4;
#endif
  if (family.sized_in_tables) return {1'000 / kScale, 8'000 / kScale};
  return {kMb / 8 / kScale, kMb / kScale};
}

const SlowFamily* family_named(std::string_view name) {
  static const std::vector<SlowFamily> families = quorin::bench::slow_families();
  for (const SlowFamily& family : families) {
    if (name == family.name) return &family;
  }
  return nullptr;
}

int read_once(std::string_view name, std::string_view size_text) {
  const SlowFamily* family = family_named(name);
  if (family == nullptr) {
    std::fprintf(stderr, "no family named %.*s\n",
                 static_cast<int>(name.size()), name.data());
    return 2;
  }
  const std::size_t size = std::stoul(std::string(size_text));
  const auto text = std::make_shared<const std::string>(family->make(size));
  // The document's size, for the test to weigh the count against.
  std::printf("%zu\n", text->size());
  return read_like_the_tool(text) == family->accepted ? 0 : 1;
}

std::string self_path() {
  std::string path(4096, '\0');
  const ssize_t got = readlink("/proc/self/exe", path.data(), path.size());
  if (got <= 0) return {};
  path.resize(static_cast<std::size_t>(got));
  return path;
}

// The first directory of PATH that holds an executable `valgrind`.
std::optional<std::string> find_valgrind() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/valgrind";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool built_with_sanitizers() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// The instructions callgrind counted, from the "totals:" line of its file.
std::optional<std::uint64_t> counted(const std::string& out_file) {
  std::ifstream in(out_file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("totals:")) {
      return std::stoull(line.substr(std::strlen("totals:")));
    }
  }
  return std::nullopt;
}

class LinearCost : public ::testing::TestWithParam<std::string> {};

TEST_P(LinearCost, AReadEightTimesLargerCostsAtMostHalfAgainAByte) {
  if (built_with_sanitizers()) {
    GTEST_SKIP() << "valgrind cannot run a build with sanitizers";
  }
  const std::optional<std::string> valgrind = find_valgrind();
  if (!valgrind) GTEST_SKIP() << "valgrind is not installed";
  const SlowFamily* family = family_named(GetParam());
  ASSERT_NE(family, nullptr);
  const Sizes sizes = sizes_of(*family);
  const TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  struct Read {
    std::size_t bytes;
    std::uint64_t instructions;
  };
  std::vector<Read> reads;
  for (const std::size_t size : {sizes.small, sizes.large}) {
    const std::string out_file = dir / ("callgrind." + std::to_string(size));
    Invocation run;
    run.program = *valgrind;
    run.args = {"--tool=callgrind",
                "--callgrind-out-file=" + out_file,
                "--collect-atstart=no",
                "--toggle-collect=" + std::string(kMeasured),
                self_path(),
                "--read",
                family->name,
                std::to_string(size)};
    run.env = {"PATH=/usr/bin:/bin"};
    const Outcome outcome = run_program(run);
    ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    const std::optional<std::uint64_t> instructions = counted(out_file);
    ASSERT_TRUE(instructions.has_value()) << "no totals in " << out_file;
    ASSERT_GT(*instructions, 0u) << "callgrind never entered " << kMeasured;
    reads.push_back({std::stoul(outcome.out), *instructions});
  }
  const double small_per_byte =
      static_cast<double>(reads[0].instructions) /
      static_cast<double>(reads[0].bytes);
  const double large_per_byte =
      static_cast<double>(reads[1].instructions) /
      static_cast<double>(reads[1].bytes);
  EXPECT_LE(large_per_byte, 1.5 * small_per_byte)
      << family->name << ": " << reads[0].instructions << " instructions for "
      << reads[0].bytes << " bytes (" << small_per_byte << " a byte), "
      << reads[1].instructions << " for " << reads[1].bytes << " ("
      << large_per_byte << " a byte)";
}

std::vector<std::string> family_names() {
  std::vector<std::string> names;
  for (const SlowFamily& family : quorin::bench::slow_families()) {
    names.emplace_back(family.name);
  }
  return names;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Families, LinearCost,
                         ::testing::ValuesIn(family_names()), test_name);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--read") {
    return read_once(argv[2], argv[3]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
