// SPDX-License-Identifier: Apache-2.0
// A run that may not give the store its owner back keeps the new store its
// own and narrows its mode. The new directory is made under a holder whose
// default ACL it inherits; that ACL names users the old store never let
// in, and the narrowed mode does not keep them out: its group bits become
// the ACL's mask, so a named user gets them. The new store must carry no
// ACL at all.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace quorin::trees {
namespace {

constexpr uint32_t kNamedUser = 4242;

// The kernel's raw POSIX ACL value: a version word, then entries of tag,
// permission bits and id, sorted by tag and id.
std::string acl_value(uint32_t named_user) {
  struct Entry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
  };
  constexpr uint32_t kNoId = 0xffffffffU;
  const Entry entries[] = {{0x01, 7, kNoId},       // the owner
                           {0x02, 7, named_user},  // a named user
                           {0x04, 5, kNoId},       // the owning group
                           {0x10, 7, kNoId},       // the mask
                           {0x20, 5, kNoId}};      // others
  const uint32_t version = 2;
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& e : entries) {
    value.append(reinterpret_cast<const char*>(&e.tag), sizeof e.tag);
    value.append(reinterpret_cast<const char*>(&e.perm), sizeof e.perm);
    value.append(reinterpret_cast<const char*>(&e.id), sizeof e.id);
  }
  return value;
}

bool has_xattr(const std::string& path, const char* name) {
  return ::lgetxattr(path.c_str(), name, nullptr, 0) >= 0 ||
         errno != ENODATA;
}

class NarrowedStoreAclTest : public TreeTest {};

TEST_F(NarrowedStoreAclTest, InheritsNoAclFromItsHolder) {
  if (!running_as_root()) {
    GTEST_SKIP() << "needs root to give the store and its holder away";
  }
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  // The holder is the running user's, so it may replace the store in it;
  // the store is root's, in the running user's group, so it may empty it
  // but not give it back.
  const std::string holder = at("holder");
  const std::string store = holder + "/store";
  make_dir(holder, 0755);
  ASSERT_EQ(::chown(holder.c_str(), nobody_uid(), nobody_gid()), 0);
  const std::string inherited = acl_value(kNamedUser);
  if (::setxattr(holder.c_str(), "system.posix_acl_default", inherited.data(),
                 inherited.size(), 0) != 0) {
    ASSERT_EQ(errno, EOPNOTSUPP) << std::strerror(errno);
    GTEST_SKIP() << "this file system keeps no ACLs";
  }
  make_dir(store, 0770);
  // What the holder gave the old store is taken away: it had none.
  ASSERT_EQ(::removexattr(store.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::removexattr(store.c_str(), "system.posix_acl_default"), 0);
  ASSERT_EQ(::chown(store.c_str(), 0, nobody_gid()), 0);
  ASSERT_EQ(::chmod(store.c_str(), 0770), 0);
  write_file(store + "/part-0.lance", "rows");
  ASSERT_EQ(::chown((store + "/part-0.lance").c_str(), 0, nobody_gid()), 0);

  Invocation run;
  run.as_nobody = true;
  run.umask = 022;
  const std::string config = write_config(store);
  ASSERT_EQ(::chmod(config.c_str(), 0644), 0);
  const Outcome r = purge(config, run);

  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out, "Base purgee: " + store + "\n") << r;
  EXPECT_EQ(list_dir(store), std::vector<std::string>{});
  const auto st = lstat_of(store);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->st_uid, nobody_uid());
  EXPECT_EQ(st->st_mode & 07777, 0750U);
  EXPECT_FALSE(has_xattr(store, "system.posix_acl_access"))
      << "a user the old store kept out may read the new one";
  EXPECT_FALSE(has_xattr(store, "system.posix_acl_default"))
      << "what the service writes would be open to a user the old store "
         "kept out";
}

}  // namespace
}  // namespace quorin::trees
