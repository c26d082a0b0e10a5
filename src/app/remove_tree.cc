// SPDX-License-Identifier: Apache-2.0
#include "app/remove_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/live_count.h"
#include "app/open_directory.h"
#include "app/path_text.h"
#include "app/store_attributes.h"
#include "base/eintr.h"

namespace quorin {
namespace {

// Directory listings go into one shared buffer, used as a stack: a level
// that descends into a sub-directory keeps the entries it has not taken yet
// where they are, and the child lists into the space above them. So no entry
// is listed twice, a wide folder of sub-directories costs one listing, and no
// level holds a buffer of its own. Only the pages actually written count
// towards the resident size: a wide folder costs one read's worth, a deep
// chain of single directories next to nothing.
//
// The buffer starts small, so that emptying a small store takes a heap block
// rather than a mapping of its own, and doubles when a level finds too little
// room above its ancestors' entries, up to kBufferSize. When the entries kept
// below the deepest level fill even that, they are all given up and each
// such level lists again from the position saved when it descended. What is
// given up had been listed once, and it takes kept entries filling the
// buffer to give anything up again, so listing again at most doubles the
// work.
constexpr std::size_t kFirstBufferSize = 32 * 1024;
constexpr std::size_t kBufferSize = 256 * 1024;
// A level whose listing fills its reads may grow the buffer this far, to
// list its files in batches of up to half of it and unlink each batch in
// inode order. On journalled ext4 the batch's size is the gain: a million
// files in one folder took 44 s unsorted, 34 s in 2 MiB batches, 24 s in
// 8 MiB batches (about 260,000 names) and 22 s sorted whole.
constexpr std::size_t kWideBufferSize = 16 * 1024 * 1024;
// One getdents64 call asks for at most this much.
constexpr std::size_t kReadSize = 32 * 1024;
// A level lists only when at least this much room is left above the entries
// its ancestors keep; it is well above the largest entry the kernel returns
// (19 bytes of header, a 255-byte name and its NUL, rounded up to 8).
constexpr std::size_t kMinRead = 4 * 1024;
// A read that comes back with less than this much room left unused found
// more entries than it could take: the directory is wide.
constexpr std::size_t kFullRead = kReadSize - kMinRead;

// The layout of struct linux_dirent64, read field by field because its name
// is a flexible array member.
constexpr std::size_t kOffsetOfIno = 0;
constexpr std::size_t kOffsetOfOff = 8;
constexpr std::size_t kOffsetOfReclen = 16;
constexpr std::size_t kOffsetOfType = 18;
constexpr std::size_t kOffsetOfName = 19;

// The kernel pads every record to a multiple of 8 so that its 64-bit fields
// stay aligned; a level's listing starts on such an offset above the
// entries its ancestors keep, so its records are laid out as in a listing
// of its own.
std::size_t align_up(std::size_t offset) {
  return (offset + 7) & ~std::size_t{7};
}

// 0, or the error number of the failed unlinkat.
int unlink_at(int parent, const char* name, int flags) {
  const int result =
      retry_on_eintr([&] { return unlinkat(parent, name, flags); });
  return result == 0 ? 0 : errno;
}

// One directory on the way down.
struct Level {
  int fd;
  std::string name;  // its name in the parent; unused for the top
  // Listed entries not taken yet: buffer[next, end). New listings go to base.
  std::size_t base;
  std::size_t next;
  std::size_t end;
  // The listing position just after the entry being descended into.
  off_t resume_at = 0;
  // The entries not taken yet were given up to make room for a deeper
  // level; the listing goes on from resume_at.
  bool dropped = false;
  // The listing was moved to a saved position. Some file systems count such
  // positions in entries, which shift as entries go, so before the
  // directory itself is removed it is listed once more from its start.
  bool repositioned = false;
  // A listing of this directory once filled its read. Its files are then
  // listed in larger batches and unlinked in inode order: ext4 keeps
  // inodes in tables by number, so neighbours in a batch share table
  // blocks, and a journal has far fewer of them to write.
  bool wide = false;
};

class TreeWalk {
 public:
  TreeWalk(std::string top_path, LiveCount* live_count)
      : top_path_(std::move(top_path)), live_count_(live_count) {}
  ~TreeWalk() {
    for (const Level& level : levels_) close(level.fd);
  }
  TreeWalk(const TreeWalk&) = delete;
  TreeWalk& operator=(const TreeWalk&) = delete;

  // Empties and removes the directory open on `top_fd`; owns the
  // descriptor from here on.
  [[nodiscard]] int run(int top_fd);

 private:
  [[nodiscard]] int list_more(Level& level);
  [[nodiscard]] int unlink_files_by_inode(Level& level);
  [[nodiscard]] int finish_level();
  [[nodiscard]] int take_entry(std::size_t at);
  void drop_ancestors();
  [[nodiscard]] int counted(int error) {
    if (error == 0 && live_count_ != nullptr) live_count_->count_removed();
    return error;
  }

