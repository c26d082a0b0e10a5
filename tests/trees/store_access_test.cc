// SPDX-License-Identifier: Apache-2.0
// Who may use the store after the purge: a store that stood comes back with
// its owner, group, mode and ACLs, so the service that owns it can write
// again and nobody else gains access; a run that may not give the owner back
// keeps the store its own and never opens it wider than it was; a store made
// where there was none, or in place of a link, is the run's, 0777 less the
// mask, and the link's target keeps what it had.

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/access.h"

namespace quorin::trees {
namespace {

using testing_support::Access;
using testing_support::access_of;
using testing_support::keeps_acls;

// Ids the cases give away; none needs an account on the machine. The ACL
// cases grant 4242 and groups from 4245 on.
constexpr gid_t kStoreGroup = 4243;  // the stores' group, not nobody's
constexpr uid_t kOtherOwner = 4244;  // owns stores nobody may empty

std::string setfacl_program() {
  for (const char* path : {"/usr/bin/setfacl", "/bin/setfacl"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

class StoreAccessTest : public TreeTest {
 protected:
  // Why ACLs cannot be set on this machine, or "" when they can.
  std::string acls_missing() const {
    if (setfacl_program().empty()) return "setfacl is not installed";
    if (!keeps_acls(tmp_.path())) return "this file system keeps no ACLs";
    return "";
  }

  // Adds the entries of `spec` (setfacl -m syntax, "d:" for the default
  // ACL) to `path`.
  void set_acl(const std::string& path, const std::string& spec) const {
    Invocation run;
    run.program = setfacl_program();
    run.args = {"-m", spec, "--", path};
    run.env = base_environment();
    const Outcome r = run_tool(run);
    ASSERT_TRUE(r.exited && r.status == 0) << "setfacl " << spec << ": " << r;
  }

  // A store with something of each kind in it, every entry `owner`'s.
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

  void expect_purged(const Outcome& r, const std::string& store) const {
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "Base purgee: " + store + "\n") << r;
    EXPECT_EQ(r.err, "") << r;
    EXPECT_TRUE(is_real_dir(store)) << store;
    EXPECT_EQ(list_dir(store), std::vector<std::string>{}) << store;
  }

  std::string holder_ = at("holder");
  std::string store_ = at("holder/store");
};

// Run as root, so the owner can always be given back: every store comes
// back exactly, whatever the mask of the run.
struct AccessCase {
  const char* name;
  mode_t mode;
  mode_t umask;
  // setfacl -m entries for the store and for its holder; the holder's are
  // set once the store stands, so the old store inherits none of them.
  const char* store_acl;
  const char* holder_acl;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

const AccessCase kAccessCases[] = {
    {"private_0700", 0700, 022, nullptr, nullptr},
    {"group_0750", 0750, 077, nullptr, nullptr},
    {"setgid_group_2770", 02770, 022, nullptr, nullptr},
    {"sticky_world_1777", 01777, 022, nullptr, nullptr},
    // What a deployment grants its service group and a named user, for the
    // store and for everything the service makes in it.
    {"acl_named_user", 02770, 027,
     "u:4242:rwx,g:4245:r-x,d:u:4242:rwx,d:g:4243:rwx,d:o::---", nullptr},
    // The new store inherits its holder's default ACL; the old one had none,
    // so the new one has none either.
    {"holder_default_acl", 0750, 022, nullptr, "d:u:4242:rwx,d:g:4246:r-x"},
    // The old store's access ACL replaces the inherited one, and the
    // inherited default ACL goes.
    {"acl_under_holder_default_acl", 0750, 022, "u:4242:r-x", "d:u:4247:rwx"},
};

class StoreAccessTableTest : public StoreAccessTest,
                             public ::testing::WithParamInterface<AccessCase> {
};

TEST_P(StoreAccessTableTest, StoreComesBackExactly) {
  const AccessCase& c = GetParam();
  if (!running_as_root()) GTEST_SKIP() << "giving a store away needs root";
  if (c.store_acl != nullptr || c.holder_acl != nullptr) {
    if (const std::string why = acls_missing(); !why.empty())
      GTEST_SKIP() << why;
  }
  make_dir(holder_);
  build_store(c.mode, nobody_uid(), kStoreGroup, nobody_uid());
  if (c.store_acl != nullptr) set_acl(store_, c.store_acl);
  if (c.holder_acl != nullptr) set_acl(holder_, c.holder_acl);
  ASSERT_FALSE(HasFailure());
  const std::optional<Access> before = access_of(store_);
  ASSERT_TRUE(before);
  // The case is what it says, or it would prove nothing.
  ASSERT_EQ(before->owner, nobody_uid());
  ASSERT_EQ(before->group, kStoreGroup);
  ASSERT_EQ(before->mode, c.mode);
  ASSERT_EQ(before->access_acl.has_value(), c.store_acl != nullptr);
  ASSERT_EQ(before->default_acl.has_value(),
            c.store_acl != nullptr &&
                std::string(c.store_acl).find("d:") != std::string::npos);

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
  // setfacl -m entries for the store; "%" stands for nobody's uid.
  const char* store_acl;
  mode_t narrowed;  // the mode of a store not given back
};

void PrintTo(const UnprivilegedCase& c, std::ostream* os) { *os << c.name; }

const UnprivilegedCase kUnprivilegedCases[] = {
    {"owner_private_0700", true, true, 0700, 022, nullptr, 0},
    {"owner_setgid_acl_2770", true, true, 02770, 077,
     "u:4242:rwx,d:u:4242:rwx,d:g:4243:r-x", 0},
    // Setgid goes with the group that is not given back.
    {"group_member_2770", false, true, 02770, 022, nullptr, 0750},
    // The sticky bit stays: without it, everyone could delete everyone's
    // files in a store open to all.
    {"world_writable_sticky_1777", false, false, 01777, 027, nullptr, 01750},
    {"granted_by_acl_0770", false, false, 0770, 022,
     "u:%:rwx,d:u:%:rwx,d:u:4242:rwx", 0750},
};

class UnprivilegedRunTest
    : public StoreAccessTest,
      public ::testing::WithParamInterface<UnprivilegedCase> {};

TEST_P(UnprivilegedRunTest, StoreIsKeptOrNarrowed) {
  const UnprivilegedCase& c = GetParam();
  if (!running_as_root()) GTEST_SKIP() << "switching users needs root";
  if (c.store_acl != nullptr) {
    if (const std::string why = acls_missing(); !why.empty())
      GTEST_SKIP() << why;
  }
  // nobody may reach the config and remove and make entries in the holder.
  ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  make_dir(holder_);
  ASSERT_EQ(::chown(holder_.c_str(), nobody_uid(), nobody_gid()), 0);
  const uid_t owner = c.owned_by_run ? nobody_uid() : kOtherOwner;
  const gid_t group = c.group_of_run ? nobody_gid() : kStoreGroup;
  build_store(c.mode, owner, group, nobody_uid());
  if (c.store_acl != nullptr) {
    std::string spec = c.store_acl;
    for (auto at = spec.find('%'); at != std::string::npos; at = spec.find('%'))
      spec.replace(at, 1, std::to_string(nobody_uid()));
    set_acl(store_, spec);
  }
  ASSERT_FALSE(HasFailure());
  const std::optional<Access> before = access_of(store_);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->mode, c.mode);
  ASSERT_EQ(before->access_acl.has_value(), c.store_acl != nullptr);

  Invocation run;
  run.as_nobody = true;
  run.umask = c.umask;
  Outcome r = purge(write_config(store_), run);
  expect_purged(r, store_);
  if (c.owned_by_run) {
    EXPECT_EQ(access_of(store_), before);
  } else {
    EXPECT_EQ(access_of(store_), (Access{nobody_uid(), nobody_gid(), c.narrowed,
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
  const bool with_acl = acls_missing().empty();
  if (with_acl) set_acl(target, "u:4242:r-x,d:u:4242:rwx");
  make_symlink(target, store_);
  ASSERT_FALSE(HasFailure());
  const std::optional<Access> target_before = access_of(target);
  ASSERT_TRUE(target_before);
  ASSERT_EQ(target_before->access_acl.has_value(), with_acl);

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
