// SPDX-License-Identifier: Apache-2.0
// Memory running out at any one allocation of a run ends in the report of
// the step it fell in, never in an exception escaping the run. This binary
// replaces the global allocation functions, so it holds nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "app/purge.h"
#include "support/temp_tree_test.h"

namespace {

// The allocation that fails: counted down from the next one, 0 for none.
long fail_in = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (fail_in > 0 && --fail_in == 0) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace quorin {
namespace {

using testing_support::TempTreeTest;

class OutOfMemoryTest : public TempTreeTest {};

TEST_F(OutOfMemoryTest, EachAllocationThatFailsEndsInItsStepsReport) {
  const std::string store = path("store");
  const std::string config = write_file(
      "config.toml", "lancedb_path = '" + store +
                         "'\n[service]\nworkers = 4\nratio = 0.5\n"
                         "tags = ['a', { b = 1 }]\n");
  const std::string contexts[] = {
      "impossible de lire le fichier de configuration: " + config,
      "impossible de parser la configuration TOML: " + config,
      "impossible de supprimer " + store,
      "impossible de recreer " + store,
  };
  int failed_runs = 0;
  for (long allocation = 1;; ++allocation) {
    SCOPED_TRACE(allocation);
    std::filesystem::create_directories(store + "/a/b");
    write_file("store/a/file", "x");
    fail_in = allocation;
    auto result = run_purge(config);
    const bool all_met = fail_in > 0;
    fail_in = 0;
    if (all_met) {
      // Every allocation of the run has had its turn.
      ASSERT_TRUE(result) << result.error().render_to_string();
      break;
    }
    if (result) continue;  // a failure the step could absorb
    ++failed_runs;
    const std::string text = result.error().render_to_string();
    bool named = false;
    for (const std::string& context : contexts) {
      named = named || text == context + "\n\nCaused by:\n    out of memory";
    }
    EXPECT_TRUE(named) << text;
  }
  EXPECT_GT(failed_runs, 0);
}

}  // namespace
}  // namespace quorin
