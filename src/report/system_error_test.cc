// SPDX-License-Identifier: Apache-2.0
#include "report/system_error.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>

namespace quorin {
namespace {

// The wording comes from strerror_r inside text(), so these strings hold only where the C library
// uses these descriptions and errno values.
TEST(SystemErrorTest, ErrorNumbersShowTheLibraryTextAndTheNumber) {
  struct Case {
    int number;
    const char* want;
  };
  // The 9999 row holds on both paths through text(): either strerror_r supplies "Unknown error
  // 9999" itself, or it fails and text() builds the same words from the number.
  const Case cases[] = {
      {ENOENT, "No such file or directory (os error 2)"},
      {EACCES, "Permission denied (os error 13)"},
      {EEXIST, "File exists (os error 17)"},
      {ENOTDIR, "Not a directory (os error 20)"},
      {EISDIR, "Is a directory (os error 21)"},
      {EMFILE, "Too many open files (os error 24)"},
      {EPIPE, "Broken pipe (os error 32)"},
      {ENOSPC, "No space left on device (os error 28)"},
      {9999, "Unknown error 9999 (os error 9999)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const SystemError error = SystemError::from_errno(c.number);
    EXPECT_EQ(error.text(), c.want);
    EXPECT_EQ(error.number(), c.number);
    EXPECT_FALSE(error.is_fixed());
  }
}

TEST(SystemErrorTest, FixedConditionsHaveFixedTextsAndNoNumber) {
  struct Case {
    SystemError::Fixed condition;
    const char* want;
  };
  const Case cases[] = {
      {SystemError::Fixed::kInvalidUtf8, "stream did not contain valid UTF-8"},
      {SystemError::Fixed::kOutOfMemory, "out of memory"},
      {SystemError::Fixed::kNulInPath,
       "file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // A fixed condition leaves number_ at its initial 0, and text() returns before it reaches
    // strerror_r, so no " (os error N)" is appended.
    const SystemError error = SystemError::fixed(c.condition);
    EXPECT_EQ(error.text(), c.want);
    EXPECT_EQ(error.number(), 0);
    EXPECT_TRUE(error.is_fixed());
  }
}

TEST(SystemErrorTest, RenderWritesTheTextInOnePiece) {
  StringSink sink;
  // StringSink takes every piece and render returns what write returned, so this must be true
  // before the collected text is compared.
  ASSERT_TRUE(SystemError::from_errno(ENOENT).render(sink));
  EXPECT_EQ(sink.text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorin
