// SPDX-License-Identifier: Apache-2.0
#include "app/live_count.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "app/remove_tree.h"
#include "support/child_process.h"
#include "support/fd.h"
#include "support/temp_tree_test.h"

namespace {

// How this binary's writes to standard error go: all through, or the
// first one cut to `cut_at` bytes and every later one failing with EIO,
// as a terminal that takes the start of a draw and then goes away.
struct WritePlan {
  bool cutting = false;
  std::size_t cut_at = 0;
  int writes = 0;
};
// Set only in the child processes the cases run in.
WritePlan write_plan;

}  // namespace

// The live count writes through the C library's write(2), and a definition
// in the executable comes before the library's: this one lets a case cut
// a draw short at any byte, which no real terminal does on demand.
extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  if (fd == STDERR_FILENO && write_plan.cutting) {
    if (write_plan.writes++ > 0) {
      errno = EIO;
      return -1;
    }
    size = std::min(size, write_plan.cut_at);
  }
  return static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
}

namespace quorin {
namespace {

using testing_support::Fd;
using testing_support::Outcome;
using testing_support::Stream;

struct LineCase {
  const char* name;
  std::string path;
  std::uint64_t removed;
  int columns;
  std::string want;  // between the carriage return and the erase
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

class LiveCountLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(LiveCountLineTest, DrawsOneLineThatFits) {
  const LineCase& c = GetParam();
  const std::string line = live_count_line(c.path, c.removed, c.columns);
  if (c.want.empty()) {
    EXPECT_EQ(line, "");
    return;
  }
  EXPECT_EQ(line, "\r" + c.want + "\x1b[K");
}

const std::string k200 = "/" + std::string(199, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, LiveCountLineTest,
    testing::Values(
        LineCase{"Plain", "/srv/db", 1234567, 80,
                 "suppression de /srv/db: 1234567 entrees"},
        LineCase{"AccentsKept", "/srv/donn\xc3\xa9\x65s", 2048, 80,
                 "suppression de /srv/donn\xc3\xa9\x65s: 2048 entrees"},
        // A name cannot move the cursor or talk to the terminal.
        LineCase{"ControlsShownAsQuestionMarks", "/srv/a\nb\x1b[2J\r\x7f\t",
                 2048, 80, "suppression de /srv/a?b?[2J???: 2048 entrees"},
        LineCase{"EightBitControlShownAsQuestionMark", "/srv/\xc2\x9b\x31m",
                 2048, 80, "suppression de /srv/?1m: 2048 entrees"},
        LineCase{"StrayByteShownAsQuestionMark", "/srv/\xff\xc3", 2048, 80,
                 "suppression de /srv/??: 2048 entrees"},
        // What is not well-formed UTF-8 never reaches the terminal: an
        // overlong form, a surrogate, a code point past U+10FFFF.
        LineCase{"IllFormedSequencesShownByteByByte",
                 "/srv/\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", 2048, 80,
                 "suppression de /srv/?????????: 2048 entrees"},
        // 15 + 7 + 2 + 4 + 8 = 36 columns: fits in 37, not in 36.
        LineCase{"FillsAllButTheLastColumn", "/srv/db", 2048, 37,
                 "suppression de /srv/db: 2048 entrees"},
        LineCase{"OneColumnShortLosesItsStart", "/srv/db", 2048, 36,
                 "suppression de .../db: 2048 entrees"},
        LineCase{"LongPathKeepsItsEnd", k200 + "/store", 4096, 60,
                 "suppression de ..." + std::string(21, 'a') +
                     "/store: 4096 entrees"},
        // Counted one column each, the three characters would fit in 34.
        LineCase{"WideCharactersCountTwice",
                 "/\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93", 2048, 35,
                 "suppression de ...\xe5\xba\x93: 2048 entrees"},
        // Three columns for the path's end take one wide character, not
        // one and a half.
        LineCase{"WideCharacterNotCutInHalf",
                 "/\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93", 2048, 36,
                 "suppression de ...\xe5\xba\x93: 2048 entrees"},
        // Only the end of a path of megabytes is looked at.
        LineCase{"HugePathKeepsItsEnd",
                 "/" + std::string(4'000'000, 'a') + "/\xe5\xba\x93tail", 4096,
                 40, "suppression de .../\xe5\xba\x93tail: 4096 entrees"},
        // The last 160 bytes looked at begin inside a character; it is
        // not shown in part.
        LineCase{"LookedAtEndStartsInsideACharacter",
                 "/" + repeated("\xe5\xba\x93", 100'000), 2048, 41,
                 "suppression de ..." + repeated("\xe5\xba\x93", 4) +
                     ": 2048 entrees"},
        LineCase{"TooNarrowForAnyPathIsCut", "/srv/db", 2048, 20,
                 "suppression de ...:"},
        LineCase{"NoRoomAtAll", "/srv/db", 2048, 1, ""}),
    [](const testing::TestParamInfo<LineCase>& param) {
      return std::string(param.param.name);
    });

class LiveCountTreeTest : public testing_support::TempTreeTest {};

// Every entry the walk takes away is counted once, the store included.
TEST_F(LiveCountTreeTest, CountsEveryRemovedEntry) {
  make_dir("store");
  make_dir("store/a");
  make_dir("store/a/b");
  make_dir("store/a/b/empty");
  make_file("store/a/b/file");
  make_file("store/file");
  make_link("nowhere", "store/a/dangling");
  ASSERT_EQ(mkfifo(path("store/a/fifo").c_str(), 0644), 0);
  for (int i = 0; i < 3000; ++i) make_file("store/a/" + std::to_string(i));

  struct stat own = {};
  ASSERT_EQ(lstat(path("store").c_str(), &own), 0);
  LiveCount count;
  ASSERT_TRUE(remove_tree(path("store"), own, &count));
  EXPECT_EQ(count.removed(), 4u + 4u + 3000u);
  EXPECT_FALSE(present("store"));
}

// A pseudo-terminal 80 columns wide whose other end the test reads: the
// child of each case draws on it as on a user's screen.
class Terminal {
 public:
  Terminal() {
    int master = -1;
    int slave = -1;
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) == 0) {
      master_ = Fd(master);
      slave_ = Fd(slave);
    }
  }
  [[nodiscard]] bool open() const { return master_.valid() && slave_.valid(); }
  [[nodiscard]] int slave() const { return slave_.get(); }

