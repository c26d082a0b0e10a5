// SPDX-License-Identifier: Apache-2.0
// Who may use the store after the purge: a store that stood comes back with
// its owner, group, mode and ACLs, so the service that owns it can write
// again and nobody else gains access; a run that may not give the owner back
// keeps the store its own and never opens it wider than it was; a store made
// where there was none, or in place of a link, is the run's, 0777 less the
// mask, and the link's target keeps what it had.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "support/access.h"

namespace quorin::trees {
namespace {

using testing_support::Access;
using testing_support::access_of;
using testing_support::acl_from_text;
using testing_support::kAccessAclName;
using testing_support::kDefaultAclName;
using testing_support::keeps_acls;
using testing_support::set_acl;

// Ids the cases give away; none needs an account on the machine. The ACL
// cases grant 4242 and groups from 4245 on.
constexpr gid_t kStoreGroup = 4243;  // the stores' group, not nobody's
constexpr uid_t kOtherOwner = 4244;  // owns stores nobody may empty

class StoreAccessTest : public TreeTest {
 protected:
  void SetUp() override { acls_ = keeps_acls(tmp_.path()); }

  // Gives `path` the ACL written in `text`, where this file system keeps
  // ACLs; on one that keeps none, the case runs without, which is what
  // such a store has: nothing to copy.
  void give_acl(const std::string& path, const char* name,
                const char* text) const {
    if (text == nullptr || !acls_) return;
    const int error = set_acl(path, name, acl_from_text(text));
    ASSERT_EQ(error, 0) << name << " " << text << ": " << std::strerror(error);
  }

  // A store with files and a folder in it, owned by `entries_owner`.
  void build_store(mode_t mode, uid_t owner, gid_t group,
                   uid_t entries_owner) const {
    make_dir(store_, mode);
    write_file(store_ + "/data.lance", "rows");
    make_dir(store_ + "/_versions");
    write_file(store_ + "/_versions/1.manifest", "v1");
    for (const char* rel : {"data.lance", "_versions", "_versions/1.manifest"})
      ASSERT_EQ(::lchown((store_ + "/" + rel).c_str(), entries_owner, group),
                0);
    ASSERT_EQ(::chown(store_.c_str(), owner, group), 0);
    // After the change of owner, which may clear setgid.
    ASSERT_EQ(::chmod(store_.c_str(), mode), 0);
  }