  std::string top_path_;
  LiveCount* live_count_;  // may be null
  std::vector<Level> levels_;
  std::unique_ptr<char[]> buffer_{new char[kFirstBufferSize]};
  std::size_t capacity_ = kFirstBufferSize;
  // Offsets of a wide level's files in the buffer, sorted by inode number;
  // bounded by what one batch of the buffer holds.
  std::vector<std::uint32_t> by_inode_;
};

int TreeWalk::run(int top_fd) {
  levels_.push_back(Level{top_fd, std::string(), 0, 0, 0});
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.next == level.end) {
      if (const int error = list_more(level); error != 0) {
        // A directory that another process removed while it was open lists
        // as ENOENT: it vanished, like an entry gone before it was opened.
        // Its removal by name then finds nothing, which counts as removed.
        if (error != ENOENT || levels_.size() == 1) return error;
        if (const int gone = finish_level(); gone != 0) return gone;
        continue;
      }
      if (level.next != level.end) continue;
      if (level.repositioned) {
        if (lseek(level.fd, 0, SEEK_SET) == -1) return errno;
        level.repositioned = false;
        continue;
      }
      if (const int error = finish_level(); error != 0) return error;
      continue;
    }
    const std::size_t at = level.next;
    std::uint16_t length = 0;
    std::memcpy(&length, buffer_.get() + at + kOffsetOfReclen, sizeof length);
    level.next += length;
    if (const int error = take_entry(at); error != 0) return error;
  }
  return 0;
}

int TreeWalk::list_more(Level& level) {
  if (level.dropped) {
    if (lseek(level.fd, level.resume_at, SEEK_SET) == -1) return errno;
    level.dropped = false;
    level.repositioned = true;
  }
  const std::size_t limit = level.wide ? kWideBufferSize : kBufferSize;
  while ((capacity_ - level.base < kMinRead || level.wide) &&
         capacity_ < limit) {
    // Only what lies below this level is still wanted.
    const std::size_t grown = std::min(capacity_ * 2, limit);
    std::unique_ptr<char[]> larger(new char[grown]);
    std::memcpy(larger.get(), buffer_.get(), level.base);
    buffer_ = std::move(larger);
    capacity_ = grown;
  }
  if (capacity_ - level.base < kMinRead) {
    drop_ancestors();
    level.base = 0;
  }
  // A wide level fills half the room above its ancestors' entries, so that
  // the sub-directories it keeps after its files are gone leave room for
  // the levels below. A batch that held files only leaves nothing to take,
  // which is not the end of the listing: the next batch is read at once.
  const std::size_t room = capacity_ - level.base;
  const std::size_t batch = std::max(std::min(kReadSize, room), room / 2);
  for (;;) {
    level.next = level.end = level.base;
    bool listed_all = false;
    for (;;) {
      const std::size_t count =
          std::min(kReadSize, level.base + batch - level.end);
      const long got = retry_on_eintr([&] {
        return syscall(SYS_getdents64, level.fd, buffer_.get() + level.end,
                       count);
      });
      if (got < 0) return errno;
      level.end += static_cast<std::size_t>(got);
      listed_all = got == 0;
      if (listed_all) break;
      if (static_cast<std::size_t>(got) > kFullRead) level.wide = true;
      if (!level.wide || level.base + batch - level.end < kMinRead) break;
    }
    if (!level.wide) return 0;
    if (const int error = unlink_files_by_inode(level); error != 0) {
      return error;
    }
    if (level.next != level.end || listed_all) return 0;
  }
}

// Unlinks the batch's entries that are neither directories nor of unknown
// type in inode order, then packs the rest, in listing order, at the
// batch's start. Those are taken one by one as in any level, so
// sub-directories are still emptied depth first, and the saved listing
// positions keep their meaning: every file listed before a sub-directory is
// gone by the time the walk descends into it.
int TreeWalk::unlink_files_by_inode(Level& level) {
  const char* const buffer = buffer_.get();
  const auto type_at = [buffer](std::size_t at) {
    return static_cast<unsigned char>(buffer[at + kOffsetOfType]);
  };
  const auto length_at = [buffer](std::size_t at) {
    std::uint16_t length = 0;
    std::memcpy(&length, buffer + at + kOffsetOfReclen, sizeof length);
    return std::size_t{length};
  };
  const auto inode_at = [buffer](std::uint32_t at) {
    std::uint64_t inode = 0;
    std::memcpy(&inode, buffer + at + kOffsetOfIno, sizeof inode);
    return inode;
  };
  by_inode_.clear();
  for (std::size_t at = level.base; at < level.end; at += length_at(at)) {
    if (type_at(at) != DT_DIR && type_at(at) != DT_UNKNOWN) {
      by_inode_.push_back(static_cast<std::uint32_t>(at));
    }
  }
  std::sort(by_inode_.begin(), by_inode_.end(),
            [&](std::uint32_t a, std::uint32_t b) {
              return inode_at(a) < inode_at(b);
            });
  const int parent = level.fd;
  for (const std::uint32_t at : by_inode_) {
    const int error =
        counted(unlink_at(parent, buffer + at + kOffsetOfName, 0));
    if (error != 0 && error != ENOENT) return error;
  }
  // Records only move down, over files already unlinked.
  std::size_t kept = level.base;
  for (std::size_t at = level.base; at < level.end;) {
    const std::size_t length = length_at(at);
    if (type_at(at) == DT_DIR || type_at(at) == DT_UNKNOWN) {
      if (kept != at) std::memmove(buffer_.get() + kept, buffer + at, length);
      kept += length;
    }
    at += length;
  }
  level.next = level.base;
  level.end = kept;
  return 0;
}