  // Everything the terminal received, once no process holds it any more.
  std::string received() {
    slave_.reset();
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(master_.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  Fd master_;
  Fd slave_;
};

// In the child: standard error on the terminal, a TERM that can redraw, and
// a count of "/srv/db" taken past its quiet period and its first check, so
// it draws once. `shown` runs while the count may still be on the screen.
template <class WhileShown>
int show_count_on(int terminal, WhileShown shown) {
  if (::dup2(terminal, STDERR_FILENO) != STDERR_FILENO) return 90;
  if (::setenv("TERM", "xterm", 1) != 0) return 91;
  LiveCount count("/srv/db");
  std::this_thread::sleep_for(std::chrono::nanoseconds(kQuietPeriodNs) +
                              std::chrono::milliseconds(50));
  for (std::uint64_t i = 0; i < kEntriesPerCheck; ++i) count.count_removed();
  return shown();
}

const std::string kFirstDraw = live_count_line("/srv/db", kEntriesPerCheck, 80);

// A draw is on the screen from its first byte: cut short, and the rest of
// it failing, it is erased all the same when the count ends.
TEST(LiveCountScreenTest, FirstDrawCutShortIsErased) {
  ASSERT_GT(kFirstDraw.size(), 10u);
  struct Cut {
    const char* name;
    std::size_t bytes;
  };
  const Cut cuts[] = {
      {"only the carriage return", 1},
      {"inside the text", 10},
      {"inside the erase to the end of the line", kFirstDraw.size() - 1},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    Terminal terminal;
    ASSERT_TRUE(terminal.open());
    const Outcome outcome = testing_support::run_function(
        {Stream::kDevNull, Stream::kCapture, Stream::kCapture}, [&] {
          // Nothing else writes to standard error before the draw.
          write_plan = {true, cut.bytes, 0};
          return show_count_on(terminal.slave(), [&] {
            if (write_plan.writes != 2) return 96;
            write_plan.cutting = false;
            return 0;
          });
        });
    // The draw took two writes, the cut one and the failed one; the erase,
    // when the count ends, goes through.
    EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome;
    EXPECT_EQ(terminal.received(),
              kFirstDraw.substr(0, cut.bytes) + std::string(kLiveCountErase));
  }
}

// A signal that ends the run while the line is on the screen erases it,
// and the process still dies of that signal; a signal that the process
// started with ignored stays ignored, and when the count ends every signal
// has its own action back.
TEST(LiveCountScreenTest, EndingSignalsEraseTheLineAndStillKill) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    Terminal terminal;
    ASSERT_TRUE(terminal.open());
    const Outcome outcome = testing_support::run_function(
        {Stream::kDevNull, Stream::kCapture, Stream::kCapture}, [&] {
          return show_count_on(terminal.slave(), [&] {
            return raise(signal_number) == 0 ? 92 : 93;
          });
        });
    EXPECT_FALSE(outcome.exited) << outcome;
    EXPECT_EQ(outcome.signal, signal_number) << outcome;
    EXPECT_EQ(terminal.received(), kFirstDraw + std::string(kLiveCountErase));
  }
}

extern "C" void own_handler(int /*signal_number*/) {}

TEST(LiveCountScreenTest, SignalActionsAreBackWhenTheCountEnds) {
  Terminal terminal;
  ASSERT_TRUE(terminal.open());
  const auto handler_of = [](int signal_number) {
    struct sigaction action = {};
    (void)sigaction(signal_number, nullptr, &action);
    return action.sa_handler;
  };
  const Outcome outcome = testing_support::run_function(
      {Stream::kDevNull, Stream::kCapture, Stream::kCapture}, [&] {
        if (signal(SIGTERM, own_handler) == SIG_ERR) return 94;
        if (signal(SIGHUP, SIG_IGN) == SIG_ERR) return 95;
        const int shown = show_count_on(terminal.slave(), [&] {
          // Caught while the count may draw, the ignored one aside.
          if (handler_of(SIGINT) == SIG_DFL) return 1;
          if (handler_of(SIGTERM) == own_handler) return 2;
          if (handler_of(SIGHUP) != SIG_IGN) return 3;
          return 0;
        });
        if (shown != 0) return shown;
        if (handler_of(SIGINT) != SIG_DFL) return 4;
        if (handler_of(SIGTERM) != own_handler) return 5;
        if (handler_of(SIGHUP) != SIG_IGN) return 6;
        // With nothing caught any more, the ignored signal is harmless.
        return raise(SIGHUP) == 0 ? 0 : 7;
      });
  EXPECT_TRUE(outcome.exited) << outcome;
  EXPECT_EQ(outcome.status, 0) << outcome;
  EXPECT_EQ(terminal.received(), kFirstDraw + std::string(kLiveCountErase));
}

}  // namespace
}  // namespace quorin