  bool acls_ = false;  // whether the file system under the test keeps ACLs
  std::string holder_ = at("holder");
  std::string store_ = at("holder/store");
};

// Run as root, so the owner can always be given back: every store comes
// back exactly, whatever the mask of the run.
struct AccessCase {
  const char* name;
  mode_t mode;
  mode_t umask;
  // The store's ACLs, and the default ACL of its holder, which is set once
  // the store stands, so the old store inherits none of it; nullptr for
  // none.
  const char* access_acl;
  const char* default_acl;
  const char* holder_default_acl;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

const AccessCase kAccessCases[] = {
    {"private_0700", 0700, 022, nullptr, nullptr, nullptr},
    {"group_0750", 0750, 077, nullptr, nullptr, nullptr},
    {"setgid_group_2770", 02770, 022, nullptr, nullptr, nullptr},
    {"sticky_world_1777", 01777, 022, nullptr, nullptr, nullptr},
    // What a deployment grants its service group and a named user, for the
    // store and for everything the service makes in it.
    {"acl_named_user", 02770, 027,
     "u::rwx,u:4242:rwx,g::rwx,g:4245:r-x,m::rwx,o::---",
     "u::rwx,u:4242:rwx,g::rwx,g:4243:rwx,m::rwx,o::---", nullptr},
    {"default_acl_only", 02750, 022, nullptr,
     "u::rwx,g::r-x,g:4243:rwx,m::rwx,o::---", nullptr},
    // The new store inherits its holder's default ACL; the old one had none,
    // so the new one has none either.
    {"holder_default_acl", 0750, 022, nullptr, nullptr,
     "u::rwx,u:4242:rwx,g::r-x,g:4246:r-x,m::rwx,o::r-x"},
    // The old store's access ACL replaces the inherited one, and the
    // inherited default ACL goes.
    {"acl_under_holder_default_acl", 0750, 022,
     "u::rwx,u:4242:r-x,g::r-x,m::r-x,o::---", nullptr,
     "u::rwx,u:4247:rwx,g::r-x,m::rwx,o::---"},
};

class StoreAccessTableTest : public StoreAccessTest,
                             public ::testing::WithParamInterface<AccessCase> {
};

TEST_P(StoreAccessTableTest, StoreComesBackExactly) {
  const AccessCase& c = GetParam();
  if (!running_as_root()) GTEST_SKIP() << "giving a store away needs root";
  make_dir(holder_);
  build_store(c.mode, nobody_uid(), kStoreGroup, nobody_uid());
  give_acl(store_, kAccessAclName, c.access_acl);
  give_acl(store_, kDefaultAclName, c.default_acl);
  give_acl(holder_, kDefaultAclName, c.holder_default_acl);
  ASSERT_FALSE(HasFailure());
  const std::optional<Access> before = access_of(store_);
  ASSERT_TRUE(before);
  // The case is what it says, or it would prove nothing.
  ASSERT_EQ(before->owner, nobody_uid());
  ASSERT_EQ(before->group, kStoreGroup);
  ASSERT_EQ(before->mode, c.mode);
  ASSERT_EQ(before->access_acl.has_value(), acls_ && c.access_acl != nullptr);
  ASSERT_EQ(before->default_acl.has_value(), acls_ && c.default_acl != nullptr);

  Invocation run;
  run.umask = c.umask;
  Outcome r = purge(write_config(store_), run);
  expect_purged(r, store_);
  EXPECT_EQ(access_of(store_), before);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreAccessTableTest,
                         ::testing::ValuesIn(kAccessCases),
                         [](const auto& param) { return param.param.name; });

// Run by nobody. The store's owner gets it back as it was; a user who may
// empty the store but not give it back gets it as the run's own, with the
// bits that both the old mode and 0777 less the mask allow, and no ACL.
struct UnprivilegedCase {
  const char* name;
  bool owned_by_run;  // the store is nobody's; otherwise kOtherOwner's
  bool group_of_run;  // the store's group is nobody's; otherwise kStoreGroup
  mode_t mode;
  mode_t umask;
  // The store's ACLs, nullptr for none; "%" stands for nobody's uid.
  const char* access_acl;
  const char* default_acl;
  mode_t narrowed;  // the mode of a store not given back
};

void PrintTo(const UnprivilegedCase& c, std::ostream* os) { *os << c.name; }

const UnprivilegedCase kUnprivilegedCases[] = {
    {"owner_private_0700", true, true, 0700, 022, nullptr, nullptr, 0},
    {"owner_setgid_acl_2770", true, true, 02770, 077,
     "u::rwx,u:4242:rwx,g::rwx,m::rwx,o::---",
     "u::rwx,u:4242:rwx,g::rwx,g:4243:r-x,m::rwx,o::---", 0},
    // Setgid goes with the group that is not given back.
    {"group_member_2770", false, true, 02770, 022, nullptr, nullptr, 0750},
    // The sticky bit stays: without it, everyone could delete everyone's
    // files in a store open to all.
    {"world_writable_sticky_1777", false, false, 01777, 027, nullptr, nullptr,
     01750},
    {"granted_by_acl_0770", false, false, 0770, 022,
     "u::rwx,u:%:rwx,g::rwx,m::rwx,o::---",
     "u::rwx,u:%:rwx,u:4242:rwx,g::rwx,m::rwx,o::---", 0750},
};

class UnprivilegedRunTest
    : public StoreAccessTest,
      public ::testing::WithParamInterface<UnprivilegedCase> {};

// The text with nobody's uid in place of each "%".
std::string naming_nobody(const char* text) {
  std::string named = text;
  for (auto at = named.find('%'); at != std::string::npos; at = named.find('%'))
    named.replace(at, 1, std::to_string(nobody_uid()));
  return named;
}

TEST_P(UnprivilegedRunTest, StoreIsKeptOrNarrowed) {
  const UnprivilegedCase& c = GetParam();
  if (!running_as_root()) GTEST_SKIP() << "switching users needs root";
  // nobody may reach the config and remove and make entries in the holder.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  make_dir(holder_);
  ASSERT_EQ(::chown(holder_.c_str(), nobody_uid(), nobody_gid()), 0);
  const uid_t owner = c.owned_by_run ? nobody_uid() : kOtherOwner;
  const gid_t group = c.group_of_run ? nobody_gid() : kStoreGroup;
  // Where no ACL can grant nobody the store of another, the store is
  // granted to all instead, which nobody may empty as well.
  const bool to_all = !acls_ && c.access_acl != nullptr &&
                      std::strchr(c.access_acl, '%') != nullptr;
  const mode_t mode = to_all ? c.mode | 0007 : c.mode;
  const mode_t narrowed = to_all ? c.narrowed | (0007 & ~c.umask) : c.narrowed;
  build_store(mode, owner, group, nobody_uid());
  for (const auto& [name, text] : {std::pair{kAccessAclName, c.access_acl},
                                   std::pair{kDefaultAclName, c.default_acl}}) {
    if (text != nullptr) give_acl(store_, name, naming_nobody(text).c_str());
  }
  ASSERT_FALSE(HasFailure());
  const std::optional<Access> before = access_of(store_);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->mode, mode);
  ASSERT_EQ(before->access_acl.has_value(), acls_ && c.access_acl != nullptr);