// Every level below the deepest gives up the entries it has not taken; each
// will list them again from its saved position.
void TreeWalk::drop_ancestors() {
  for (std::size_t i = 0; i + 1 < levels_.size(); ++i) {
    Level& level = levels_[i];
    if (level.next != level.end) level.dropped = true;
    level.base = level.next = level.end = 0;
  }
}

// The deepest directory is empty: close it and remove it from its parent.
// One that vanished meanwhile counts as removed.
int TreeWalk::finish_level() {
  Level& level = levels_.back();
  close(level.fd);
  const std::string name = std::move(level.name);
  levels_.pop_back();
  const int error =
      counted(levels_.empty()
                  ? unlink_at(AT_FDCWD, top_path_.c_str(), AT_REMOVEDIR)
                  : unlink_at(levels_.back().fd, name.c_str(), AT_REMOVEDIR));
  return error == ENOENT ? 0 : error;
}

int TreeWalk::take_entry(std::size_t at) {
  const char* entry = buffer_.get() + at;
  const char* name = entry + kOffsetOfName;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
  const auto type = static_cast<unsigned char>(entry[kOffsetOfType]);
  Level& parent = levels_.back();
  if (type != DT_DIR && type != DT_UNKNOWN) {
    const int error = counted(unlink_at(parent.fd, name, 0));
    return error == ENOENT ? 0 : error;
  }
  const int child = open_directory(parent.fd, name, FinalLink::kRefuse);
  if (child == -1) {
    const int error = errno;
    if (error == ENOTDIR || error == ELOOP) {
      const int unlinked = counted(unlink_at(parent.fd, name, 0));
      return unlinked == ENOENT ? 0 : unlinked;
    }
    return error == ENOENT ? 0 : error;
  }
  std::int64_t position = 0;
  std::memcpy(&position, entry + kOffsetOfOff, sizeof position);
  parent.resume_at = static_cast<off_t>(position);
  const std::size_t base =
      parent.next != parent.end ? align_up(parent.end) : parent.base;
  // The name is copied before push_back may move the levels (and with them
  // `parent`); the buffer itself does not move.
  std::string child_name = name;
  levels_.push_back(Level{child, std::move(child_name), base, base, base});
  return 0;
}

}  // namespace

expected<void, SystemError> remove_tree(const std::string& path,
                                        const struct stat& own_status,
                                        LiveCount* live_count,
                                        std::optional<StoreAttributes>* kept) {
  if (auto checked = check_path_text(path); !checked) return checked;
  if (S_ISLNK(own_status.st_mode)) {
    if (const int error = unlink_at(AT_FDCWD, path.c_str(), 0); error != 0) {
      return unexpected(SystemError::from_errno(error));
    }
    return {};
  }
  // With a trailing slash or a final "." the status query above resolves a
  // final link, and the walk would empty the link's target before its own
  // removal failed (ENOTDIR or EINVAL). That end is certain, so the failure
  // comes first, with nothing touched.
  if (const std::string_view named = final_component_of(path);
      named.size() != path.size()) {
    struct stat final_component = {};
    if (lstat(std::string(named).c_str(), &final_component) == 0 &&
        S_ISLNK(final_component.st_mode)) {
      return unexpected(SystemError::from_errno(ENOTDIR));
    }
  }
  // The top is never unlinked as a file: a file, device, pipe or socket at
  // the store path stays, and the removal fails with ENOTDIR.
  // Allocates first, so no descriptor can leak.
  TreeWalk walk(path, live_count);
  const int top = open_directory(AT_FDCWD, path.c_str(), FinalLink::kRefuse);
  if (top == -1) return unexpected(SystemError::from_errno(errno));
  // Taken from the directory this walk empties, before anything in it
  // goes: what the new store is given is what this one had. The walk owns
  // the descriptor only once it runs, so until then a guard closes it, on
  // a failed read and on memory running out alike.
  if (kept != nullptr) {
    struct CloseUnlessRun {
      int fd;
      ~CloseUnlessRun() {
        if (fd != -1) close(fd);
      }
    } guard{top};
    auto attributes = read_store_attributes(top);
    if (!attributes) return unexpected(std::move(attributes).error());
    *kept = std::move(*attributes);
    guard.fd = -1;
  }
  if (const int error = walk.run(top); error != 0) {
    return unexpected(SystemError::from_errno(error));
  }
  return {};
}

}  // namespace quorin
