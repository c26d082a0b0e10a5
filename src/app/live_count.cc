// SPDX-License-Identifier: Apache-2.0
#include "app/live_count.h"

#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/byte_classes.h"
#include "base/utf8.h"
#include "base/write_all.h"

namespace quorin {
namespace {

constexpr std::string_view kLead = "suppression de ";
constexpr std::string_view kMiddle = ": ";
constexpr std::string_view kTail = " entrees";
constexpr std::string_view kElided = "...";
// What a terminal whose width cannot be asked is taken to be.
constexpr int kDefaultColumns = 80;

// The signals that end a process by default and that a person or a service
// manager sends to stop a run: Ctrl-C, kill, and the terminal going away.
constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// Set while some bytes of the line may be on the screen; all that the
// signal handler reads of the count's state.
volatile std::sig_atomic_t line_on_screen = 0;

// Whether the job owns the terminal. A terminal that is not the process's
// controlling terminal has no foreground to speak of, and writing to it
// never stops the process.
bool in_foreground() {
  const pid_t owner = tcgetpgrp(STDERR_FILENO);
  return owner == -1 || owner == getpgrp();
}

// Whether an erase may go to the terminal now. Sent to the background since
// the last draw, the process may still erase unless the terminal stops
// background writers: a write would then stop the process instead, and
// the line belongs to a screen the job no longer owns. Only calls that are
// safe in a signal handler.
bool erase_may_be_written() {
  if (in_foreground()) return true;
  termios mode = {};
  return tcgetattr(STDERR_FILENO, &mode) == 0 && (mode.c_lflag & TOSTOP) == 0;
}

// Writes the erase through write_all, which makes no call but write(2):
// the handler may have interrupted anything, an allocation or a draw half
// written included. Starting with a carriage return, the erase clears
// whatever part of a draw went out.
void write_erase() { (void)write_all(STDERR_FILENO, kLiveCountErase); }

}  // namespace
}  // namespace quorin

// Caught with SA_RESETHAND and SA_NODEFER: the signal's action is the
// default again and the signal is not blocked by the time this runs, so
// raising it ends the process at once, as it would have ended without the
// count. The other ending signals are blocked meanwhile.
extern "C" {
static void quorin_live_count_ending_signal(int signal_number) {
  if (quorin::line_on_screen != 0 && quorin::erase_may_be_written()) {
    quorin::write_erase();
  }
  (void)raise(signal_number);
}
}

namespace quorin {
namespace {

std::int64_t monotonic_ns() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A terminal called "dumb", or none named at all, may not know what a
// carriage return or an erase does: the count would pile up line after line.
bool term_can_redraw() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

int terminal_columns() {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return kDefaultColumns;
}

// One character of the path as the line shows it.
struct Shown {
  std::size_t length;  // bytes of the path it takes
  int width;           // columns it may take; never less than it does
  bool as_question_mark;
};

// The path is valid UTF-8 in practice; a byte that does not start a
// well-formed sequence is shown as "?" all the same, and so is each byte of
// an ill-formed one, so the terminal is never sent anything but UTF-8. Control
// characters are shown as "?" too. Characters from U+1100 on are counted
// two columns wide: some are, and counting too wide only shortens the line.
Shown shown_at(std::string_view text, std::size_t at) {
  const Utf8Step step = decode_utf8_at(text, at);
  if (!step.valid) return {1, 1, true};
  // Below U+00A0 lie the C0 and C1 controls, and delete.
  if (step.code_point < 0x80) {
    return {1, 1, is_control_byte(static_cast<unsigned char>(step.code_point))};
  }
  if (step.code_point < 0xa0) return {step.length, 1, true};
  return {step.length, step.code_point >= 0x1100 ? 2 : 1, false};
}

std::size_t width_of(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Shown shown = shown_at(text, at);
    width += static_cast<std::size_t>(shown.width);
    at += shown.length;
  }
  return width;
}

void append_shown(std::string& line, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Shown shown = shown_at(text, at);
    if (shown.as_question_mark) {
      line += '?';
    } else {
      line.append(text.substr(at, shown.length));
    }
    at += shown.length;
  }
}

// The end of `text` that fits in `room` columns.
std::string_view tail_within(std::string_view text, std::size_t room) {
  std::size_t width = width_of(text);
  std::size_t at = 0;
  while (width > room && at < text.size()) {
    const Shown shown = shown_at(text, at);
    width -= static_cast<std::size_t>(shown.width);
    at += shown.length;
  }
  return text.substr(at);
}

}  // namespace

