// SPDX-License-Identifier: Apache-2.0
// The live count of a long removal: one line on standard error, redrawn in
// place, that says how many entries are gone, for a person watching a
// terminal while millions of files go. Scripts never see it: it is drawn
// only when standard error is a terminal whose TERM can take a carriage
// return and an erase-to-end-of-line, and only once the removal has run for
// kQuietPeriodNs. It is erased when the count ends, before the caller
// writes anything else, so the screen ends up as it would have without it.
//
// The removal walk calls count_removed() once per entry it removed; that is
// an increment and a compare, and the clock is read only every
// kEntriesPerCheck entries. Everything else (the terminal checks, the
// writes) happens at those checks, at most kRefreshPeriodNs apart when
// drawn. A write that fails ends the display for the rest of the run and
// changes nothing else. One thread and no timer.
//
// A line left on the screen by a process that was killed would stay there,
// the cursor after it, and the shell's prompt would start on it. So while a
// count may draw, SIGINT, SIGTERM and SIGHUP are caught: the handler erases
// the line if any of it may be on the screen, with nothing but write(2),
// and raises the signal again under its default action, so the process
// still ends killed by it. A signal the process inherited as ignored (as
// nohup leaves SIGHUP) stays ignored, and every signal's previous action is
// back when the count ends. Only one count at a time may be showing.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorin {

inline constexpr std::uint64_t kEntriesPerCheck = 2048;
inline constexpr std::int64_t kQuietPeriodNs = 1'000'000'000;
inline constexpr std::int64_t kRefreshPeriodNs = 250'000'000;

class LiveCount {
 public:
  // A count that never shows anything.
  LiveCount() = default;
  // A count that may show "suppression de STORE_PATH: N entrees" on
  // standard error. The path must outlive the count.
  explicit LiveCount(std::string_view store_path);
  // Erases the line if any of it may be on the screen.
  ~LiveCount();
  LiveCount(const LiveCount&) = delete;
  LiveCount& operator=(const LiveCount&) = delete;

  void count_removed() {
    if (++removed_ == next_check_) check();
  }

  [[nodiscard]] std::uint64_t removed() const { return removed_; }

 private:
  enum class State { kWaiting, kShowing, kOff };

  void check();
  [[nodiscard]] bool terminal_wants_it() const;
  void draw(std::int64_t now);
  void erase();
  void catch_ending_signals();
  void release_ending_signals();

  std::string_view store_path_;
  std::uint64_t removed_ = 0;
  // Never reached when nothing is to be shown.
  std::uint64_t next_check_ = UINT64_MAX;
  State state_ = State::kOff;
  std::int64_t started_ = 0;
  std::int64_t last_drawn_ = 0;
  // Some bytes of the line may be on the screen.
  bool on_screen_ = false;
  // The actions that SIGINT, SIGTERM and SIGHUP had before the count caught
  // them; `caught_` marks those it did catch.
  std::array<struct sigaction, 3> previous_ = {};
  std::array<bool, 3> caught_ = {};
};

// The line drawn for `removed` entries gone from `store_path` on a terminal
// `columns` wide: a carriage return, the text, an erase to the end of the
// line. Control characters of the path are shown as "?", so a name cannot
// move the cursor or send the terminal a command, and a path too long for
// the width loses its beginning to "...", so the line never wraps and one
// carriage return always takes the cursor back to its start. Empty when
// the terminal is too narrow for any of it.
[[nodiscard]] std::string live_count_line(std::string_view store_path,
                                          std::uint64_t removed, int columns);

// What erases a drawn line: a carriage return and an erase to the end of
// the line.
inline constexpr std::string_view kLiveCountErase = "\r\x1b[K";

}  // namespace quorin
