// The harness behind the file-system tests: it runs the real quorin-purge
// executable in a child process with the argument vector, working directory,
// environment, file-creation mask, descriptor limit, user, root directory and
// standard descriptors that a case asks for, and captures what the tool says
// and how it ends. Alongside it sit the small helpers that build and inspect
// the trees the cases purge, always below a fresh directory under /tmp (or
// under $QUORIN_TEST_TMPDIR, to run the cases on another file system).
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::trees {

// Owns one descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};


inline constexpr const char* kPurgeBin = QUORIN_PURGE_BIN;

// What a standard descriptor of the child is attached to.
enum class Stream {
  kCapture,            // a pipe the harness drains (stdout and stderr only)
  kDevNull,            // /dev/null, the default for stdin
  kClosed,             // not open at all when the tool starts
  kDevFull,            // /dev/full: every write fails with ENOSPC
  kPipeWithoutReader,  // a pipe whose read end is already closed
};

struct Invocation {
  // The program's arguments after its name; ignored when `argv` is set.
  std::vector<std::string> args;
  // The complete argument vector, program name included; an empty vector
  // hands the tool argv = {NULL}.
  std::optional<std::vector<std::string>> argv;
  // The file executed; the jail's own copy when `root` is set.
  std::string program = kPurgeBin;
  // Working directory of the child; empty keeps the harness's own.
  std::string cwd;
  // The complete environment; base_environment() unless a case says more.
  std::vector<std::string> env;
  mode_t umask = 022;
  std::optional<rlim_t> open_file_limit;
  // Drops to the unprivileged user (nobody) right before the exec.
  bool as_nobody = false;
  // Changes the root directory to this path before dropping privileges.
  std::string root;
  Stream in = Stream::kDevNull;
  Stream out = Stream::kCapture;
  Stream err = Stream::kCapture;
};

struct Outcome {
  std::string out;
  std::string err;
  bool exited = false;
  int status = -1;  // exit status when `exited`
  int signal = 0;   // the signal that ended the child otherwise
  bool timed_out = false;
  std::string setup_error;  // the child failed before it could exec
};

std::ostream& operator<<(std::ostream& os, const Outcome& outcome);

// LC_ALL=C so system error texts come out in English, plus whatever
// sanitizer options the harness itself was started with.
std::vector<std::string> base_environment();

// Runs the tool once and waits for it. Never throws; a child that cannot be
// set up reports it in `setup_error`.
Outcome run_tool(const Invocation& run);

// The failure report of a chain with one cause, as the tool writes it.
std::string report(std::string_view top, std::string_view cause);

// Root is needed for mounts, device nodes, chroot and switching users.
bool running_as_root();
uid_t nobody_uid();
gid_t nobody_gid();

// A fresh directory under /tmp (or $QUORIN_TEST_TMPDIR), removed with
// everything below it on destruction. The removal never follows a symbolic
// link, never crosses into another file system, and gives back permissions a
// case took away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const;

 private:
  std::string path_;
};

// Tree building; each helper fails the current test on error.
void make_dir(const std::string& path, mode_t mode = 0755);
void write_file(const std::string& path, std::string_view content,
                mode_t mode = 0644);
void make_symlink(const std::string& target, const std::string& link);
void make_fifo(const std::string& path);
void make_socket(const std::string& path);

// `lancedb_path = "<store>"` with the store path escaped as a basic string;
// control characters, NUL included, become \u escapes.
std::string config_for(std::string_view store);

// Inspection.
std::optional<struct stat> lstat_of(const std::string& path);
bool is_real_dir(const std::string& path);  // a directory, not a link to one
bool is_symlink(const std::string& path);
std::string read_link(const std::string& path);
std::string read_file(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);
// Every path below `path`, relative to it, sorted; links are not followed.
std::vector<std::string> list_tree(const std::string& path);
mode_t mode_of(const std::string& path);  // permission bits only

// The base of every tree case: a temporary directory and a config in it.
class TreeTest : public ::testing::Test {
 protected:
  std::string at(std::string_view rel) const { return tmp_ / rel; }
  // Writes the config naming `store` and returns its path.
  std::string write_config(std::string_view store,
                           std::string_view name = "purge.toml") const;
  // Runs the tool on the config at `config` with the base environment.
  Outcome purge(const std::string& config, Invocation run = {}) const;

  TempDir tmp_;
};

}  // namespace quorin::trees
