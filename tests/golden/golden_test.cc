// SPDX-License-Identifier: Apache-2.0
// Golden cases: each NAME.toml in this folder is run through the real
// quorin-purge executable, and what it writes is compared byte for byte
// with NAME.stderr and NAME.status beside it; standard output must stay
// empty. The tool runs from this folder with the relative argument
// "NAME.toml", so the reports name the file the way a user would see it.
//
// A case never reaches a real purge: every expectation is a failure report,
// and the runner refuses, without running the tool, a case whose expected
// standard error does not begin with "Error: ".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

extern char** environ;

namespace quorin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPurgeBin = QUORIN_PURGE_BIN;
constexpr const char* kGoldenDir = QUORIN_GOLDEN_DIR;
constexpr const char* kReportStart = "Error: ";

struct GoldenCase {
  std::string name;  // the file name without ".toml"
};

void PrintTo(const GoldenCase& golden, std::ostream* out) {
  *out << golden.name;
}

std::vector<GoldenCase> find_cases() {
  std::vector<GoldenCase> cases;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kGoldenDir, error)) {
    const fs::path& path = entry.path();
    if (path.extension() == ".toml") {
      cases.push_back({path.stem().string()});
    }
  }
  std::sort(
      cases.begin(), cases.end(),
      [](const GoldenCase& a, const GoldenCase& b) { return a.name < b.name; });
  return cases;
}

// Test names may hold only letters, digits and underscores.
std::string test_name(const std::string& name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       (c >= '0' && c <= '9');
    out.push_back(plain ? ch : '_');
  }
  return out;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

struct RunResult {
  std::string out;
  std::string err;
  std::string status;   // as written in a .status file: "1\n"
  std::string problem;  // why the run could not be made, if it could not
};

// Runs the tool on one configuration from the golden folder, with stdin on
// /dev/null and without the switch that adds a backtrace to reports.
RunResult run_tool(const std::string& config_name) {
  testing_support::Invocation run;
  run.program = kPurgeBin;
  run.args = {config_name};
  run.cwd = kGoldenDir;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "QUORIN_BACKTRACE=", 17) != 0) {
      run.env.emplace_back(*entry);
    }
  }
  const testing_support::Outcome got = testing_support::run_program(run);
  RunResult result;
  result.out = got.out;
  result.err = got.err;
  if (!got.setup_error.empty()) {
    result.problem = "the tool could not be run: " + got.setup_error;
  } else if (got.timed_out) {
    result.problem = "the tool did not end and was killed";
  } else if (got.exited) {
    result.status = std::to_string(got.status) + "\n";
  } else {
    result.status = "killed by signal " + std::to_string(got.signal) + "\n";
  }
  return result;
}

// Shows a text with its line breaks kept and every other byte that a
// terminal would hide or mangle written as an escape.
std::string visible(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c));
      out += hex;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type begin = 0;
  while (begin <= text.size()) {
    const auto end = text.find('\n', begin);
    if (end == std::string::npos) {
      lines.push_back(text.substr(begin));
      break;
    }
    lines.push_back(text.substr(begin, end + 1 - begin));
    begin = end + 1;
  }
  return lines;
}

// A line-by-line comparison: equal lines start with two spaces, the lines of
// the expectation that differ with "- ", those of the output with "+ ".
std::string line_diff(const std::string& want, const std::string& got) {
  const auto want_lines = split_lines(want);
  const auto got_lines = split_lines(got);
  std::ostringstream out;
  const std::size_t count = std::max(want_lines.size(), got_lines.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* w = i < want_lines.size() ? &want_lines[i] : nullptr;
    const std::string* g = i < got_lines.size() ? &got_lines[i] : nullptr;
    if (w != nullptr && g != nullptr && *w == *g) {
      if (!w->empty()) out << "  " << visible(*w);
      continue;
    }
    if (w != nullptr && !w->empty()) out << "- " << visible(*w);
    if (g != nullptr && !g->empty()) out << "+ " << visible(*g);
  }
  const auto mismatch =
      std::mismatch(want.begin(), want.end(), got.begin(), got.end());
  out << "(first difference at byte " << (mismatch.first - want.begin())
      << "; expected " << want.size() << " bytes, got " << got.size() << ")\n";
  return out.str();
}

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, MatchesExpectedReport) {
  const std::string& name = GetParam().name;
  const fs::path dir = kGoldenDir;
  const auto want_err = read_file(dir / (name + ".stderr"));
  const auto want_status = read_file(dir / (name + ".status"));
  ASSERT_TRUE(want_err.has_value()) << "missing " << name << ".stderr";
  ASSERT_TRUE(want_status.has_value()) << "missing " << name << ".status";
  // Only failure reports are expected here; a case that could end in a
  // success would purge a real directory.
  ASSERT_TRUE(want_err->starts_with(kReportStart))
      << name << ".stderr does not begin with \"" << kReportStart
      << "\"; the case is refused and the tool was not run";

  const RunResult got = run_tool(name + ".toml");
  ASSERT_TRUE(got.problem.empty()) << got.problem;

  EXPECT_TRUE(got.err == *want_err)
      << "standard error differs from " << name << ".stderr:\n"
      << line_diff(*want_err, got.err);
  EXPECT_EQ(got.status, *want_status) << "exit status";
  EXPECT_TRUE(got.out.empty()) << "standard output should be empty, got:\n"
                               << visible(got.out);
}

INSTANTIATE_TEST_SUITE_P(
    Golden, GoldenTest, testing::ValuesIn(find_cases()),
    [](const testing::TestParamInfo<GoldenCase>& param_info) {
      return test_name(param_info.param.name);
    });

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenTest);

}  // namespace
}  // namespace quorin
