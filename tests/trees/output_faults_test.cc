// SPDX-License-Identifier: Apache-2.0
// Standard descriptors that are closed or cannot be written: the purge itself
// is not affected, and the status tells what became of the report.

#include <string>
#include <vector>

#include "harness.h"

namespace quorin::trees {
namespace {

class OutputFaultTest : public TreeTest {
 protected:
  void SetUp() override {
    make_dir(store_);
    make_dir(store_ + "/sub");
    write_file(store_ + "/sub/f", "x");
  }

  void expect_purged_and_recreated() const {
    EXPECT_TRUE(is_real_dir(store_));
    EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
  }

  std::string store_ = at("store");
};

// The line goes nowhere, but nothing failed: the status stays 0.
TEST_F(OutputFaultTest, ClosedDescriptorsStillGiveSuccess) {
  struct Case {
    const char* name;
    Stream in, out, err;
  };
  const Case cases[] = {
      {"stdout_closed", Stream::kDevNull, Stream::kClosed, Stream::kCapture},
      {"all_closed", Stream::kClosed, Stream::kClosed, Stream::kClosed},
      {"stdin_closed", Stream::kClosed, Stream::kCapture, Stream::kCapture},
  };
  const std::string config = write_config(store_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(store_ + "/f", "x");
    Invocation run;
    run.in = c.in;
    run.out = c.out;
    run.err = c.err;
    Outcome r = purge(config, run);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "") << r;
    if (c.out == Stream::kCapture) {
      EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n") << r;
    }
    expect_purged_and_recreated();
    // A descriptor the tool opened for the config must not have been
    // mistaken for a standard one: the config is still intact.
    EXPECT_EQ(read_file(config), config_for(store_));
  }
}

// The purge is complete before the line is written; only the status and
// the diagnostic tell that the line was lost.
TEST_F(OutputFaultTest, UnwritableStdoutIsAnAbnormalStop) {
  struct Case {
    const char* name;
    Stream out;
    const char* want;
  };
  const Case cases[] = {
      {"pipe_without_reader", Stream::kPipeWithoutReader,
       "failed printing to stdout: Broken pipe (os error 32)"},
      {"dev_full", Stream::kDevFull,
       "failed printing to stdout: No space left on device (os error 28)"},
  };
  const std::string config = write_config(store_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(store_ + "/f", "x");
    Invocation run;
    run.out = c.out;
    Outcome r = purge(config, run);
    EXPECT_TRUE(r.exited) << r;  // not killed by SIGPIPE
    EXPECT_EQ(r.status, 101) << r;
    EXPECT_NE(r.err.find(c.want), std::string::npos) << r;
    EXPECT_FALSE(r.err.starts_with("Error: ")) << r;
    expect_purged_and_recreated();
  }
}

// A report that cannot be delivered is still a failure.
TEST_F(OutputFaultTest, UndeliverableReportKeepsFailureStatus) {
  struct Case {
    const char* name;
    Stream err;
  };
  const Case cases[] = {
      {"stderr_closed", Stream::kClosed},
      {"stderr_dev_full", Stream::kDevFull},
      {"stderr_pipe_without_reader", Stream::kPipeWithoutReader}};
  write_config("relative/store", "relative.toml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* config : {"absent.toml", "relative.toml"}) {
      SCOPED_TRACE(config);
      Invocation run;
      run.cwd = tmp_.path();
      run.err = c.err;
      Outcome r = purge(config, run);
      EXPECT_TRUE(r.exited) << r;
      EXPECT_EQ(r.status, 1) << r;
      EXPECT_EQ(r.out, "") << r;
    }
  }
  EXPECT_EQ(list_tree(store_), (std::vector<std::string>{"sub", "sub/f"}));
}

}  // namespace
}  // namespace quorin::trees
