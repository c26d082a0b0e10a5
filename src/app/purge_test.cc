// SPDX-License-Identifier: Apache-2.0
#include "app/purge.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::TempTreeTest;

// Drives the purge twice over: in-process through run_purge, where a result is either the store
// path or a rendered error chain, and through run_main, which runs purge_main in a child to
// observe its exit status and streams. A test lays out a store under the fixture's temporary root,
// writes a configuration pointing at it, runs the purge, then looks at what is left on disk. The
// messages are compared whole, so wording, indentation and line ends are part of the contract. In
// the child runs 0 means success, 1 a reported error and 101 an abnormal stop.
class PurgeTest : public TempTreeTest {
 protected:
  // A configuration naming `store` in a literal string.
  std::string config_for(const std::string& store) const {
    // TOML literal strings process no escapes, so the store path reaches the parser as written; a
    // path holding a single quote would end the string early. Every call uses the same file name,
    // so a test works with one configuration at a time.
    return write_file("config.toml", "lancedb_path = '" + store + "'\n");
  }
  // lstat does not follow a final link, so a symbolic link to an empty directory gives false. The
  // link replacement test depends on this to tell a real directory from a link.
  bool empty_directory(const std::string& relative) const {
    struct stat status;
    if (lstat(path(relative).c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
      return false;
    }
    return std::filesystem::is_empty(path(relative));
  }
  // An unexpected success becomes text too, so the caller's comparison fails and shows the path
  // that was purged instead of dereferencing a missing error.
  std::string failure_text(const std::string& config_path) const {
    auto result = run_purge(config_path);
    if (result) return "succeeded with " + *result;
    return result.error().render_to_string();
  }
};

TEST_F(PurgeTest, ReadFailuresNameTheConfigurationPath) {
  make_dir("dir");
  // 0xE9 announces a three-byte UTF-8 sequence, but a quote follows it, so the file is invalid as
  // UTF-8 although it is well-formed Latin-1.
  write_file("latin1.toml", "lancedb_path = '/caf\xE9'\n");
  struct Case {
    const char* name;
    std::string config;
    std::string cause;
  };
  const Case cases[] = {
      {"missing", path("missing.toml"),
       "No such file or directory (os error 2)"},
      {"empty path", "", "No such file or directory (os error 2)"},
      {"directory", path("dir"), "Is a directory (os error 21)"},
      {"not utf-8", path("latin1.toml"), "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_text(c.config),
              "impossible de lire le fichier de configuration: " + c.config +
                  "\n\nCaused by:\n    " + c.cause);
  }
}

// "lancedb_path = " takes 15 characters, which puts the 5 at column 16, with the caret below it.
// The expected text ends in a line of four spaces: the indentation under "Caused by:" also applies
// to the empty line after the cause's last newline.
TEST_F(PurgeTest, ParseFailureShowsTheFrameUnderTheConfigurationPath) {
  const std::string config = write_file("config.toml", "lancedb_path = 5\n");
  EXPECT_EQ(failure_text(config),
            "impossible de parser la configuration TOML: " + config +
                "\n\nCaused by:\n"
                "    TOML parse error at line 1, column 16\n"
                "      |\n"
                "    1 | lancedb_path = 5\n"
                "      |                ^\n"
                "    invalid type: integer `5`, expected a string\n"
                "    ");
}

TEST_F(PurgeTest, RelativeStorePathIsRefusedWithoutCause) {
  // The empty path counts as relative, and " /x" shows that leading blanks are not trimmed before
  // the check.
  for (const std::string store : {"data/db", "", "./x", " /x"}) {
    SCOPED_TRACE(store);
    EXPECT_EQ(failure_text(config_for(store)),
              "lancedb_path doit etre absolu: " + store);
  }
}

TEST_F(PurgeTest, RootIsRefusedBeforeTheProbe) {
  // The guard predicate stands between the check and the removal; the root
  // itself is never handed to the run in a test.
  const std::string link = path("to_root");
  ASSERT_EQ(symlink("/", link.c_str()), 0);
  // The message names the link as configured, not the "/" it resolves to, so a check comparing
  // only the configured text with "/" would not pass here.
  EXPECT_EQ(failure_text(config_for(link)),
            "refus de purger la racine du systeme: " + link);
  EXPECT_TRUE(present("to_root"));
}

TEST_F(PurgeTest, StoreIsEmptiedAndRecreated) {
  make_dir("outside");
  write_file("outside/keep", "x");
  make_dir("store");
  make_dir("store/sub");
  write_file("store/sub/file", "x");
  // The link inside the store leads to a directory outside it. The walk must unlink the link
  // itself; following it would delete outside/keep, which is checked at the end.
  make_link(path("outside"), "store/link");

  const auto result = run_purge(config_for(path("store")));
  ASSERT_TRUE(result) << result.error().render_to_string();
  EXPECT_EQ(*result, path("store"));
  EXPECT_TRUE(empty_directory("store"));
  EXPECT_TRUE(present("outside/keep"));
}

TEST_F(PurgeTest, MissingStoreIsCreatedWithItsAncestors) {
  // Neither a nor a/b exists, so creating only the last component would fail.
  const auto result = run_purge(config_for(path("a/b/store")));
  ASSERT_TRUE(result) << result.error().render_to_string();
  EXPECT_TRUE(empty_directory("a/b/store"));
}

TEST_F(PurgeTest, LinkToDirectoryIsReplacedByARealDirectory) {
  make_dir("target");
  write_file("target/keep", "x");
  // Here the store path itself is the link. remove_tree unlinks a link without entering it, so
  // target/keep survives and a new directory takes the link's place.
  make_link(path("target"), "store");
  const auto result = run_purge(config_for(path("store")));
  ASSERT_TRUE(result) << result.error().render_to_string();
  EXPECT_TRUE(empty_directory("store"));
  EXPECT_TRUE(present("target/keep"));
}

TEST_F(PurgeTest, RemovalAndRecreationFailuresNameTheStorePath) {
  write_file("file", "x");
  make_link("nowhere", "dangling");
  struct Case {
    const char* name;
    std::string config_text;
    std::string want;
  };
  // The three cases stop at different steps. A plain file fails the removal, since the top is
  // opened as a directory only. The dangling link gets past that step untouched and then blocks
  // the creation. The expected NUL is built with std::string(1, '\0') because a C string literal
  // would be cut off at it.
  const Case cases[] = {
      {"file at the store path", "lancedb_path = '" + path("file") + "'\n",
       "impossible de supprimer " + path("file") +
           "\n\nCaused by:\n    Not a directory (os error 20)"},
      {"dangling link", "lancedb_path = '" + path("dangling") + "'\n",
       "impossible de recreer " + path("dangling") +
           "\n\nCaused by:\n    File exists (os error 17)"},
      {"nul in the store path",
       "lancedb_path = \"" + path("nul") + "\\u0000x\"\n",
       "impossible de recreer " + path("nul") + std::string(1, '\0') +
           "x\n\nCaused by:\n    file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_text(write_file("config.toml", c.config_text)), c.want);
  }
  EXPECT_TRUE(present("file"));
  EXPECT_TRUE(present("dangling"));
  // Had the path been cut at its NUL, a directory called nul would have been created.
  EXPECT_FALSE(present("nul"));
}

using testing_support::Outcome;
using testing_support::Stream;

// Runs purge_main in a child, in `directory`, with exactly these argument
// strings (none at all when `args` is empty); its standard error is
// captured and its standard output goes to `out`.
Outcome run_main(const std::vector<std::string>& args,
                 const std::string& directory, Stream out = Stream::kCapture) {
  // argv needs writable characters, so the arguments are copied. The pointers taken below stay
  // valid because strings is not changed afterwards.
  std::vector<std::string> strings = args;
  std::vector<char*> argv;
  for (std::string& arg : strings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The child ignores SIGPIPE so that writing to a pipe without a reader returns EPIPE to
  // purge_main instead of killing the process before it can report. With empty args, argc is 0 and
  // argv[0] is the null terminator.
  return testing_support::run_function(
      {Stream::kInherit, out, Stream::kCapture}, [&] {
        (void)signal(SIGPIPE, SIG_IGN);
        // 91 differs from the statuses the tests expect, 0, 1 and 101, so a failed chdir cannot
        // pass for a result of purge_main.
        if (chdir(directory.c_str()) != 0) return 91;
        return purge_main(static_cast<int>(args.size()), argv.data());
      });
}

TEST_F(PurgeTest, SuccessLineGoesToStandardOutput) {
  const std::string config = config_for(path("store"));
  const Outcome result = run_main({"quorin-purge", config}, root_);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Base purgee: " + path("store") + "\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(PurgeTest, OnlyTheFirstArgumentIsExamined) {
  const std::string config = config_for(path("store"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // C0 AF is an overlong form of "/" and ED A0 80 encodes the surrogate U+D800; UTF-8 forbids
  // both. The last case shows that the program name is checked as well, while the 0xFF after the
  // configuration path does no harm.
  const Case cases[] = {
      {"later arguments ignored", {"quorin-purge", config, "\xFF", "x"}, 0},
      {"path not utf-8", {"quorin-purge", config + "\xFF"}, 101},
      {"path overlong", {"quorin-purge", "\xC0\xAF"}, 101},
      {"path surrogate", {"quorin-purge", "\xED\xA0\x80"}, 101},
      {"program name not utf-8", {"quorin\xFE", config}, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome result = run_main(c.args, root_);
    EXPECT_EQ(result.status, c.status);
    if (c.status == 101) {
      EXPECT_EQ(result.out, "");
      // rfind from position 0 is a prefix test. The prefix is the same when argv[0] is something
      // else, as in the last case.
      EXPECT_EQ(result.err.rfind("quorin-purge: ", 0), 0u) << result.err;
      // The first newline must be the last byte, so the message is exactly one line. On empty
      // output both sides would be npos and agree; the prefix check above rules that out.
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
  }
}

TEST_F(PurgeTest, DefaultConfigurationPathIsReadFromTheWorkingDirectory) {
  // An argument count of 1 and one of 0 must both fall back to the default path. This loop has to
  // run before the file is written below, since it expects the file to be missing.
  for (const auto& args :
       {std::vector<std::string>{"quorin-purge"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(args.size());
    const Outcome missing = run_main(args, root_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "Error: impossible de lire le fichier de configuration: "
              "config_quorin.toml\n\nCaused by:\n"
              "    No such file or directory (os error 2)\n");
  }
  write_file("config_quorin.toml", "lancedb_path = '" + path("store") + "'\n");
  const Outcome present_config = run_main({}, root_);
  EXPECT_EQ(present_config.status, 0);
  EXPECT_EQ(present_config.out, "Base purgee: " + path("store") + "\n");
}

TEST_F(PurgeTest, FailedSuccessLineIsAnAbnormalStopAfterThePurge) {
  const std::string config = config_for(path("store"));
  struct Case {
    const char* name;
    Stream setup;
    int status;
    std::string err;
  };
  // A closed standard output counts as success, whereas a write that fails with an error ends in
  // 101.
  const Case cases[] = {
      {"closed", Stream::kClosed, 0, ""},
      {"reader gone", Stream::kPipeWithoutReader, 101,
       "quorin-purge: failed printing to stdout: Broken pipe (os error 32)\n"},
      {"device full", Stream::kDevFull, 101,
       "quorin-purge: failed printing to stdout: No space left on device (os "
       "error 28)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mkdir(path("store").c_str(), 0755);  // the previous round re-created it
    // The leftover file makes the final emptiness check meaningful: the store is purged even when
    // the success line cannot be printed.
    write_file("store/old", "x");
    const Outcome result = run_main({"quorin-purge", config}, root_, c.setup);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(empty_directory("store"));
  }
}

}  // namespace
}  // namespace quorin
