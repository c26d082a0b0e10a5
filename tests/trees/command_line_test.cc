// SPDX-License-Identifier: Apache-2.0
// The argument vector, the configuration read and the backtrace switch, seen
// from outside: which config is read, what a failed read reports, and that a
// run stopped early leaves the store alone.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace quorin::trees {
namespace {

constexpr const char* kDefaultConfig = "config_quorin.toml";

// A store with one file in it, so that "untouched" can be checked.
class CommandLineTest : public TreeTest {
 protected:
  void SetUp() override {
    make_dir(store_);
    write_file(store_ + "/keep", "data");
  }

  void expect_store_untouched() const {
    EXPECT_EQ(list_tree(store_), std::vector<std::string>{"keep"});
  }

  void expect_purged(const Outcome& r) const {
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "Base purgee: " + store_ + "\n") << r;
    EXPECT_EQ(r.err, "") << r;
    EXPECT_TRUE(is_real_dir(store_));
    EXPECT_EQ(list_dir(store_), std::vector<std::string>{});
  }

  Invocation in_tmp(std::optional<std::vector<std::string>> argv) const {
    Invocation run;
    run.argv = std::move(argv);
    run.cwd = tmp_.path();
    run.env = base_environment();
    return run;
  }

  std::string store_ = at("store");
};

const std::string kMissingDefault =
    report("impossible de lire le fichier de configuration: config_quorin.toml",
           "No such file or directory (os error 2)");

// Without a second element, and even without a first, the tool falls back
// to the config in its working directory.
TEST_F(CommandLineTest, DefaultConfigIsReadFromWorkingDirectory) {
  struct Form {
    const char* name;
    std::vector<std::string> argv;
  };
  const Form forms[] = {{"program_name_only", {kPurgeBin}},
                        {"empty_argument_vector", {}}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    write_file(store_ + "/keep", "data");
    write_config(store_, kDefaultConfig);
    expect_purged(run_tool(in_tmp(form.argv)));

    ASSERT_EQ(::unlink(at(kDefaultConfig).c_str()), 0);
    write_file(store_ + "/keep", "data");
    Outcome r = run_tool(in_tmp(form.argv));
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err, kMissingDefault) << r;
    expect_store_untouched();
  }
}

TEST_F(CommandLineTest, ArgumentsAfterTheConfigAreNotExamined) {
  write_config(store_);
  Outcome r = run_tool(in_tmp(
      std::vector<std::string>{kPurgeBin, "purge.toml", "\xff\xfe not text", "",
                               "--help", at("other.toml")}));
  expect_purged(r);
}

// The program name and the config path must be text; anything else stops
// the run before the config is even opened, here a config that would purge.
TEST_F(CommandLineTest, NonUtf8ProgramNameOrConfigPathStopsAbnormally) {
  struct Case {
    const char* name;
    const char* program_name;
    const char* config_name;
  };
  const Case cases[] = {
      {"config_invalid_byte", kPurgeBin,
       "\xff"
       "purge.toml"},
      {"config_overlong_slash", kPurgeBin, "purge\xc0\xaf.toml"},
      {"config_surrogate", kPurgeBin, "purge\xed\xa0\x80.toml"},
      {"config_truncated_sequence", kPurgeBin, "purge.toml\xc3"},
      {"program_invalid_byte", "quorin-purge\xfe", "purge.toml"},
  };
  write_config(store_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(store_, c.config_name);
    Outcome r = run_tool(
        in_tmp(std::vector<std::string>{c.program_name, c.config_name}));
    EXPECT_EQ(r.status, 101) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_NE(r.err, "") << r;
    EXPECT_FALSE(r.err.starts_with("Error: ")) << r;
    expect_store_untouched();
  }
}

