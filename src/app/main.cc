// SPDX-License-Identifier: Apache-2.0
// quorin-purge: empties the on-disk store named by `lancedb_path` in the
// configuration file and creates it again.
#include <exception>
#include <new>

#include "app/purge.h"
#include "app/startup.h"
#include "report/report.h"

int main(int argc, char** argv) {
  quorin::prepare_process();
  // Failures travel as values; only an allocation that cannot be met can
  // still throw, and it ends the run as an abnormal stop, not a crash.
  try {
    return quorin::purge_main(argc, argv);
  } catch (const std::bad_alloc&) {
    return quorin::report_abnormal_stop("out of memory");
  } catch (const std::exception& failure) {
    return quorin::report_abnormal_stop(failure.what());
  }
}
