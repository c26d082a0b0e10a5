// SPDX-License-Identifier: Apache-2.0
#include "app/read_text.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "config/purge_config.h"
#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::TempTreeTest;

// Checks the configuration file reader against real files, FIFOs, pipes and devices, comparing the
// text, the over-limit mark, the error wording and, for a pipe, the capacity left behind. Inputs
// are created under the fixture's temporary tree or taken from /proc and /dev, then read by path
// as the purge does. Streams need a second process: a forked child writes and leaves through its
// exit status, while the parent reads first and reaps it afterwards.
class ReadTextTest : public TempTreeTest {};

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

TEST_F(ReadTextTest, ReadsTheWholeTextByteForByte) {
  std::string large(300000, 'a');
  // In a text of one repeated byte, pieces put back in the wrong place would still compare equal;
  // the scattered line breaks make a shift show.
  for (std::size_t i = 0; i < large.size(); i += 7919) large[i] = '\n';
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"byte order mark kept", "\xEF\xBB\xBFlancedb_path = '/srv/db'\r\n"},
      {"multi-byte text", "cl\xC3\xA9 = '\xF0\x9F\x98\x80'\n"},
      {"larger than one read", large},
      // Around the room of the first read, which alone has no size to go by.
      {"one byte short of the first room", large.substr(0, 4095)},
      {"exactly the first room", large.substr(0, 4096)},
      {"one byte over the first room", large.substr(0, 4097)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = read_text_file(write_file("config.toml", c.bytes), kNoLimit);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_FALSE(text->over_limit);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both 300,000-byte texts.
    EXPECT_TRUE(text->text == c.bytes);
  }
}

TEST_F(ReadTextTest, FileWithoutAKnownSizeIsReadToTheEnd) {
  // procfs reports this as a regular file of size 0, so the reader reserves room for a single byte
  // and has to keep doubling, although fstat gave it a size.
  const auto text = read_text_file("/proc/self/status", kNoLimit);
  ASSERT_TRUE(text);
  EXPECT_NE(text->text.find("Name:"), std::string::npos);
}

// A pipe gives no size, so the text grows read by read; the writer sends
// it in pieces of odd lengths, so reads end anywhere in the room.
TEST_F(ReadTextTest, StreamWithoutASizeIsReadWholeAsItGrows) {
  std::string sent(100000, 'b');
  for (std::size_t i = 0; i < sent.size(); i += 13) sent[i] = '\n';
  const std::string fifo = path("stream.toml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    std::size_t at = 0;
    // Pieces run 1, 998, 1995 and so on; fourteen of them make 90,741 bytes, and the fifteenth is
    // cut from 13,959 to the 9,259 still missing.
    for (std::size_t piece = 1; fd != -1 && at < sent.size(); piece += 997) {
      const std::size_t length = std::min(piece, sent.size() - at);
      if (write(fd, sent.data() + at, length) !=
          static_cast<ssize_t>(length)) {
        _exit(1);
      }
      at += length;
    }
    // _exit ends the child without running destructors or exit handlers copied from the parent,
    // and keeps it from going on through the test as a second copy.
    _exit(fd == -1 ? 2 : 0);
  }
  // Must come before waitpid: the child's open waits for a reader, so waiting for its exit first
  // would never return.
  const auto text = read_text_file(fifo, kNoLimit);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_TRUE(text->text == sent);
}

