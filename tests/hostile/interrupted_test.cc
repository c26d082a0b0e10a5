// SPDX-License-Identifier: Apache-2.0
// A purge killed at any moment, by SIGKILL or SIGTERM, leaves the store
// somewhere between whole and re-created, and running the tool again
// completes it. The moments are drawn at random over the length of an
// uninterrupted run of the same tree, so they fall while the
// configuration is read, all through the walk, between the removal and
// the re-creation, and after the end; the seed is in every failure.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostile.h"

extern char** environ;

namespace quorin::hostile {
namespace {

using trees::is_real_dir;
using trees::list_dir;
using trees::list_tree;
using trees::make_dir;
using trees::make_symlink;
using trees::read_file;
using trees::write_file;

// About 7,500 entries, three levels deep, with links out to the canaries:
// a LanceDB store's shape (tables of fragments of data files), long enough
// to walk that most moments fall inside the walk.
constexpr int kTables = 20;
constexpr int kFragments = 10;
constexpr int kFilesPerFragment = 36;
constexpr int kRunsPerSignal = 8;
constexpr int kCanaries = 20;

std::string numbered(const char* prefix, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%03d", prefix, i);
  return buf;
}

// Over the empty store that the last purge left, if any.
void build_store(const std::string& store, const std::string& outside) {
  if (!is_real_dir(store)) make_dir(store);
  for (int t = 0; t < kTables; ++t) {
    const std::string table = store + "/" + numbered("table-", t) + ".lance";
    make_dir(table);
    make_symlink(outside, table + "/outside");
    make_symlink(outside + "/keep", table + "/keep");
    for (int f = 0; f < kFragments; ++f) {
      const std::string fragment = table + "/" + numbered("fragment-", f);
      make_dir(fragment);
      for (int i = 0; i < kFilesPerFragment; ++i)
        write_file(fragment + "/" + numbered("part-", i), "");
    }
  }
}

// The tool started with its output on files, not waited for.
class Started {
 public:
  Started(const std::string& config, const std::string& out,
          const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    env_ = trees::base_environment();
    std::vector<char*> envp;
    for (std::string& entry : env_) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = trees::kPurgeBin;
    std::string config_arg = config;
    char* argv[] = {program.data(), config_arg.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv,
                    envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)wait();
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  [[nodiscard]] bool running() const { return pid_ > 0; }
  void send(int signal_number) const { ::kill(pid_, signal_number); }
  // The wait status.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  std::vector<std::string> env_;
};

// Where a killed run left the store.
std::string state_of(const std::string& store, std::size_t whole) {
  if (!is_real_dir(store)) return "absent";
  const std::size_t left = list_tree(store).size();
  if (left == whole) return "untouched";
  if (left == 0) return "emptied";
  return "partly removed";
}

class InterruptedPurgeTest : public trees::TreeTest,
                             public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    make_dir(outside_);
    plant_canaries(outside_, kCanaries);
    outside_before_ = snapshot(outside_);
    config_ = write_config(store_);
  }

  std::string store_ = at("store");
  std::string outside_ = at("outside");
  std::string config_;
  Snapshot outside_before_;
};

TEST_P(InterruptedPurgeTest, RunningAgainCompletesThePurge) {
  const int signal_number = GetParam();
  const std::string out = at("out");
  const std::string err = at("err");
  const std::string success = "Base purgee: " + store_ + "\n";

  // How long a whole run of this tree takes here: the moments are drawn
  // from it, so they spread over the run on any machine and build.
  build_store(store_, outside_);
  const std::size_t whole = list_tree(store_).size();
  const auto began = std::chrono::steady_clock::now();
  {
    Started run(config_, out, err);
    ASSERT_TRUE(run.running());
    const int status = run.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << read_file(err);
  }
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - began);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, length.count());
  std::map<std::string, int> left;
  const std::vector<std::string> beside = list_dir(tmp_.path());
  for (int i = 0; i < kRunsPerSignal; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    build_store(store_, outside_);
    ASSERT_EQ(list_tree(store_).size(), whole);
    Started run(config_, out, err);
    ASSERT_TRUE(run.running());
    const long at_us = moment(random);
    SCOPED_TRACE("killed after " + std::to_string(at_us) + " us");
    std::this_thread::sleep_for(std::chrono::microseconds(at_us));
    run.send(signal_number);
    const int status = run.wait();
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal_number);
      // Off a terminal the tool catches nothing: killed, it writes nothing.
      EXPECT_EQ(read_file(err), "");
      ++left[state_of(store_, whole)];
    } else {
      // The signal came after the end.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << read_file(err);
      EXPECT_EQ(read_file(out), success);
      ++left["finished first"];
    }

    const Outcome again = purge(config_);
    EXPECT_EQ(again.status, 0) << again;
    EXPECT_EQ(again.out, success) << again;
    EXPECT_EQ(again.err, "") << again;
    EXPECT_TRUE(is_real_dir(store_));
    EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
    ASSERT_EQ(snapshot(outside_), outside_before_)
        << "the purge reached outside the store";
    // Nothing of the old store is left beside it, under another name.
    EXPECT_EQ(list_dir(tmp_.path()), beside);
  }
  std::cout << "killed by " << strsignal(signal_number) << " during a run of "
            << length.count() << " us, " << kRunsPerSignal << " runs:";
  for (const auto& [state, runs] : left) std::cout << " " << state << " " << runs;
  std::cout << "\n";
  // Otherwise no moment fell inside the walk, and the runs showed nothing.
  EXPECT_GT(left["partly removed"], 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedPurgeTest,
                         ::testing::Values(SIGKILL, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGKILL
                                                  ? "Sigkill"
                                                  : "Sigterm");
                         });

}  // namespace
}  // namespace quorin::hostile
