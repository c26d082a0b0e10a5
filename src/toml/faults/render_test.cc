// SPDX-License-Identifier: Apache-2.0
#include "toml/faults/render.h"

#include <gtest/gtest.h>

#include "toml/faults/parse_error.h"
#include "toml/faults/text_testing.h"

namespace quorin {
namespace {

struct Case {
  // Becomes part of the test's name, so it has to be unique and made of letters, digits and
  // underscores.
  std::string name;
  std::string text;
  Span span;
  std::string want;  // the whole rendering
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Case's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RenderTest : public testing::TestWithParam<Case> {};

TEST_P(RenderTest, DrawsTheFrame) {
  const Case& c = GetParam();
  ConfigParseError fault = ConfigParseError::from_message("msg");
  fault.fill_span(c.span);
  fault.attach_input(testing_support::share(c.text));
  EXPECT_EQ(fault.render_to_string(), c.want);
  // The position is worked out again on each call, so a second rendering has to match the first.
  EXPECT_EQ(fault.render_to_string(), c.want) << "rendering twice differs";
}

std::string lines_1_to_11() {
  std::string text;
  for (int i = 1; i <= 11; ++i) {
    text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  }
  return text;
}

// Spans are byte offsets, while columns normally count characters. In multibyte_before the x is at
// byte 27 of its line, counted from 0, but é takes two bytes, so the column shown is 27, not 28.
// In starts_inside_multibyte the bytes up to offset 5 end in half a character, so bytes are
// counted and the column is 6. The eleven-byte span over two lines gets six carets, as many as its
// first line has left. In far_past_the_end_counts_on the last byte is offset 2, and the 7
// positions beyond it move the column from 1 to 8.
INSTANTIATE_TEST_SUITE_P(
    Frames, RenderTest,
    testing::Values(
        Case{"value_on_second_line", "mode = 'full'\nlancedb_path = 5\n",
             {29, 30},
             "TOML parse error at line 2, column 16\n  |\n2 | lancedb_path = "
             "5\n  |                ^\nmsg\n"},
        Case{"document_start", "[store]\npath = '/srv/db'\n", {0, 0},
             "TOML parse error at line 1, column 1\n  |\n1 | [store]\n  | ^\n"
             "msg\n"},
        Case{"empty_text", "", {0, 0},
             "TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\nmsg\n"},
        Case{"end_without_final_line_feed", "a = 1", {5, 5},
             "TOML parse error at line 1, column 6\n  |\n1 | a = 1\n  |      "
             "^\nmsg\n"},
        Case{"end_after_final_line_feed", "a = 1\n", {6, 6},
             "TOML parse error at line 1, column 7\n  |\n1 | a = 1\n  |       "
             "^\nmsg\n"},
        Case{"on_a_line_feed", "ab\ncd\n", {2, 2},
             "TOML parse error at line 1, column 3\n  |\n1 | ab\n  |   ^\n"
             "msg\n"},
        Case{"span_over_lines_cut_at_line_end",
             "x = 1\nlancedb_path = \"/srvx\nnext = 2\n", {21, 32},
             "TOML parse error at line 2, column 16\n  |\n2 | lancedb_path = "
             "\"/srvx\n  |                ^^^^^^\nmsg\n"},
        Case{"multibyte_before", lines_1_to_11() + "lancedb_path = '/données' x\n",
             {lines_1_to_11().size() + 27, lines_1_to_11().size() + 27},
             "TOML parse error at line 12, column 27\n   |\n12 | lancedb_path = "
             "'/données' x\n   |                           ^\nmsg\n"},
        Case{"starts_inside_multibyte", "é = é", {5, 7},
             "TOML parse error at line 1, column 6\n  |\n1 | é = é\n  |      "
             "^^\nmsg\n"},
        Case{"crlf_line_keeps_its_cr", "a = 1\r\nb = ?\r\n", {11, 12},
             "TOML parse error at line 2, column 5\n  |\n2 | b = ?\r\n  |     "
             "^\nmsg\n"},
        Case{"bom_counts_one_column", "\xEF\xBB\xBF" "a = ?\n", {7, 8},
             "TOML parse error at line 1, column 6\n  |\n1 | \xEF\xBB\xBF"
             "a = ?\n  |      ^\nmsg\n"},
        Case{"tab_is_one_column", "\ta = ?\n", {5, 6},
             "TOML parse error at line 1, column 6\n  |\n1 | \ta = ?\n  |      "
             "^\nmsg\n"},
        Case{"past_an_empty_text_counts_on", "", {3, 3},
             "TOML parse error at line 1, column 4\n  |\n1 | \n  |    ^\n"
             "msg\n"},
        Case{"after_a_line_feed_starts_the_next_line", "a\nb", {2, 2},
             "TOML parse error at line 2, column 1\n  |\n2 | b\n  | ^\nmsg\n"},
        Case{"far_past_the_end_counts_on", "a\nb", {9, 9},
             "TOML parse error at line 2, column 8\n  |\n2 | b\n  |        "
             "^\nmsg\n"}),
    [](const testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(Render, HundredthLineWidensTheGutter) {
  std::string text(99, '\n');
  text += "x\n";
  ConfigParseError fault = ConfigParseError::from_message("msg");
  fault.fill_span({99, 100});
  fault.attach_input(testing_support::share(text));
  EXPECT_EQ(fault.render_to_string(),
            "TOML parse error at line 100, column 1\n    |\n100 | x\n    | ^\n"
            "msg\n");
}

TEST(Render, WithoutSpanOrInputOnlyTheMessage) {
  ConfigParseError no_span = ConfigParseError::from_message("recursion limit");
  no_span.attach_input(testing_support::share("a = 1\n"));
  EXPECT_EQ(no_span.render_to_string(), "recursion limit\n");
  ConfigParseError no_input = ConfigParseError::from_message("m");
  // A span of {0, 0} counts as present; it is the absent input that leaves the frame out.
  no_input.fill_span({0, 0});
  EXPECT_EQ(no_input.render_to_string(), "m\n");
}

TEST(Render, StopsAtTheFirstRefusedPiece) {
  class Refusing final : public TextSink {
   public:
    bool write(std::string_view piece) override {
      ++calls;
      text.append(piece);
      // Accepts the first piece, the header line, and refuses the second, the empty gutter line.
      return calls < 2;
    }
    int calls = 0;
    std::string text;
  } sink;
  ConfigParseError fault = ConfigParseError::from_message("m");
  fault.fill_span({0, 0});
  fault.attach_input(testing_support::share("a"));
  EXPECT_FALSE(fault.render(sink));
  // Two calls show that neither the rest of the frame nor the message line was tried after the
  // refusal.
  EXPECT_EQ(sink.calls, 2);
}


}  // namespace
}  // namespace quorin
