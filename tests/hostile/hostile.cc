// SPDX-License-Identifier: Apache-2.0
#include "hostile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace quorin::hostile {
namespace {

// A bound on the remover's steps, far above any tree these cases build, so
// that a remover that loses its way fails instead of spinning.
constexpr std::size_t kMaxRemovalSteps = 50'000'000;

// The names in the directory open on `fd`, without "." and ".."; the
// descriptor's own position is left alone.
bool names_in(int fd, std::vector<std::string>* names) {
  Fd copy(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!copy.valid()) return false;
  DIR* dir = ::fdopendir(copy.get());
  if (dir == nullptr) return false;
  copy.release();
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  ::closedir(dir);
  return true;
}

// The arguments of a traced call, "3, \"name\", 0": split at the commas
// outside quotes, a quoted name unquoted (the cases use plain names, so
// only \\ and \" need undoing).
std::vector<std::string> traced_args(std::string_view text) {
  std::vector<std::string> args(1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      args.back() += text[++i];
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      args.emplace_back();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    } else {
      args.back() += c;
    }
  }
  return args;
}

}  // namespace

std::string find_strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

Outcome traced_run(trees::Invocation run, const std::string& strace,
                   const std::string& calls, const std::string& trace_file,
                   std::vector<TracedCall>* traced) {
  if (run.env.empty()) run.env = trees::base_environment();
  // LeakSanitizer cannot work under ptrace and fails the run at its exit;
  // the untraced cases look for leaks.
  bool asan_options = false;
  for (std::string& variable : run.env) {
    if (variable.starts_with("ASAN_OPTIONS=")) {
      variable += ":detect_leaks=0";
      asan_options = true;
    }
  }
  if (!asan_options) run.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<std::string> args = {
      "-qq", "-s",       "4096",          "-e", "trace=" + calls,
      "-o",  trace_file, trees::kPurgeBin};
  args.insert(args.end(), run.args.begin(), run.args.end());
  run.args = std::move(args);
  run.program = strace;
  Outcome outcome = trees::run_tool(run);
  std::ifstream in(trace_file);
  for (std::string line; std::getline(in, line);) {
    // name(args)   = result, with nothing before the name: one process.
    const std::size_t open = line.find('(');
    const std::size_t equals = line.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos) continue;
    const std::size_t close = line.rfind(')', equals);
    if (close == std::string::npos || close < open) continue;
    TracedCall call;
    call.name = line.substr(0, open);
    call.args =
        traced_args(std::string_view(line).substr(open + 1, close - open - 1));
    call.result = std::strtoll(line.c_str() + equals + 3, nullptr, 10);
    traced->push_back(std::move(call));
  }
  return outcome;
}

Fd open_dir(const std::string& path) {
  return open_dir_at(AT_FDCWD, path.c_str());
}

