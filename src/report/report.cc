// SPDX-License-Identifier: Apache-2.0
#include "report/report.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "base/write_all.h"

namespace quorin {
namespace {

// Standard error is unbuffered: each piece of the report is its own write,
// and the first write that fails ends the report. A closed descriptor is
// treated as a sink that takes everything.
class StderrSink final : public TextSink {
 public:
  [[nodiscard]] bool write(std::string_view piece) override {
    const int error = write_all(STDERR_FILENO, piece);
    return error == 0 || error == EBADF;
  }
};

}  // namespace

int report_failure(ErrorChain chain) {
  StderrSink sink;
  if (sink.write("Error: ") && chain.render(sink)) (void)sink.write("\n");
  return kExitFailure;
}

int report_abnormal_stop(std::string_view what) {
  std::string line = "quorin-purge: ";
  line.append(what);
  line += '\n';
  (void)write_all(STDERR_FILENO, line);
  return kExitAbnormal;
}

}  // namespace quorin
