#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quorin::trees {
namespace {

// A safety net only: a tool that hangs (say, opening a FIFO for reading) is
// killed so the suite reports it instead of stalling the CI job.
constexpr auto kRunDeadline = std::chrono::seconds(120);

constexpr std::string_view kTempPrefix = "/tmp/quorin-trees.";

// Moves a descriptor to 3 or above, close-on-exec, so that it cannot collide
// with the standard descriptors the child rearranges.
Fd lift(int fd) {
  if (fd < 0) return Fd();
  if (fd >= 3) return Fd(fd);
  int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return Fd(lifted);
}

struct PipeEnds {
  Fd read;
  Fd write;
};

PipeEnds make_pipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  return {lift(fds[0]), lift(fds[1])};
}

Fd open_device(const char* path, int flags) {
  return lift(::open(path, flags | O_CLOEXEC));
}

// The child's end for one standard descriptor; `capture` receives the
// parent's read end when the stream is captured.
Fd child_end(Stream stream, bool writable, Fd* capture) {
  switch (stream) {
    case Stream::kCapture: {
      PipeEnds p = make_pipe();
      *capture = std::move(p.read);
      return std::move(p.write);
    }
    case Stream::kDevNull:
      return open_device("/dev/null", writable ? O_WRONLY : O_RDONLY);
    case Stream::kClosed:
      return Fd();
    case Stream::kDevFull:
      return open_device("/dev/full", O_WRONLY);
    case Stream::kPipeWithoutReader: {
      // The read end goes before the child exists, so no write can ever
      // find a reader.
      PipeEnds p = make_pipe();
      p.read.reset();
      return std::move(p.write);
    }
  }
  return Fd();
}

// Everything the child needs is prepared before the fork: between fork and
// exec only async-signal-safe calls are made.
struct ChildPlan {
  std::vector<char*> argv;
  std::vector<char*> envp;
  int std_fds[3] = {-1, -1, -1};
  int report_fd = -1;
};

[[noreturn]] void child_fail(int report_fd, const char* step) {
  int err = errno;
  char buf[160];
  size_t n = 0;
  for (const char* s = step; *s != '\0' && n < 100; ++s) buf[n++] = *s;
  buf[n++] = ':';
  buf[n++] = ' ';
  // errno in decimal, by hand: no snprintf after fork.
  char digits[16];
  size_t d = 0;
  unsigned value = static_cast<unsigned>(err);
  do {
    digits[d++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && d < sizeof digits);
  while (d > 0) buf[n++] = digits[--d];
  ssize_t ignored = ::write(report_fd, buf, n);
  (void)ignored;
  ::_exit(127);
}

[[noreturn]] void run_child(const Invocation& run, const ChildPlan& plan) {
  const int report = plan.report_fd;
  // Signal state survives exec: start the tool from the defaults so that it
  // has to ignore SIGPIPE itself.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  for (int i = 0; i < 3; ++i) {
    if (plan.std_fds[i] >= 0) {
      if (::dup2(plan.std_fds[i], i) < 0) child_fail(report, "dup2");
    } else {
      ::close(i);
    }
  }
  // Nothing of the harness leaks into the tool.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    child_fail(report, "close_range");

  ::umask(run.umask);
  if (run.open_file_limit) {
    struct rlimit lim = {*run.open_file_limit, *run.open_file_limit};
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) child_fail(report, "setrlimit");
  }
  if (!run.root.empty()) {
    if (::chroot(run.root.c_str()) != 0) child_fail(report, "chroot");
    if (::chdir("/") != 0) child_fail(report, "chdir /");
  }
  if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0)
    child_fail(report, "chdir");
  if (run.as_nobody) {
    gid_t gid = nobody_gid();
    uid_t uid = nobody_uid();
    if (::setgroups(0, nullptr) != 0) child_fail(report, "setgroups");
    if (::setresgid(gid, gid, gid) != 0) child_fail(report, "setresgid");
    if (::setresuid(uid, uid, uid) != 0) child_fail(report, "setresuid");
  }
  ::execve(run.program.c_str(), plan.argv.data(), plan.envp.data());
  child_fail(report, "execve");
}

std::string printable(const std::string& s) {
  return ::testing::PrintToString(s);
}

// Recursive, and so only for the shallow trees a case builds; the deep
// trees of the hostile suite are removed by its own iterative walk.
// NOLINTNEXTLINE(misc-no-recursion)
void scrub(const std::string& path, dev_t device) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  // A mount a failed case left behind is not ours to empty.
  if (st.st_dev != device) return;
  ::chmod(path.c_str(), 0700);
  std::vector<std::string> names = list_dir(path);
  for (const std::string& name : names) scrub(path + "/" + name, device);
  ::rmdir(path.c_str());
}

// NOLINTNEXTLINE(misc-no-recursion): shallow trees only, as scrub.
void collect_tree(const std::string& base, const std::string& rel,
                  std::vector<std::string>* out) {
  std::string dir = rel.empty() ? base : base + "/" + rel;
  for (const std::string& name : list_dir(dir)) {
    std::string child = rel.empty() ? name : rel + "/" + name;
    out->push_back(child);
    if (is_real_dir(base + "/" + child)) collect_tree(base, child, out);
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Outcome& outcome) {
  os << "{";
  if (!outcome.setup_error.empty())
    os << "setup failed: " << outcome.setup_error << "; ";
  if (outcome.timed_out) os << "timed out; ";
  if (outcome.exited)
    os << "status " << outcome.status;
  else
    os << "killed by signal " << outcome.signal;
  os << "; stdout " << printable(outcome.out) << "; stderr "
     << printable(outcome.err) << "}";
  return os;
}

std::vector<std::string> base_environment() {
  std::vector<std::string> env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name))
      env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