Fd open_dir_at(int parent, const char* name) {
  return Fd(
      ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Snapshot snapshot(const std::string& dir) {
  Snapshot snap;
  for (const std::string& rel : trees::list_tree(dir)) {
    const std::string path = dir + "/" + rel;
    const auto st = trees::lstat_of(path);
    const mode_t type = st ? st->st_mode & S_IFMT : 0;
    // Only regular files are read: opening a FIFO would block.
    if (type == S_IFREG) {
      snap[rel] = "file: " + trees::read_file(path);
    } else if (type == S_IFLNK) {
      snap[rel] = "link -> " + trees::read_link(path);
    } else {
      snap[rel] = "type " + std::to_string(type);
    }
  }
  return snap;
}

void plant_canaries(const std::string& dir, int count) {
  trees::make_dir(dir + "/keep");
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    trees::write_file(dir + "/canary-" + n, "alive " + n + "\n");
    trees::write_file(dir + "/keep/canary-" + n, "deep " + n + "\n");
  }
}

std::size_t build_chain(int parent, const char* name, std::size_t depth,
                        std::size_t file_every) {
  Fd current(::fcntl(parent, F_DUPFD_CLOEXEC, 0));
  std::size_t made = 0;
  while (made < depth && current.valid()) {
    if (::mkdirat(current.get(), name, 0755) != 0) break;
    ++made;
    if (file_every != 0 && made % file_every == 0) {
      Fd file(::openat(current.get(), "f",
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (!file.valid()) break;
    }
    current = open_dir_at(current.get(), name);
  }
  return made;
}

bool remove_iteratively(const std::string& path) {
  Fd top = open_dir(path);
  if (!top.valid()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  struct stat st;
  if (::fstat(top.get(), &st) != 0) return false;
  const dev_t device = st.st_dev;

  // From the top down to the directory open on `current`: each one's name
  // and its parent's inode, which ".." must lead back to.
  struct Step {
    std::string name;
    ino_t parent;
  };
  std::vector<Step> steps;
  Fd current = std::move(top);
  for (std::size_t step = 0; step < kMaxRemovalSteps; ++step) {
    std::vector<std::string> entries;
    if (!names_in(current.get(), &entries)) return false;
    std::string descend;
    for (const std::string& entry : entries) {
      struct stat est;
      if (::fstatat(current.get(), entry.c_str(), &est, AT_SYMLINK_NOFOLLOW) !=
          0)
        return false;
      if (!S_ISDIR(est.st_mode)) {
        if (::unlinkat(current.get(), entry.c_str(), 0) != 0) return false;
        continue;
      }
      if (est.st_dev != device) return false;  // a mount is not ours
      descend = entry;
      break;
    }
    if (!descend.empty()) {
      Fd child = open_dir_at(current.get(), descend.c_str());
      if (!child.valid()) return false;
      if (::fstat(current.get(), &st) != 0) return false;
      steps.push_back({descend, st.st_ino});
      current = std::move(child);
      continue;
    }
    // Empty: climb back and remove it from its parent.
    if (steps.empty()) {
      current.reset();
      return ::rmdir(path.c_str()) == 0;
    }
    // Something moved meanwhile if ".." is not where we came from; better
    // to leave the rest than to remove from the wrong place.
    Fd parent = open_dir_at(current.get(), "..");
    if (!parent.valid() || ::fstat(parent.get(), &st) != 0 ||
        st.st_dev != device || st.st_ino != steps.back().parent)
      return false;
    current = std::move(parent);
    if (::unlinkat(current.get(), steps.back().name.c_str(), AT_REMOVEDIR) != 0)
      return false;
    steps.pop_back();
  }
  return false;
}

std::string cause_of(const std::string& err, std::string_view top) {
  const std::string head =
      "Error: " + std::string(top) + "\n\nCaused by:\n    ";
  if (!err.starts_with(head) || !err.ends_with("\n")) return "";
  std::string cause = err.substr(head.size(), err.size() - head.size() - 1);
  if (cause.empty() || cause.find('\n') != std::string::npos) return "";
  return cause;
}

std::string ending(const Outcome& r, std::string_view top) {
  if (!r.setup_error.empty()) return "setup failed: " + r.setup_error;
  if (r.timed_out) return "timed out";
  if (!r.exited) return "killed by signal " + std::to_string(r.signal);
  if (r.status == 0 && r.err.empty()) return "status 0";
  if (r.status == 1 && r.out.empty()) {
    const std::string cause = cause_of(r.err, top);
    if (!cause.empty()) return "status 1: " + cause;
  }
  return "status " + std::to_string(r.status) + " with stdout " +
         ::testing::PrintToString(r.out) + " and stderr " +
         ::testing::PrintToString(r.err);
}

TmpfsMount::~TmpfsMount() {
  if (path_.empty()) return;
  if (::umount2(path_.c_str(), MNT_DETACH) != 0)
    ADD_FAILURE() << "umount " << path_ << ": " << std::strerror(errno);
}

bool TmpfsMount::mount(const std::string& path) {
  if (!path_.empty()) return false;
  if (::mount("quorin-hostile", path.c_str(), "tmpfs", MS_NOSUID,
              "size=16m,mode=0755") != 0)
    return false;
  path_ = path;
  return true;
}

bool TmpfsMount::make_read_only() {
  return !path_.empty() &&
         ::mount(nullptr, path_.c_str(), nullptr,
                 MS_REMOUNT | MS_RDONLY | MS_NOSUID, nullptr) == 0;
}

}  // namespace quorin::hostile
