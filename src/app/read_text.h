// Reading the configuration file, and the probe of the store path.
#pragma once

#include <string>

#include "report/expected.h"
#include "report/system_error.h"

namespace quorin {

// The whole file as UTF-8 text; interrupted reads are repeated.
[[nodiscard]] expected<std::string, SystemError> read_text_file(
    const std::string& path);

// A status query that follows links; any failure means absent.
bool path_exists(const std::string& path);

}  // namespace quorin
