// SPDX-License-Identifier: Apache-2.0
#include "app/store_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "support/access.h"
#include "support/fd.h"
#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::access_of;
using testing_support::acl_of;
using testing_support::Fd;
using testing_support::kAccessAclName;
using testing_support::kDefaultAclName;
using testing_support::TempTreeTest;

// The read starts with room for 256 bytes: 4 of header and 31 entries of 8.
constexpr std::size_t kFirstRoom = 256;

// An ACL in the kernel's encoding with `named` named users, each granted
// r-x, beside the owner, group, mask and other entries.
std::string acl_with_named_users(int named) {
  std::string raw;
  const auto put = [&raw](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
      raw += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  const auto entry = [&put](std::uint16_t tag, std::uint16_t perm,
                            std::uint32_t id) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  };
  constexpr std::uint32_t kNoId = 0xffffffff;
  put(2, 4);
  entry(0x01, 7, kNoId);
  for (int i = 0; i < named; ++i)
    entry(0x02, 5, 20000 + static_cast<std::uint32_t>(i));
  entry(0x04, 5, kNoId);
  entry(0x10, 7, kNoId);
  entry(0x20, 0, kNoId);
  return raw;
}

class StoreAttributesTest : public TempTreeTest {};

// An ACL larger than the first read's room is measured and read again, and
// comes back whole; one that just fits is read at once. Either way the new
// directory ends up with the old one's bytes.
TEST_F(StoreAttributesTest, AclsOfAnySizeComeBackByteForByte) {
  struct Case {
    int access_named;
    int default_named;
  };
  // 27 named users make 252 bytes, 28 make 260.
  const Case cases[] = {{27, 28}, {28, 27}, {200, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.access_named) + " and " +
                 std::to_string(c.default_named) + " named users");
    const std::string old_dir = path("old" + std::to_string(c.access_named));
    const std::string new_dir = path("new" + std::to_string(c.access_named));
    ASSERT_EQ(mkdir(old_dir.c_str(), 0750), 0);
    ASSERT_EQ(mkdir(new_dir.c_str(), 0755), 0);
    const std::string access = acl_with_named_users(c.access_named);
    const std::string inherited = acl_with_named_users(c.default_named);
    if (setxattr(old_dir.c_str(), kAccessAclName, access.data(), access.size(),
                 0) != 0) {
      if (errno == EOPNOTSUPP) GTEST_SKIP() << "this file system keeps no ACLs";
      FAIL() << "setxattr: " << std::strerror(errno);
    }
    ASSERT_EQ(setxattr(old_dir.c_str(), kDefaultAclName, inherited.data(),
                       inherited.size(), 0),
              0)
        << std::strerror(errno);
    // As the kernel hands them out.
    const auto old_access = acl_of(old_dir, kAccessAclName);
    const auto old_default = acl_of(old_dir, kDefaultAclName);
    ASSERT_TRUE(old_access && old_default);
    ASSERT_EQ(old_access->size() > kFirstRoom, c.access_named > 27);
    ASSERT_EQ(old_default->size() > kFirstRoom, c.default_named > 27);

    const Fd fd(open(old_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    auto read = read_store_attributes(fd.get());
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->access_acl, old_access);
    EXPECT_EQ(read->default_acl, old_default);

    const auto restored = restore_store_attributes(new_dir, *read);
    ASSERT_TRUE(restored) << restored.error().text();
    EXPECT_EQ(access_of(new_dir), access_of(old_dir));
  }
}

}  // namespace
}  // namespace quorin
