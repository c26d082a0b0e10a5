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

// The configuration is opened as any file is, through symbolic links: a
// deployment often keeps it elsewhere and links it in. A relative target
// is taken from the link's own folder; a link that leads nowhere fails as
// its target does, under the path as given.
TEST_F(CommandLineTest, ConfigIsReadThroughSymbolicLinks) {
  write_config(store_);
  make_dir(at("conf.d"));
  make_symlink("purge.toml", at("relative.toml"));
  make_symlink(at("purge.toml"), at("absolute.toml"));
  make_symlink("relative.toml", at("chain.toml"));
  make_symlink("../absolute.toml", at("conf.d/up.toml"));
  make_symlink("absent.toml", at("dangling.toml"));
  make_symlink("loop_b.toml", at("loop_a.toml"));
  make_symlink("loop_a.toml", at("loop_b.toml"));
  make_symlink("conf.d", at("folder.toml"));
  const std::string lead = "impossible de lire le fichier de configuration: ";
  struct Case {
    const char* name;
    std::string arg;
    std::string want_err;  // empty: the store is purged
  };
  const Case cases[] = {
      {"relative_link", "relative.toml", ""},
      {"absolute_link", "absolute.toml", ""},
      {"link_to_a_link", "chain.toml", ""},
      {"absolute_path_of_a_link", at("chain.toml"), ""},
      {"target_taken_from_the_links_folder", "conf.d/up.toml", ""},
      {"dangling_link", "dangling.toml",
       report(lead + "dangling.toml", "No such file or directory (os error 2)")},
      {"loop_of_links", "loop_a.toml",
       report(lead + "loop_a.toml",
              "Too many levels of symbolic links (os error 40)")},
      {"link_to_a_folder", "folder.toml",
       report(lead + "folder.toml", "Is a directory (os error 21)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(store_ + "/keep", "data");
    const Outcome r =
        run_tool(in_tmp(std::vector<std::string>{kPurgeBin, c.arg}));
    if (c.want_err.empty()) {
      expect_purged(r);
      continue;
    }
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err, c.want_err) << r;
    expect_store_untouched();
  }
  // Reading never changed a link.
  EXPECT_EQ(read_link(at("chain.toml")), "relative.toml");
  EXPECT_EQ(read_link(at("conf.d/up.toml")), "../absolute.toml");
}

// A text longer than the reader takes is refused as the reader refuses it,
// without being held: a file on its size, before a byte is read, so a sparse
// file of 4 GiB costs nothing.
class ConfigPastTheLimitTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    {
      std::ofstream(at("big.toml"), std::ios::binary) << config_for(store_);
    }
    // One byte past the reader's limit of 2^32 - 2.
    ASSERT_EQ(::truncate(at("big.toml").c_str(), 0xFFFFFFFFll), 0);
  }

  // The tool on big.toml, run through `prefix` (a program and its
  // arguments that run the rest of the line) when one is given.
  void expect_refused(const std::vector<std::string>& prefix) const {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {kPurgeBin, "big.toml"});
    Invocation run = in_tmp(argv);
    run.program = argv.front();
    Outcome r = run_tool(run);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err,
              "Error: impossible de parser la configuration TOML: big.toml\n\n"
              "Caused by:\n    configuration text exceeds 4 GiB\n    \n")
        << r;
    expect_store_untouched();
  }
};

TEST_F(ConfigPastTheLimitTest, IsRefusedOnItsSize) { expect_refused({}); }

// Read to its limit, the file would give the same report, after 4 GiB of
// zeros: under an address-space cap of 512 MiB, room for the text cannot
// even be had, and the report would be "out of memory" instead.
TEST_F(ConfigPastTheLimitTest, IsRefusedBeforeAByteIsRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no "
                  "address-space cap leaves it room to start";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no "
                  "address-space cap leaves it room to start";
#endif
#endif
  const std::string prlimit = "/usr/bin/prlimit";
  if (::access(prlimit.c_str(), X_OK) != 0) {
    GTEST_SKIP() << prlimit << " (util-linux) is missing";
  }
  const std::vector<std::string> capped = {prlimit, "--as=536870912", "--"};
  expect_refused(capped);

  // The cap leaves the tool room for any run that does not hold the text.
  write_config(store_);
  Invocation run = in_tmp(std::vector<std::string>{prlimit, "--as=536870912",
                                                   "--", kPurgeBin,
                                                   "purge.toml"});
  run.program = prlimit;
  expect_purged(run_tool(run));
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
