// SPDX-License-Identifier: Apache-2.0
#include "support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "support/fd.h"

namespace quorin::testing_support {
namespace {

// A safety net only: a child that hangs (say, the tool opening a FIFO for
// reading) is killed so the suite reports it instead of stalling the job.
constexpr auto kRunDeadline = std::chrono::seconds(120);

// A standard descriptor the child leaves as it inherited it.
constexpr int kLeaveAsIs = -2;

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
    case Stream::kInherit:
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

bool needs_descriptor(Stream stream) {
  return stream != Stream::kClosed && stream != Stream::kInherit;
}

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

// Forks and runs `body` in the child with descriptors 0 to 2 wired as asked.
// `body` receives a close-on-exec descriptor: what it writes there before it
// execs or returns is the setup failure. Everything `body` needs must be
// prepared before the call: between fork and exec only async-signal-safe
// calls are made.
Outcome run_child(const Streams& streams,
                  const std::function<int(int report_fd)>& body) {
  Outcome outcome;
  Fd out_read, err_read, unused;
  Fd in = child_end(
      streams.in == Stream::kCapture ? Stream::kDevNull : streams.in, false,
      &unused);
  Fd out = child_end(streams.out, true, &out_read);
  Fd err = child_end(streams.err, true, &err_read);
  PipeEnds report = make_pipe();
  if (report.read.get() < 0 ||
      (needs_descriptor(streams.in) && in.get() < 0) ||
      (needs_descriptor(streams.out) && out.get() < 0) ||
      (needs_descriptor(streams.err) && err.get() < 0)) {
    outcome.setup_error = std::string("descriptors: ") + std::strerror(errno);
    return outcome;
  }
  const Stream kinds[3] = {streams.in, streams.out, streams.err};
  const int ends[3] = {in.get(), out.get(), err.get()};
  int std_fds[3];
  for (int i = 0; i < 3; ++i)
    std_fds[i] = kinds[i] == Stream::kInherit ? kLeaveAsIs : ends[i];
  const int report_fd = report.write.get();

  pid_t pid = ::fork();
  if (pid < 0) {
    outcome.setup_error = std::string("fork: ") + std::strerror(errno);
    return outcome;
  }
  if (pid == 0) {
    // Signal state survives exec: start the child from the defaults so that
    // a program has to ignore SIGPIPE itself.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int i = 0; i < 3; ++i) {
      if (std_fds[i] == kLeaveAsIs) continue;
      if (std_fds[i] >= 0) {
        if (::dup2(std_fds[i], i) < 0) child_fail(report_fd, "dup2");
      } else {
        ::close(i);
      }
    }
    ::_exit(body(report_fd));
  }

  in.reset();
  out.reset();
  err.reset();
  report.write.reset();

  // The report pipe closes at the exec or before the body runs; anything on
  // it is a setup failure.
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

  // Streams the child does not write to (closed, /dev/full) give no EOF to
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

// The user to drop to is looked up before the fork.
struct Identity {
  uid_t uid;
  gid_t gid;
};

[[noreturn]] void exec_program(const Invocation& run, char* const* argv,
                               char* const* envp, Identity nobody,
                               int report) {
  // Nothing of the test process leaks into the program.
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
    const gid_t gid = nobody.gid;
    const uid_t uid = nobody.uid;
    if (::setgroups(0, nullptr) != 0) child_fail(report, "setgroups");
    if (::setresgid(gid, gid, gid) != 0) child_fail(report, "setresgid");
    if (::setresuid(uid, uid, uid) != 0) child_fail(report, "setresuid");
  }
  ::execve(run.program.c_str(), argv, envp);
  child_fail(report, "execve");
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
  os << "; stdout " << ::testing::PrintToString(outcome.out) << "; stderr "
     << ::testing::PrintToString(outcome.err) << "}";
  return os;
}

Outcome run_function(const Streams& streams, const std::function<int()>& body) {
  return run_child(streams, [&body](int report_fd) {
    ::close(report_fd);
    return body();
  });
}

int status_in_child(const std::function<int()>& body) {
  const Outcome outcome = run_function(
      {Stream::kInherit, Stream::kInherit, Stream::kInherit}, body);
  return outcome.exited ? outcome.status : -1;
}

Outcome run_program(const Invocation& run) {
  std::vector<std::string> argv_text;
  if (run.argv) {
    argv_text = *run.argv;
  } else {
    argv_text.push_back(run.program);
    argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  }
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = run.env;
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const Identity nobody = run.as_nobody ? Identity{nobody_uid(), nobody_gid()}
                                        : Identity{0, 0};
  return run_child({run.in, run.out, run.err}, [&](int report_fd) -> int {
    exec_program(run, argv.data(), envp.data(), nobody, report_fd);
  });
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

}  // namespace quorin::testing_support
