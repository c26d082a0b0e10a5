// SPDX-License-Identifier: Apache-2.0
// A store path longer than 64 KiB whose escapes make it shorter than the
// text it was written in, taken through the tool to its exact report. Such
// a text is a copy that keeps its own length, and its length no longer
// fits in 16 bits: read as anything narrower, the report shows another path.

#include <string>

#include "harness.h"

namespace quorin::trees {
namespace {

// Past 64 KiB whatever the escapes, and by an amount that a length cut to
// 16 bits cannot hide.
constexpr std::size_t kUnits = 9'000;

struct LongText {
  const char* name;
  // The configuration line's text between `lancedb_path = ` and the end.
  std::string written;
  // The path it stands for.
  std::string decoded;
  // The report, given the decoded path.
  std::string (*report_of)(const std::string& path);
};

// Each unit is 13 bytes written for 8 decoded: "db\u00e9s\\x/" stands for
// "dbés\x/", so the text's shortening is no delimiter count.
LongText basic_string(const std::string& prefix) {
  std::string written = "\"" + prefix;
  std::string decoded = prefix;
  for (std::size_t i = 0; i < kUnits; ++i) {
    written += "db\\u00e9s\\\\x/";
    decoded += "db\xc3\xa9s\\x/";
  }
  written += "end\"";
  decoded += "end";
  return {"basic", written, decoded, nullptr};
}

// The same in a multi-line basic string, with a line-ending backslash that
// drops a line break and the next line's indentation.
LongText multi_line_string(const std::string& prefix) {
  LongText text = basic_string(prefix);
  text.name = "multi_line";
  text.written = "\"\"\"" + text.written.substr(1, text.written.size() - 5) +
                 "\\\n    end\"\"\"";
  return text;
}

std::string relative_report(const std::string& path) {
  return "Error: lancedb_path doit etre absolu: " + path + "\n";
}

class LongTextTest : public TreeTest {
 protected:
  void expect_report(const LongText& text) {
    SCOPED_TRACE(text.name);
    ASSERT_GT(text.decoded.size(), std::size_t{65'536});
    ASSERT_GT(text.written.size(), text.decoded.size() + 8);
    const std::string config = at("long.toml");
    write_file(config, "lancedb_path = " + text.written + "\n");
    Outcome r = purge(config);
    EXPECT_EQ(r.status, 1) << r.setup_error;
    EXPECT_EQ(r.out, "");
    // Compared whole, but shown by its size and where it first differs:
    // the texts are too long to print.
    const std::string expected = text.report_of(text.decoded);
    EXPECT_EQ(r.err.size(), expected.size());
    std::size_t same = 0;
    while (same < r.err.size() && same < expected.size() &&
           r.err[same] == expected[same]) {
      ++same;
    }
    EXPECT_TRUE(r.err == expected)
        << "the report differs from byte " << same << " on";
  }
};

// A relative store path is reported as it was decoded, and nothing is
// touched.
TEST_F(LongTextTest, RelativeStorePathIsReportedWhole) {
  for (LongText text : {basic_string("data/"), multi_line_string("data/")}) {
    text.report_of = relative_report;
    expect_report(text);
  }
  EXPECT_EQ(list_dir(tmp_.path()), std::vector<std::string>{"long.toml"});
}

// An absolute one goes as far as the file system: no path may be that
// long, so the probe finds nothing, the re-creation fails and its report
// names the whole path.
TEST_F(LongTextTest, AbsoluteStorePathIsReportedWhole) {
  const std::string prefix = at("store") + "/";
  for (LongText text : {basic_string(prefix), multi_line_string(prefix)}) {
    text.report_of = [](const std::string& path) {
      return report("impossible de recreer " + path,
                    "File name too long (os error 36)");
    };
    expect_report(text);
  }
  EXPECT_EQ(list_dir(tmp_.path()), std::vector<std::string>{"long.toml"});
}

}  // namespace
}  // namespace quorin::trees
