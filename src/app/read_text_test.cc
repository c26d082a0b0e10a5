#include "app/read_text.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "app/temp_tree_testing.h"
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace quorin {
namespace {

using testing_support::TempTreeTest;

class ReadTextTest : public TempTreeTest {};

TEST_F(ReadTextTest, ReadsTheWholeTextByteForByte) {
  std::string large(300000, 'a');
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
    const auto text = read_text_file(write_file("config.toml", c.bytes));
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_TRUE(*text == c.bytes);
  }
}

TEST_F(ReadTextTest, FileWithoutAKnownSizeIsReadToTheEnd) {
  const auto text = read_text_file("/proc/self/status");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Name:"), std::string::npos);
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
    for (std::size_t piece = 1; fd != -1 && at < sent.size(); piece += 997) {
      const std::size_t length = std::min(piece, sent.size() - at);
      if (write(fd, sent.data() + at, length) !=
          static_cast<ssize_t>(length)) {
        _exit(1);
      }
      at += length;
    }
    _exit(fd == -1 ? 2 : 0);
  }
  const auto text = read_text_file(fifo);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_TRUE(*text == sent);
}

TEST_F(ReadTextTest, FailuresCarryTheirText) {
  mkdir(path("dir").c_str(), 0755);
  write_file("latin1.toml", "lancedb_path = '/caf\xE9'\n");
  write_file("overlong.toml", "a = '\xC0\xAF'\n");
  struct Case {
    const char* name;
    std::string path;
    const char* want;
  };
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
    const auto text = read_text_file(c.path);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), c.want);
  }
}

TEST_F(ReadTextTest, PathExistsFollowsLinksAndNeverFails) {
  write_file("file", "x");
  make_dir("dir");
  make_link(path("file"), "to_file");
  make_link("nowhere", "dangling");
  make_link(path("loop"), "loop");
  struct Case {
    const char* name;
    std::string path;
    bool want;
  };
  const Case cases[] = {
      {"file", path("file"), true},
      {"directory", path("dir"), true},
      {"link to file", path("to_file"), true},
      {"dangling link", path("dangling"), false},
      {"link loop", path("loop"), false},
      {"missing", path("missing"), false},
      {"file as ancestor", path("file/x"), false},
      {"empty", "", false},
      {"name too long", path(std::string(300, 'n')), false},
      {"nul in path", path("dir") + std::string(1, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_exists(c.path), c.want);
  }
}

}  // namespace
}  // namespace quorin
