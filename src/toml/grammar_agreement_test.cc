// SPDX-License-Identifier: Apache-2.0
// The grammar pass as the reader runs it, into the assembly, against the
// same pass run into a recorder: over many texts, the events are well
// formed and both keep the same first grammar fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/source_dirs.h"
#include "toml/assembly.h"
#include "toml/faults/fault_collector.h"
#include "toml/faults/parse_error.h"
#include "toml/faults/text_testing.h"
#include "toml/syntax/grammar_testing.h"

namespace quorin {
namespace {

using testing_support::expect_well_formed;
using testing_support::record_grammar;

std::string describe(std::optional<ConfigParseError> fault) {
  if (!fault) return "none";
  std::string out = fault->message() + " @";
  if (!fault->span()) return out + "none";
  return out + std::to_string(fault->span()->start) + ".." +
         std::to_string(fault->span()->end);
}

// The events are well formed whatever the text, and the reader, which runs
// the pass into the assembly, keeps the same grammar fault as the recorder.
void expect_sound_pass(const std::string& text) {
  const std::shared_ptr<const std::string> held = testing_support::share(text);
  FaultCollector recorded_faults(held);
  expect_well_formed(text, record_grammar(text, recorded_faults));
  FaultCollector grammar_faults(held);
  FaultCollector assembly_faults(held);
  (void)assemble(text, grammar_faults, assembly_faults);
  EXPECT_EQ(describe(grammar_faults.take()), describe(recorded_faults.take()));
}

// Texts made of every token and fault the passes know, in any order:
// strings of each form with escapes, comments holding control bytes, lone
// carriage returns, a byte order mark, unclosed and over-deep groups.
TEST(GrammarTexts, RandomPiecesGiveSoundPasses) {
  const std::string deep(90, '[');
  const std::vector<std::string_view> pieces = {
      "[", "]", "{", "}", "=", ",", ".", " ", "\t", "\n", "\r", "\r\n", "a",
      "1", "b.c", "true", "1979-05-27", "07:32:00", "\"", "'", "\"\"\"",
      "'''", "\\", "\\\"", "\\\\", "#", "# x", "#\x01", "\x7F", "\xC3\xA9",
      "\xEF\xBB\xBF", "\"s\"", "'l'", "[[", "]]", "x = ", "\n[t]\n", deep,
  };
  std::uint32_t state = 2024;
  const auto draw = [&state](std::size_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % bound;
  };
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (std::size_t i = 0, n = draw(16); i < n; ++i) {
      text += pieces[draw(pieces.size())];
    }
    SCOPED_TRACE(testing::PrintToString(text));
    expect_sound_pass(text);
    if (testing::Test::HasFailure()) return;
  }
}

// Runs longer than a scan's block, where the cutter skips plain bytes a
// block at a time, with the byte that ends each at every offset.
TEST(GrammarTexts, LongRunsGiveSoundPasses) {
  for (std::size_t length = 0; length < 40; ++length) {
    const std::string plain(length, 'x');
    const std::string texts[] = {
        "a = \"" + plain + "\\\"" + plain + "\"\n",
        "a = \"" + plain + "\n",
        "a = '" + plain + "'\n",
        "a = \"\"\"" + plain + "\\\"\"\"" + plain + "\"\"\"\"\n",
        "a = '''" + plain + "''" + plain + "'''''\n",
        "# " + plain + "\x01" + plain + "\t\x7F\r\n",
        "#" + plain,
        std::string(length, ' ') + "a" + std::string(length, '\t') + "=1",
    };
    for (const std::string& text : texts) {
      SCOPED_TRACE(testing::PrintToString(text));
      expect_sound_pass(text);
    }
  }
}

// Every golden input and every file of the toml-test corpus, when it is
// present.
TEST(GrammarTexts, GoldenAndCorpusFilesGiveSoundPasses) {
  const auto check = [](const std::string& name, const std::string& text) {
    SCOPED_TRACE(name);
    expect_sound_pass(text);
  };
  EXPECT_GT(testing_support::for_each_golden_input(check), 0);
  testing_support::for_each_corpus_file(check);
}

}  // namespace
}  // namespace quorin