std::string live_count_line(std::string_view store_path, std::uint64_t removed,
                            int columns) {
  // The last column stays empty: a line that fills the width leaves some
  // terminals waiting to wrap, and the next carriage return would then land
  // on a line of its own.
  if (columns < 2) return {};
  const auto room = static_cast<std::size_t>(columns - 1);
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof digits, removed);
  const std::string_view count(digits,
                               static_cast<std::size_t>(written.ptr - digits));
  const std::size_t fixed =
      kLead.size() + kMiddle.size() + count.size() + kTail.size();

  // A character takes at least one column and at most four bytes, so only
  // the path's last 4 * room bytes can ever be shown: a path of megabytes
  // costs a draw no more than a short one. A character cut at the start of
  // that window is wider than the room left after "...", and goes.
  const std::size_t window = 4 * room;
  const std::string_view end =
      store_path.size() > window ? store_path.substr(store_path.size() - window)
                                 : store_path;

  std::string text;
  text.append(kLead);
  if (end.size() == store_path.size() && fixed + width_of(end) <= room) {
    append_shown(text, store_path);
  } else if (fixed + kElided.size() < room) {
    text.append(kElided);
    append_shown(text, tail_within(end, room - fixed - kElided.size()));
  } else {
    text.append(kElided);
  }
  text.append(kMiddle);
  text.append(count);
  text.append(kTail);
  // Too narrow even for the elided line: what is left of it is ASCII.
  if (text.size() > room && width_of(text) > room) text.resize(room);

  std::string line = "\r";
  line += text;
  line.append(kLiveCountErase.substr(1));
  return line;
}

LiveCount::LiveCount(std::string_view store_path)
    : store_path_(store_path),
      next_check_(kEntriesPerCheck),
      state_(State::kWaiting),
      started_(monotonic_ns()) {}

LiveCount::~LiveCount() {
  if (on_screen_) erase();
  release_ending_signals();
}

void LiveCount::check() {
  next_check_ = removed_ + kEntriesPerCheck;
  const std::int64_t now = monotonic_ns();
  if (state_ == State::kWaiting) {
    if (now - started_ <= kQuietPeriodNs) return;
    if (!terminal_wants_it()) {
      state_ = State::kOff;
      next_check_ = UINT64_MAX;
      return;
    }
    state_ = State::kShowing;
    catch_ending_signals();
    last_drawn_ = now - kRefreshPeriodNs;
  }
  if (now - last_drawn_ < kRefreshPeriodNs) return;
  // A job put in the background keeps quiet until it is brought back, and
  // so never draws over the work in front or stops on a terminal that
  // stops background writers.
  if (!in_foreground()) return;
  draw(now);
}

bool LiveCount::terminal_wants_it() const {
  return term_can_redraw() && isatty(STDERR_FILENO) == 1;
}

void LiveCount::draw(std::int64_t now) {
  last_drawn_ = now;
  // The display is never worth the run: a line that cannot be made or
  // written ends it, and only it.
  try {
    const std::string line =
        live_count_line(store_path_, removed_, terminal_columns());
    if (line.empty()) return;
    // Before the write: any byte of it that reaches the terminal must be
    // erased, whether the rest follows, fails or is cut off by a signal.
    on_screen_ = true;
    line_on_screen = 1;
    if (write_all(STDERR_FILENO, line) == 0) return;
  } catch (const std::bad_alloc&) {
  }
  state_ = State::kOff;
  next_check_ = UINT64_MAX;
}

void LiveCount::erase() {
  on_screen_ = false;
  if (erase_may_be_written()) (void)write_all(STDERR_FILENO, kLiveCountErase);
  // Only now: a signal that comes during the erase erases once more, which
  // leaves the same screen.
  line_on_screen = 0;
}

void LiveCount::catch_ending_signals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    const int signal_number = kEndingSignals[i];
    struct sigaction current = {};
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    // Ignored by whoever started the process (nohup, a service manager):
    // the run must go on through it, as it would without the count.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction caught = {};
    caught.sa_handler = quorin_live_count_ending_signal;
    // SA_RESETHAND is the sign bit of the int that holds the flags.
    caught.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&caught.sa_mask);
    for (const int other : kEndingSignals) {
      if (other != signal_number) sigaddset(&caught.sa_mask, other);
    }
    caught_[i] = sigaction(signal_number, &caught, &previous_[i]) == 0;
  }
}

void LiveCount::release_ending_signals() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (!caught_[i]) continue;
    (void)sigaction(kEndingSignals[i], &previous_[i], nullptr);
    caught_[i] = false;
  }
}

}  // namespace quorin
