// SPDX-License-Identifier: Apache-2.0
#include "app/store_attributes.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "support/access.h"
#include "support/fd.h"
#include "support/temp_tree_test.h"

namespace quorin {
namespace {

using testing_support::access_of;
using testing_support::acl_from_text;
using testing_support::acl_of;
using testing_support::Fd;
using testing_support::kAccessAclName;
using testing_support::kDefaultAclName;
using testing_support::set_acl;
using testing_support::TempTreeTest;

// The read starts with room for 256 bytes: 4 of header and 31 entries of 8.
constexpr std::size_t kFirstRoom = 256;

// A whole ACL with `named` named users, each granted r-x, beside the owner,
// group, mask and other entries.
std::string acl_with_named_users(int named) {
  std::string text = "u::rwx,g::r-x,m::rwx,o::---";
  for (int i = 0; i < named; ++i)
    text += ",u:" + std::to_string(20000 + i) + ":r-x";
  return acl_from_text(text);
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
    if (const int error = set_acl(old_dir, kAccessAclName, access);
        error != 0) {
      if (error == EOPNOTSUPP) GTEST_SKIP() << "this file system keeps no ACLs";
      FAIL() << "setxattr: " << std::strerror(error);
    }
    ASSERT_EQ(set_acl(old_dir, kDefaultAclName, inherited), 0);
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