// Each read failure names the config path as given and the system's reason.
TEST_F(CommandLineTest, ConfigReadFailuresAreReported) {
  struct Case {
    const char* name;
    std::string arg;
    std::string want_err;
    bool as_nobody = false;
  };
  make_dir(at("conf.d"));
  write_file(at("bad_byte.toml"), config_for(store_) + "# caf\xe9\n");
  write_file(at("surrogate.toml"), config_for(store_) + "# \xed\xa0\x80\n");
  write_file(at("truncated.toml"), config_for(store_) + "# \xe2\x82");
  write_file(at("locked.toml"), config_for(store_), 0600);
  ::chmod(tmp_.path().c_str(), 0755);
  const std::string lead = "impossible de lire le fichier de configuration: ";
  const Case cases[] = {
      {"empty_argument", "",
       report(lead, "No such file or directory (os error 2)")},
      {"missing_file", "absent.toml",
       report(lead + "absent.toml", "No such file or directory (os error 2)")},
      {"missing_absolute", at("absent.toml"),
       report(lead + at("absent.toml"),
              "No such file or directory (os error 2)")},
      {"raw_path_in_message", "caf\u00e9 \"x\"\nnext.toml",
       report(lead + "caf\u00e9 \"x\"\nnext.toml",
              "No such file or directory (os error 2)")},
      {"directory", "conf.d",
       report(lead + "conf.d", "Is a directory (os error 21)")},
      {"directory_absolute", at("conf.d"),
       report(lead + at("conf.d"), "Is a directory (os error 21)")},
      {"invalid_byte", "bad_byte.toml",
       report(lead + "bad_byte.toml", "stream did not contain valid UTF-8")},
      {"surrogate", "surrogate.toml",
       report(lead + "surrogate.toml", "stream did not contain valid UTF-8")},
      {"truncated_sequence", "truncated.toml",
       report(lead + "truncated.toml", "stream did not contain valid UTF-8")},
      {"unreadable_for_nobody", "locked.toml",
       report(lead + "locked.toml", "Permission denied (os error 13)"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_nobody && !running_as_root()) continue;
    Invocation run = in_tmp(std::vector<std::string>{kPurgeBin, c.arg});
    run.as_nobody = c.as_nobody;
    Outcome r = run_tool(run);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err, c.want_err) << r;
    expect_store_untouched();
  }
}

// A text longer than the reader takes is refused as the reader refuses it,
// without being held: a file on its size, before a byte is read, so a sparse
// file of 4 GiB costs nothing.
TEST_F(CommandLineTest, ConfigPastTheReadersLimitIsRefusedOnItsSize) {
  const std::string big = at("big.toml");
  {
    std::ofstream(big, std::ios::binary) << config_for(store_);
  }
  ASSERT_EQ(::truncate(big.c_str(), 0xFFFFFFFFll), 0);
  Outcome r = run_tool(in_tmp(std::vector<std::string>{kPurgeBin, "big.toml"}));
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_EQ(r.out, "") << r;
  EXPECT_EQ(r.err,
            "Error: impossible de parser la configuration TOML: big.toml\n\n"
            "Caused by:\n    configuration text exceeds 4 GiB\n    \n")
      << r;
  expect_store_untouched();
}

// Off unless asked for: unset, "0" and "" all give the plain report.
TEST_F(CommandLineTest, BacktraceStaysOffByDefault) {
  write_config("data/db", "relative.toml");
  struct Switch {
    const char* name;
    std::optional<std::string> value;
  };
  const Switch switches[] = {
      {"unset", std::nullopt}, {"zero", "0"}, {"empty", ""}};
  for (const Switch& s : switches) {
    SCOPED_TRACE(s.name);
    Invocation run = in_tmp(std::vector<std::string>{kPurgeBin});
    if (s.value) run.env.push_back("QUORIN_BACKTRACE=" + *s.value);
    Outcome r = run_tool(run);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, kMissingDefault) << r;

    run.argv = std::vector<std::string>{kPurgeBin, "relative.toml"};
    r = run_tool(run);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.err, "Error: lancedb_path doit etre absolu: data/db\n") << r;
  }
}

// Switched on, the listing follows the report after an empty line and its
// trailing blank is trimmed down to the report's one closing line break.
TEST_F(CommandLineTest, BacktraceFollowsTheReportWhenSwitchedOn) {
  write_config("data/db", "relative.toml");
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string report_without_newline;
  };
  const Case cases[] = {
      {"with_cause",
       {kPurgeBin},
       kMissingDefault.substr(0, kMissingDefault.size() - 1)},
      {"without_cause",
       {kPurgeBin, "relative.toml"},
       "Error: lancedb_path doit etre absolu: data/db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation run = in_tmp(c.argv);
    run.env.push_back("QUORIN_BACKTRACE=1");
    Outcome r = run_tool(run);
    EXPECT_EQ(r.status, 1) << r;
    const std::string head =
        c.report_without_newline + "\n\nStack backtrace:\n";
    ASSERT_TRUE(r.err.starts_with(head)) << r;
    const std::string frames = r.err.substr(head.size());
    ASSERT_GE(frames.size(), 2u) << r;
    EXPECT_EQ(frames.back(), '\n') << r;
    const char before_end = frames[frames.size() - 2];
    EXPECT_TRUE(before_end != '\n' && before_end != ' ' && before_end != '\t')
        << r;
    EXPECT_NE(frames.find_first_not_of(" \t\n"), std::string::npos) << r;
  }

  // A run that succeeds has nothing to list.
  write_config(store_);
  Invocation run = in_tmp(std::vector<std::string>{kPurgeBin, "purge.toml"});
  run.env.push_back("QUORIN_BACKTRACE=1");
  expect_purged(run_tool(run));
}

}  // namespace
}  // namespace quorin::trees
