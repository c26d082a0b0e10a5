// SPDX-License-Identifier: Apache-2.0
#include "app/live_count.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "app/remove_tree.h"
#include "support/temp_tree_test.h"

namespace quorin {
namespace {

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

}  // namespace
}  // namespace quorin