TEST_F(ReadTextTest, FailuresCarryTheirText) {
  mkdir(path("dir").c_str(), 0755);
  // E9 opens a three-byte UTF-8 sequence, but a quote follows it; below, C0 AF is a two-byte
  // spelling of '/', which UTF-8 forbids.
  write_file("latin1.toml", "lancedb_path = '/caf\xE9'\n");
  write_file("overlong.toml", "a = '\xC0\xAF'\n");
  struct Case {
    const char* name;
    std::string path;
    const char* want;
  };
  // A directory opens read-only without complaint, so its error comes from the first read. The NUL
  // is added through std::string(1, '\0') because a literal would end there; past the path check,
  // c_str() would name the existing "dir".
  const Case cases[] = {
      {"missing", path("missing.toml"),
       "No such file or directory (os error 2)"},
      {"empty path", "", "No such file or directory (os error 2)"},
      {"directory", path("dir"), "Is a directory (os error 21)"},
      {"latin-1", path("latin1.toml"), "stream did not contain valid UTF-8"},
      {"overlong", path("overlong.toml"), "stream did not contain valid UTF-8"},
      {"nul in path", path("dir") + std::string(1, '\0'),
       "file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = read_text_file(c.path, kNoLimit);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), c.want);
  }
}

// Whatever the kind of file, no more than the limit is ever held: a file
// that says its size is refused on it, a stream once it goes past.
TEST_F(ReadTextTest, TextsPastTheLimitAreRefusedWithoutBeingHeld) {
  constexpr std::size_t kLimit = 5000;
  const std::string at_limit(kLimit, 'a');
  write_file("at_limit.toml", at_limit);
  write_file("over_limit.toml", at_limit + "a");
  const std::string sparse = path("sparse.toml");
  {
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_NE(fd, -1);
    // ftruncate sets the size without writing data, so the size check can be tried at almost no
    // disk cost.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxConfigSize) + 1), 0);
    close(fd);
  }
  struct Case {
    const char* name;
    std::string path;
    std::size_t limit;
    bool over;
  };
  // With a limit of 0 the empty file goes straight to the one-byte probe, which finds the end.
  // /dev/zero under 5000 fills 4096 bytes, grows to 5000 rather than 8192, and is refused when the
  // probe gets a byte.
  const Case cases[] = {
      {"regular file at the limit", path("at_limit.toml"), kLimit, false},
      {"regular file one byte over", path("over_limit.toml"), kLimit, true},
      {"empty file, no room at all", write_file("empty.toml", ""), 0, false},
      {"one byte, no room at all", path("over_limit.toml"), 0, true},
      {"endless stream", "/dev/zero", kLimit, true},
      {"stream under a limit below the first room", "/dev/zero", 3, true},
      // Refused on its size: reading it would take 4 GiB of zeros.
      {"sparse file just over the reader's limit", sparse,
       kMaxConfigSize, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = read_text_file(c.path, c.limit);
    // Passing the limit is a marked result, not an error, so the refused cases succeed here too.
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(text->over_limit, c.over);
    EXPECT_EQ(text->text.size(),
              c.over ? 0 : std::min(c.limit, at_limit.size()));
  }
}

// A pipe gives no size: the text is held to the limit as it comes.
TEST_F(ReadTextTest, StreamIsHeldToTheLimit) {
  constexpr std::size_t kLimit = 20000;
  // At 19,999 bytes the end is found with one byte of room left; at 20,000 the probe finds it; at
  // 20,001 the probe gets a byte and the text is dropped.
  for (const std::size_t sent_size : {kLimit - 1, kLimit, kLimit + 1}) {
    SCOPED_TRACE(sent_size);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const pid_t writer = fork();
    ASSERT_NE(writer, -1);
    if (writer == 0) {
      // Leaves the parent as the only reader, so a blocked write ends once the parent closes its
      // side.
      close(pipe_ends[0]);
      const std::string sent(sent_size, 'c');
      const bool whole = write(pipe_ends[1], sent.data(), sent.size()) ==
                         static_cast<ssize_t>(sent.size());
      _exit(whole ? 0 : 1);
    }
    // A pipe reports its end only when no write descriptor is left open; with this one kept, the
    // read below would never finish.
    close(pipe_ends[1]);
    // Opening the /proc link gives the reader a descriptor of its own on the same pipe, which it
    // closes itself; pipe_ends[0] stays the test's to close.
    const auto text = read_text_file(
        "/proc/self/fd/" + std::to_string(pipe_ends[0]), kLimit);
    close(pipe_ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(text->over_limit, sent_size > kLimit);
    EXPECT_EQ(text->text.size(), sent_size > kLimit ? 0 : sent_size);
    // Room goes 4096, 8192, 16,384, then exactly 20,000; a plain reserve could round that last
    // step up to 32,768.
    EXPECT_LE(text->text.capacity(), kLimit);
  }
}

}  // namespace
}  // namespace quorin
