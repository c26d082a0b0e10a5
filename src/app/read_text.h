// SPDX-License-Identifier: Apache-2.0
// Reading the configuration file: the whole text, as UTF-8, never more than
// the reader can take.
#pragma once

#include <cstddef>
#include <string>

#include "base/expected.h"
#include "report/system_error.h"

namespace quorin {

// The file's text, or the mark that it holds more than the limit given.
struct FileText {
  std::string text;
  bool over_limit = false;
};

// The whole file as UTF-8 text; interrupted reads are repeated. A file that
// holds more than `limit` bytes is marked over the limit with an empty text:
// a regular file whose size says so before a byte is read, a stream (a
// pipe, a device) as soon as it passes the limit, so no more than `limit`
// bytes are ever held, whatever the file.
[[nodiscard]] expected<FileText, SystemError> read_text_file(
    const std::string& path, std::size_t limit);

}  // namespace quorin
