// SPDX-License-Identifier: Apache-2.0
#include "base/word_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace quorin {
namespace {

// Each test of the scan against the rule it stands for, byte by byte. The
// text is cut from a longer buffer at every offset and size around the
// block's width and its tails, a stop is planted at every position and
// plain bytes that a careless mask would mark (0x1F/0x20, 0x7E/0x80, the
// byte before and after the one sought) fill the rest.
struct ScanCase {
  const char* name;
  char stop;   // the byte planted
  char plain;  // a neighbour the scan must pass
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

std::size_t scan_with(const ScanCase& c, const char* data, std::size_t pos,
                      std::size_t size) {
  const std::string_view name = c.name;
  if (name.starts_with("equal")) {
    const char stop = c.stop;
    return words::find(
        data, pos, size,
        [stop](words::Block block) { return words::equal(block, stop); },
        [stop](unsigned char byte) {
          return byte == static_cast<unsigned char>(stop);
        });
  }
  if (name.starts_with("control")) {
    return words::find(
        data, pos, size,
        [](words::Block block) { return words::control(block); },
        [](unsigned char byte) { return byte < 0x20 || byte == 0x7F; });
  }
  return words::find(
      data, pos, size,
      [](words::Block block) { return words::non_ascii(block); },
      [](unsigned char byte) { return byte >= 0x80; });
}

class WordScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(WordScanTest, FindsTheFirstStopAtEveryOffsetAndSize) {
  const ScanCase& c = GetParam();
  constexpr std::size_t kRoom = 48;
  for (std::size_t begin = 0; begin < 4; ++begin) {
    for (std::size_t size = 0; size + begin <= kRoom; ++size) {
      for (std::size_t planted = 0; planted <= size; ++planted) {
        // The stop lies past the text when `planted == size`: the scan
        // must not see it.
        std::string buffer(kRoom + 1, c.plain);
        buffer[begin + planted] = c.stop;
        const char* const data = buffer.data() + begin;
        for (std::size_t pos = 0; pos <= size; ++pos) {
          const std::size_t want = planted >= pos ? planted : size;
          ASSERT_EQ(scan_with(c, data, pos, size), std::min(want, size))
              << "begin " << begin << " size " << size << " planted "
              << planted << " pos " << pos;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tests, WordScanTest,
    ::testing::Values(ScanCase{"equal_quote", '"', '#'},
                      ScanCase{"equal_quote_next_to_bang", '"', '!'},
                      ScanCase{"equal_high_byte", '\xFF', '\xFE'},
                      ScanCase{"control_unit_separator", '\x1F', ' '},
                      ScanCase{"control_nul", '\0', '\x80'},
                      ScanCase{"control_delete", '\x7F', '~'},
                      ScanCase{"control_delete_by_high", '\x7F', '\x80'},
                      ScanCase{"non_ascii_lowest", '\x80', '\x7F'},
                      ScanCase{"non_ascii_highest", '\xFF', 'a'}),
    [](const ::testing::TestParamInfo<ScanCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace quorin
