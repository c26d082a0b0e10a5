// SPDX-License-Identifier: Apache-2.0
#include "toml/tree/key_hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "toml/tree/document.h"

namespace quorin {
namespace {

TEST(KeyHash, ShortKeysThatShareBytesHashApart) {
  // Keys of up to 16 bytes are read as two overlapping words; the length
  // and the order of the words must still count. With a 64-bit hash a
  // collision among these would be a fault, not bad luck.
  const std::vector<std::string> keys = {
      "", std::string(1, '\0'), std::string(2, '\0'), "a",
      std::string("a\0", 2), "aa", "aaa", "aaaa", "aaaaa", "aaaaaaa",
      "aaaaaaaa", "aaaaaaaaa", "abcdefgh12345678", "12345678abcdefgh",
      "abcd1234", "1234abcd", "abcdefghijklmnop", "abcdefghijklmnoq",
      "bbcdefghijklmnop", "abcdefghijklmnopq", "xbc", "axc", "abx"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      EXPECT_NE(KeyHash{}(keys[i]), KeyHash{}(keys[j]))
          << '"' << keys[i] << "\" and \"" << keys[j] << '"';
    }
  }
  // Every key of every length up to 24 is found among its neighbours.
  Document document;
  Table& table = *document.root().table();
  std::vector<std::string> all;
  for (std::size_t length = 0; length <= 24; ++length) {
    for (char last : {'x', 'y', '\0'}) {
      std::string key(length, 'k');
      if (length > 0) key.back() = last;
      if (length > 2) key[length / 2] = last;
      all.push_back(key);
    }
  }
  std::size_t added = 0;
  for (const std::string& key : all) {
    added += table.find_or_add(key, Span{}, document.arena()).added ? 1 : 0;
  }
  for (const std::string& key : all) EXPECT_NE(table.find(key, document.arena()), nullptr);
  EXPECT_EQ(table.entries().size(), added);
}

}  // namespace
}  // namespace quorin