Outcome run_tool(const Invocation& run) {
  Outcome outcome;

  std::vector<std::string> argv_text;
  if (run.argv) {
    argv_text = *run.argv;
  } else {
    argv_text.push_back(run.program);
    argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  }
  ChildPlan plan;
  for (std::string& a : argv_text) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  std::vector<std::string> env_text = run.env;
  for (std::string& e : env_text) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);

  Fd out_read, err_read, unused;
  Fd in = child_end(run.in == Stream::kCapture ? Stream::kDevNull : run.in,
                    false, &unused);
  Fd out = child_end(run.out, true, &out_read);
  Fd err = child_end(run.err, true, &err_read);
  PipeEnds report = make_pipe();
  if (report.read.get() < 0 || (run.in != Stream::kClosed && in.get() < 0) ||
      (run.out != Stream::kClosed && out.get() < 0) ||
      (run.err != Stream::kClosed && err.get() < 0)) {
    outcome.setup_error = std::string("descriptors: ") + std::strerror(errno);
    return outcome;
  }
  plan.std_fds[0] = in.get();
  plan.std_fds[1] = out.get();
  plan.std_fds[2] = err.get();
  plan.report_fd = report.write.get();

  pid_t pid = ::fork();
  if (pid < 0) {
    outcome.setup_error = std::string("fork: ") + std::strerror(errno);
    return outcome;
  }
  if (pid == 0) run_child(run, plan);

  in.reset();
  out.reset();
  err.reset();
  report.write.reset();

  // The report pipe closes at the exec; anything on it is a setup failure.
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(report.read.get(), buf, sizeof buf);
    if (n > 0) {
      outcome.setup_error.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }

  const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
  std::vector<std::pair<int, std::string*>> open_streams;
  if (out_read.get() >= 0)
    open_streams.push_back({out_read.get(), &outcome.out});
  if (err_read.get() >= 0)
    open_streams.push_back({err_read.get(), &outcome.err});
  while (!open_streams.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      outcome.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    std::vector<pollfd> fds;
    for (auto& s : open_streams) fds.push_back({s.first, POLLIN, 0});
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    for (size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        open_streams[i].second->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        open_streams.erase(open_streams.begin() + static_cast<long>(i));
      }
    }
  }

  // Streams the tool does not write to (closed, /dev/full) give no EOF to
  // wait for, so the deadline also covers the wait itself.
  int wstatus = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      outcome.setup_error += std::string("waitpid: ") + std::strerror(errno);
      return outcome;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    ::usleep(2000);
  }
  if (WIFEXITED(wstatus)) {
    outcome.exited = true;
    outcome.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    outcome.signal = WTERMSIG(wstatus);
  }
  return outcome;
}

std::string report(std::string_view top, std::string_view cause) {
  std::string text = "Error: ";
  text += top;
  text += "\n\nCaused by:\n    ";
  text += cause;
  text += "\n";
  return text;
}

bool running_as_root() { return ::geteuid() == 0; }

uid_t nobody_uid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : 65534;
}

gid_t nobody_gid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_gid : 65534;
}

TempDir::TempDir() {
  std::string pattern = std::string(kTempPrefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Only ever a directory this class made.
  if (path_.size() <= kTempPrefix.size() || !path_.starts_with(kTempPrefix) ||
      path_.find("/..") != std::string::npos)
    return;
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  scrub(path_, st.st_dev);
}

std::string TempDir::operator/(std::string_view rel) const {
  std::string p = path_;
  if (!rel.empty()) {
    p += '/';
    p += rel;
  }
  return p;
}

void make_dir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0)
    ADD_FAILURE() << "mkdir " << path << ": " << std::strerror(errno);
}

void write_file(const std::string& path, std::string_view content,
                mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return;
  }
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "write " << path << ": " << std::strerror(errno);
      return;
    }
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd.get(), mode) != 0)
    ADD_FAILURE() << "fchmod " << path << ": " << std::strerror(errno);
}

void make_symlink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0)
    ADD_FAILURE() << "symlink " << link << ": " << std::strerror(errno);
}

void make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0644) != 0)
    ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
}

void make_socket(const std::string& path) {
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    ADD_FAILURE() << "socket path too long: " << path;
    return;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr),
                             sizeof addr) != 0)
    ADD_FAILURE() << "socket " << path << ": " << std::strerror(errno);
}

std::string config_for(std::string_view store) {
  std::string text = "lancedb_path = \"";
  for (char c : store) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\u00";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
      continue;
    }
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  text += "\"\n";
  return text;
}

std::optional<struct stat> lstat_of(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool is_real_dir(const std::string& path) {
  auto st = lstat_of(path);
  return st && S_ISDIR(st->st_mode);
}

bool is_symlink(const std::string& path) {
  auto st = lstat_of(path);
  return st && S_ISLNK(st->st_mode);
}

std::string read_link(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string read_file(const std::string& path) {
  std::string text;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return text;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> list_tree(const std::string& path) {
  std::vector<std::string> out;
  collect_tree(path, "", &out);
  std::sort(out.begin(), out.end());
  return out;
}

mode_t mode_of(const std::string& path) {
  auto st = lstat_of(path);
  return st ? static_cast<mode_t>(st->st_mode & 07777) : 0;
}

std::string TreeTest::write_config(std::string_view store,
                                   std::string_view name) const {
  std::string path = at(name);
  write_file(path, config_for(store));
  return path;
}

Outcome TreeTest::purge(const std::string& config, Invocation run) const {
  if (run.env.empty()) run.env = base_environment();
  if (!run.argv && run.args.empty()) run.args = {config};
  return run_tool(run);
}

}  // namespace quorin::trees