  Invocation run;
  run.as_nobody = true;
  run.umask = c.umask;
  Outcome r = purge(write_config(store_), run);
  expect_purged(r, store_);
  if (c.owned_by_run) {
    EXPECT_EQ(access_of(store_), before);
  } else {
    EXPECT_EQ(access_of(store_), (Access{nobody_uid(), nobody_gid(), narrowed,
                                         std::nullopt, std::nullopt}));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, UnprivilegedRunTest,
                         ::testing::ValuesIn(kUnprivilegedCases),
                         [](const auto& param) { return param.param.name; });

// A store path that is a link lends nothing of its target: the link makes
// way for a directory of the run's, 0777 less the mask, and the target
// keeps its owner, mode, ACLs and entries.
TEST_F(StoreAccessTest, LinkedStoreIsTheRunsAndItsTargetKeepsItsOwn) {
  if (!running_as_root()) GTEST_SKIP() << "giving a directory away needs root";
  make_dir(holder_);
  const std::string target = at("target");
  make_dir(target, 02750);
  write_file(target + "/keep", "kept");
  ASSERT_EQ(::chown(target.c_str(), nobody_uid(), kStoreGroup), 0);
  ASSERT_EQ(::chmod(target.c_str(), 02750), 0);
  give_acl(target, kAccessAclName, "u::rwx,u:4242:r-x,g::r-x,m::r-x,o::---");
  give_acl(target, kDefaultAclName, "u::rwx,u:4242:rwx,g::r-x,m::rwx,o::---");
  make_symlink(target, store_);
  ASSERT_FALSE(HasFailure());
  const std::optional<Access> target_before = access_of(target);
  ASSERT_TRUE(target_before);
  ASSERT_EQ(target_before->default_acl.has_value(), acls_);

  Invocation run;
  run.umask = 027;
  Outcome r = purge(write_config(store_), run);
  expect_purged(r, store_);
  EXPECT_EQ(access_of(store_), (Access{::geteuid(), ::getegid(), 0750,
                                       std::nullopt, std::nullopt}));
  EXPECT_EQ(access_of(target), target_before);
  EXPECT_EQ(list_dir(target), std::vector<std::string>{"keep"});
  EXPECT_EQ(read_file(target + "/keep"), "kept");
}

// Where nothing stood, there is nothing to copy: the store and the ancestor
// made for it are the run's, 0777 less the mask.
TEST_F(StoreAccessTest, AbsentStoreIsTheRunsWithMaskedMode) {
  const std::string store = at("holder/made/store");
  make_dir(holder_);
  Invocation run;
  run.umask = 027;
  Outcome r = purge(write_config(store), run);
  expect_purged(r, store);
  const Access made{::geteuid(), ::getegid(), 0750, std::nullopt, std::nullopt};
  EXPECT_EQ(access_of(store), made);
  EXPECT_EQ(access_of(at("holder/made")), made);
}

}  // namespace
}  // namespace quorin::trees
