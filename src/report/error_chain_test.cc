// SPDX-License-Identifier: Apache-2.0
#include "report/error_chain.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "report/system_error.h"
#include "support/rerun.h"

namespace quorin {
namespace {

// A cause that writes its text in the pieces it is given, to show that the
// indentation does not depend on how a cause cuts its text.
struct PiecewiseCause {
  std::vector<std::string> pieces;
  bool render(TextSink& sink) const {
    for (const std::string& piece : pieces) {
      if (!sink.write(piece)) return false;
    }
    return true;
  }
};

// A failure with a cause of its own, which the purge never builds but the
// type allows.
class NestedFailure final : public Failure {
 public:
  // A null inner ends the chain. Since ownership is shared, copying the pointer into an outer
  // failure keeps the inner one alive.
  NestedFailure(std::string text, std::shared_ptr<NestedFailure> inner)
      : text_(std::move(text)), inner_(std::move(inner)) {}
  // Writes only its own text; ErrorChain::render follows cause() itself, so rendering the inner
  // failure here would print it twice.
  bool render(TextSink& sink) const override { return sink.write(text_); }
  const Failure* cause() const override { return inner_.get(); }

 private:
  std::string text_;
  std::shared_ptr<NestedFailure> inner_;
};

// The backtrace switch is read once per process: it is off for the cases
// here, whatever the environment, and the cases that need it otherwise run
// in a process of their own (support/rerun.h).
class ErrorChainTest : public ::testing::Test {
 protected:
  // A rerun keeps its environment, because there the variable is what the case is about. The
  // variable must be removed before the first chain is made, as that capture fixes the decision
  // for the process.
  void SetUp() override {
    if (!testing_support::is_rerun()) unsetenv("QUORIN_BACKTRACE");
  }
};

TEST_F(ErrorChainTest, MessageAloneHasNoCauseSection) {
  EXPECT_EQ(ErrorChain::from_message("lancedb_path doit etre absolu: data/db")
                .render_to_string(),
            "lancedb_path doit etre absolu: data/db");
}

// Only a cause's text passes through the indenting sink, so the message's second line starts at
// the margin.
TEST_F(ErrorChainTest, LineBreakInMessageIsWrittenRaw) {
  const ErrorChain chain = ErrorChain::wrap(SystemError::from_errno(ENOENT),
                                            "impossible de supprimer /a\nb");
  EXPECT_EQ(chain.render_to_string(),
            "impossible de supprimer /a\nb\n\nCaused by:\n"
            "    No such file or directory (os error 2)");
}

// The indent is written before the cause renders and again right after each line feed. That is why
// an empty cause still shows four spaces and a text ending in a line feed leaves an indented empty
// last line.
TEST_F(ErrorChainTest, SingleCauseIsIndentedUnderEveryLineBreak) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
  };
  // In the last case "a\nb" followed by "b\n\n" must join as "bb" on one line: the start of a new
  // piece adds no indent.
  const Case cases[] = {
      {"one line", {"alpha"}, "m\n\nCaused by:\n    alpha"},
      {"three lines", {"a\nb\nc"}, "m\n\nCaused by:\n    a\n    b\n    c"},
      {"ends with line feed",
       {"a\nb\n"},
       "m\n\nCaused by:\n    a\n    b\n    "},
      {"carriage return is text",
       {"a\r\nb"},
       "m\n\nCaused by:\n    a\r\n    b"},
      {"empty text", {}, "m\n\nCaused by:\n    "},
      {"cut at line feeds",
       {"a", "\n", "b", "\n"},
       "m\n\nCaused by:\n    a\n    b\n    "},
      {"cut anywhere",
       {"a\nb", "b\n\n", "", "c"},
       "m\n\nCaused by:\n    a\n    bb\n    \n    c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ErrorChain chain = ErrorChain::wrap(PiecewiseCause{c.pieces}, "m");
    EXPECT_EQ(chain.render_to_string(), c.want);
  }
}

// The first cause has a cause of its own, which turns numbering on. The label is five columns of
// number plus a colon and a space, so later lines are indented by seven; the line feed ending
// "outer" leaves a line of just those seven spaces.
TEST_F(ErrorChainTest, CausesWithCausesAreNumberedAndAligned) {
  auto second = std::make_shared<NestedFailure>("inner\nmore", nullptr);
  NestedFailure first("outer\n", second);
  const ErrorChain chain = ErrorChain::wrap(std::move(first), "top");
  EXPECT_EQ(chain.render_to_string(),
            "top\n\nCaused by:\n"
            "    0: outer\n"
            "       \n"
            "    1: inner\n"
            "       more");
}

TEST_F(ErrorChainTest, TwoDigitCauseNumbersStayRightAligned) {
  std::shared_ptr<NestedFailure> inner;
  // Built from the innermost outwards, so c1 ends up directly under c0 and the 13 causes are
  // numbered 0 to 12 in the order of their names.
  for (int i = 12; i >= 1; --i) {
    inner = std::make_shared<NestedFailure>("c" + std::to_string(i), inner);
  }
  const std::string text =
      ErrorChain::wrap(NestedFailure("c0", inner), "top").render_to_string();
  EXPECT_NE(text.find("\n    0: c0\n    1: c1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    9: c9\n   10: c10\n   11: c11\n   12: c12"),
            std::string::npos)
      << text;
}

// Refuses every piece after the first `budget` ones.
class RefusingSink final : public TextSink {
 public:
  // The budget counts calls to write, not bytes; a refused piece leaves the text as it was.
  explicit RefusingSink(int budget) : budget_(budget) {}
  bool write(std::string_view piece) override {
    if (budget_-- <= 0) return false;
    text_.append(piece);
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  int budget_;
  std::string text_;
};

// This chain takes eight writes: the message, the heading, a line feed, the first indent, then
// each of the two lines with the indent after it. Budgets 0 to 7 must therefore report failure
// with a prefix of the text, and 8 to 11 must report success with all of it. A render that kept
// writing, or lost a refusal, would break the match.
TEST_F(ErrorChainTest, RenderingStopsAtTheFirstRefusedPiece) {
  const ErrorChain chain =
      ErrorChain::wrap(PiecewiseCause{{"a\n", "b\n"}}, "top");
  const std::string whole = chain.render_to_string();
  for (int budget = 0; budget < 12; ++budget) {
    SCOPED_TRACE(budget);
    RefusingSink sink(budget);
    const bool complete = chain.render(sink);
    EXPECT_EQ(whole.rfind(sink.text(), 0), 0u) << "not a prefix";
    EXPECT_EQ(complete, sink.text() == whole);
  }
}

// Runs in a process of its own because the switch is decided just once, so an earlier case could
// have settled it already.
TEST_F(ErrorChainTest, BacktraceIsAbsentUnlessSwitchedOn) {
  if (!testing_support::is_rerun()) {
    EXPECT_RERUN_PASSES({"QUORIN_BACKTRACE"});
    return;
  }
  EXPECT_FALSE(ErrorChain::from_message("m").backtrace().has_value());
}

TEST_F(ErrorChainTest, BacktraceComesLastWithoutTrailingWhiteSpace) {
  if (!testing_support::is_rerun()) {
    EXPECT_RERUN_PASSES({"QUORIN_BACKTRACE=1"});
    return;
  }
  // The listing is captured while wrap builds the chain, not when the chain is rendered.
  const ErrorChain chain =
      ErrorChain::wrap(SystemError::from_errno(ENOENT), "m");
  ASSERT_TRUE(chain.backtrace().has_value());
  const std::string text = chain.render_to_string();
  const std::string head =
      "m\n\nCaused by:\n    No such file or directory (os error 2)\n\n"
      "Stack backtrace:\n";
  ASSERT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_GT(text.size(), head.size());
  // Each frame in the raw listing ends with a line feed, so this fails if render stops trimming
  // the end; the final line break belongs to report_failure.
  const char last = text.back();
  EXPECT_TRUE(last != ' ' && last != '\t' && last != '\n') << text;
}

}  // namespace
}  // namespace quorin
